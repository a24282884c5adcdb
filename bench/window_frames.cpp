// What the window spends on one frame of the home screen: a frame while its button flash runs
// (only the changed part is drawn), a whole-screen redraw, and a whole-screen redraw through a
// byte-order context as the window used to draw. Zoom 1 and 2.

#include "app/AppDelegate.h"
#include "app/HomeViewController.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "kit/render/ScreenCompositor.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIScreen.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

const double kFrameSeconds = 1.0 / 60;

// The home screen after its entry animation, on a manual clock; made once for every benchmark.
ManualClock& homeScreen() {
    static ScopedManualClock clock;
    static std::shared_ptr<AppDelegate> delegate = [] {
        const auto home = std::filesystem::temp_directory_path() / "zepa-bench-window";
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        Sandbox::setHome(home);
        NSUserDefaults::resetStandardUserDefaults();
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(std::string("1.2.0")), "VersionOfWelcomeHadShow");
        HomeViewController::setNetworkCheck([] { return false; });
        auto launched = std::make_shared<AppDelegate>();
        UIApplication::sharedApplication().launch(launched);
        UIApplication::sharedApplication().becomeActive();
        for (double t = 0; t < 3; t += kFrameSeconds) {
            (*clock).advance(kFrameSeconds);
            RunLoop::main().runUntilIdle();
        }
        return launched;
    }();
    return *clock;
}

void nextFrameTime(ManualClock& clock) {
    clock.advance(kFrameSeconds);
    RunLoop::main().runUntilIdle();
}

void BM_HomeAnimatedFrame(benchmark::State& state) {
    auto& clock = homeScreen();
    auto compositor = ScreenCompositor::create(double(state.range(0)));
    compositor->renderFrame();
    const uint64_t before = compositor->pixelsDrawn();
    for (auto _ : state) {
        state.PauseTiming();
        nextFrameTime(clock);
        state.ResumeTiming();
        compositor->renderFrame();
    }
    state.counters["pixels_per_frame"]
        = double(compositor->pixelsDrawn() - before) / double(state.iterations());
    state.counters["screen_pixels"] = double(compositor->width()) * compositor->height();
    if (!compositor->isAnimating()) state.SkipWithError("the home screen ran no animation");
}
BENCHMARK(BM_HomeAnimatedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_HomeFullRedraw(benchmark::State& state) {
    homeScreen();
    auto compositor = ScreenCompositor::create(double(state.range(0)));
    for (auto _ : state) {
        compositor->invalidateAll();
        compositor->renderFrame();
    }
}
BENCHMARK(BM_HomeFullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_HomeFullRedrawConverted(benchmark::State& state) {
    homeScreen();
    auto context
        = CGContext::createImageContext(UIScreen::mainScreen().bounds().size, true, double(state.range(0)));
    for (auto _ : state)
        ViewRenderer::drawScreen(*context);
}
BENCHMARK(BM_HomeFullRedrawConverted)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
