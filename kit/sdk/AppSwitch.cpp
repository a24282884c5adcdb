#include "kit/sdk/AppSwitch.h"

namespace {

AppSwitch::Player& switchPlayer() {
    static AppSwitch::Player s_player;
    return s_player;
}

} // namespace

void AppSwitch::play(const AppSwitch& what) {
    auto play = switchPlayer(); // a copy: playing may set another
    if (play) play(what);
}

void AppSwitch::setPlayer(Player newPlayer) {
    switchPlayer() = std::move(newPlayer);
}
