// A case that holds an SDL window open on a virtual display of its own until the program is
// ended, as a test of the program's window does: run by check-ends-on-term, which ends it with
// SIGTERM, so this program is not one of the suites.

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>

namespace {

/// How long the case holds its window when nobody ends the program.
constexpr auto kHoldAtMost = std::chrono::seconds(60);

TEST(HarnessWindow, HoldsAWindowOpenUntilTheProgramIsEnded) {
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to open a window in";
    ScopedEnvironment onDisplay("DISPLAY", display.name());
    ScopedEnvironment x11("SDL_VIDEODRIVER", "x11");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("held", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
    ASSERT_TRUE(window) << SDL_GetError();
    std::printf("window open on %s\n", display.name().c_str());
    std::fflush(stdout);
    // Every event is taken and dropped: a quit among them ends nothing, as in a test that
    // drives its screens directly.
    const auto until = std::chrono::steady_clock::now() + kHoldAtMost;
    SDL_Event event;
    while (std::chrono::steady_clock::now() < until)
        SDL_WaitEventTimeout(&event, 100);
    SDL_DestroyWindow(window);
    SDL_Quit();
    ADD_FAILURE() << "nobody ended the program";
}

} // namespace
