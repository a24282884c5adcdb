#pragma once

#include <functional>
#include <string>

/// The app handed the person to another app: a message went to it (`delivered`), or it was only
/// brought forward. `app` names it ("wechat", "qq", "wallet").
struct AppHandOff {
    std::string app;
    bool delivered {false};

    using Player = std::function<void(const AppHandOff& handOff)>;
    /// Where a phone would switch to the other app (the stand-ins of the messaging and wallet
    /// apps call it): the player the program set plays the switch; without one nothing happens.
    static void handOff(const AppHandOff& what);
    /// nullptr: none. Main queue only.
    static void setPlayer(Player player);
};
