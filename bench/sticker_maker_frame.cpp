// What one frame of the maker screen costs while a full page of the portrait's stickers
// animates: the frame the window draws (only what changed), and a whole-screen redraw.
// Zoom 1 and 2.

#include "creation/StickerMakerManager.h"
#include "creation/StickerMakerViewController.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "kit/render/ScreenCompositor.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

// The clock is advanced by this much before each frame, one frame at 60 a second.
const double kFrameSeconds = 1.0 / 60;

// The manual clock is advanced by hand, one frame at a time. ready turns true only at the very end
// of a setup in which every step succeeded.
struct MakerScene {
    ScopedManualClock clock;
    std::shared_ptr<StickerMakerManager> manager;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> navigation;
    bool ready {false};
};

// Only the first packet is checked; at(0) relies on the emptiness check made before this is first
// called.
bool allMade(StickerMakerManager& manager) {
    for (const auto& sticker : manager.stickerPacketArray().at(0)->stickerArray())
        if (!sticker->isStickerMakeFinish()) return false;
    return true;
}

// The maker screen over the real engine's stickers of the test portrait, first page animating;
// made once for every benchmark.
MakerScene& makerScene() {
    // A static local's initializer runs once, so both benchmarks and both zoom arguments share
    // this scene. Each early return leaves ready false.
    static MakerScene scene = [] {
        MakerScene made;
        const auto home = std::filesystem::temp_directory_path() / "zepa-bench-maker";
        // Clearing the folder first keeps a previous run's files from changing this one.
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        Sandbox::setHome(home);
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
        UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
        auto photo = UIImage::imageWithContentsOfFile(
            std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos/astronaut.png");
        made.manager = StickerMakerManager::create();
        bool prepared = false;
        // The observer is added before initWithFaceImage, so a completion posted during that call
        // is not missed; it is removed once the wait is over.
        auto id = NSNotificationCenter::defaultCenter().addObserverForName(
            StickerMakerManager::StickerMakerManagerInitCompleteNotification, made.manager.get(),
            [&](const NSNotification&) { prepared = true; });
        if (!photo || !made.manager->initWithFaceImage(photo, 0)) return made;
        RunLoop::main().runUntil([&] { return prepared; }, 120);
        NSNotificationCenter::defaultCenter().removeObserver(id);
        if (!prepared || made.manager->stickerPacketArray().empty()) return made;
        made.manager->startMakeSticker();
        // The main loop runs up to 300 seconds for every sticker of the first packet to be made.
        if (!RunLoop::main().runUntil([&] { return allMade(*made.manager); }, 300)) return made;

        made.window = UIWindow::create(UIScreen::mainScreen().bounds());
        made.navigation = std::make_shared<UINavigationController>(
            StickerMakerViewController::initWithStickerMakerManager(made.manager));
        made.navigation->setNavigationBarHidden(true);
        made.window->setRootViewController(made.navigation);
        made.window->makeKeyAndVisible();
        // Let the cells read their frames and the first selection settle.
        RunLoop::main().runUntil([] { return false; }, 1);
        // One second of time in steps of kFrameSeconds, about 60, each followed by the work it
        // releases, so the first selection's animations are under way before timing starts.
        for (double t = 0; t < 1; t += kFrameSeconds) {
            (*made.clock).advance(kFrameSeconds);
            RunLoop::main().runUntilIdle();
        }
        made.ready = true;
        return made;
    }();
    return scene;
}

// The argument is the compositor's scale. The first renderFrame draws the whole screen, and before
// is read after it, so pixels_per_frame counts only the timed frames. Advancing the clock and
// running the loop are paused out, so only renderFrame is timed.
void BM_MakerAnimatedFrame(benchmark::State& state) {
    auto& scene = makerScene();
    if (!scene.ready) {
        state.SkipWithError("the maker screen could not be set up");
        return;
    }
    auto compositor = ScreenCompositor::create(double(state.range(0)));
    compositor->renderFrame();
    const uint64_t before = compositor->pixelsDrawn();
    for (auto _ : state) {
        state.PauseTiming();
        (*scene.clock).advance(kFrameSeconds);
        RunLoop::main().runUntilIdle();
        state.ResumeTiming();
        compositor->renderFrame();
    }
    state.counters["pixels_per_frame"]
        = double(compositor->pixelsDrawn() - before) / double(state.iterations());
    state.counters["screen_pixels"] = double(compositor->width()) * compositor->height();
    // The skip comes after the loop, once the frames have shown whether the compositor is
    // animating.
    if (!compositor->isAnimating()) state.SkipWithError("the stickers ran no animation");
}
BENCHMARK(BM_MakerAnimatedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// invalidateAll before each frame makes every iteration redraw the whole screen, the cost to set
// against the animated frame.
void BM_MakerFullRedraw(benchmark::State& state) {
    if (!makerScene().ready) {
        state.SkipWithError("the maker screen could not be set up");
        return;
    }
    auto compositor = ScreenCompositor::create(double(state.range(0)));
    for (auto _ : state) {
        compositor->invalidateAll();
        compositor->renderFrame();
    }
}
BENCHMARK(BM_MakerFullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
