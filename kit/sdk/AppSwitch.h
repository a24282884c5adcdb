#pragma once

#include <functional>
#include <string>

/// The app handed the person to another app: a message went to it (`delivered`), or it was only
/// brought forward. `app` names it ("wechat", "qq", "wallet").
struct AppSwitch {
    std::string app;
    bool delivered {false};

    using Player = std::function<void(const AppSwitch& appSwitch)>;
    /// Where a phone would switch to the other app (the stand-ins of the messaging and wallet
    /// apps call it): the player the program set plays the switch; without one nothing happens.
    /// Main queue only, as setPlayer: the player is kept without a lock.
    static void play(const AppSwitch& what);
    /// nullptr: none. Main queue only.
    static void setPlayer(Player player);
};
