/*
 * Keeps one program-wide player and plays each hand-off through it; nothing happens while none is
 * set.
 */
#include "kit/sdk/AppHandOff.h"

namespace {

AppHandOff::Player& handOffPlayer() {
    static AppHandOff::Player s_player;
    return s_player;
}

} // namespace

void AppHandOff::handOff(const AppHandOff& what) {
    auto play = handOffPlayer(); // a copy: playing may set another
    if (play) play(what);
}

void AppHandOff::setPlayer(Player newPlayer) {
    handOffPlayer() = std::move(newPlayer);
}
