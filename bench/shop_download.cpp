// What the shop screen costs in processor time while a packet downloads, as a share of one
// core, over seconds of real time run as the window runs it: the run loop woken by its work, the
// screen drawn whenever it changed or an animation is due. The packet comes from a loopback
// server that trickles the archive at the argument's bytes a second, so the download lasts past
// the measuring. Goal: below 15 % at any speed. Besides cpu_percent: frames drawn a second and
// the share of the screen an average frame redraws.
#include "bench/ScreenBench.h"
#include "content/ContentServer.h"
#include "content/PXMateriaManager.h"
#include "content/ShopStickerPacketCell.h"
#include "content/StickerPacketDownloadPopupView.h"
#include "content/StickerShopManager.h"
#include "content/StickerShopViewController.h"
#include "content/ZEPAProgressView.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "kit/net/Reachability.h"
#include "kit/render/ScreenCompositor.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "tests/support/FixtureServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>

namespace {

constexpr double kMeasuredSeconds = 6;
constexpr double kChunkSeconds = 0.02;
constexpr const char* kPacketId = "31";

using bench::processSeconds;
using bench::realSeconds;

struct Shop {
    FixtureServer server;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<PXMateriaManager> manager;
    std::shared_ptr<StickerShopViewController> shop;
    std::unique_ptr<ScreenCompositor> compositor;
    uint64_t drawnGeneration {~uint64_t(0)};
    double lastFrame {0};

    // One turn of the window's loop: wait for work or the next frame an animation wants, run
    // the work, draw when something changed or the frame is due.
    void turn() {
        int rate = compositor->framesPerSecondWanted();
        const double since = realSeconds() - lastFrame;
        double wait = 0.1;
        if (rate >= ScreenCompositor::kFullRate)
            wait = 1.0 / ScreenCompositor::kFullRate;
        else if (rate > 0)
            wait = std::max(0.0, 1.0 / rate - since);
        RunLoop::main().runOnce(wait);
        rate = compositor->framesPerSecondWanted();
        const bool due
            = rate >= ScreenCompositor::kFullRate || (rate > 0 && realSeconds() - lastFrame >= 1.0 / rate);
        if (drawnGeneration != CALayer::displayGeneration() || due) {
            compositor->renderFrame();
            drawnGeneration = CALayer::displayGeneration();
            lastFrame = realSeconds();
        }
    }
    void runUntil(const std::function<bool()>& done, double seconds) {
        const double end = realSeconds() + seconds;
        while (!done() && realSeconds() < end)
            turn();
    }
};

// The shop with one packet on its shelf, whose download has just been started from its popup.
bool openShopAndStartDownload(Shop& screen, size_t bytesPerSecond) {
    bench::freshScreenSandbox("zepa-bench-shop-download");
    Reachability::setOverride(ReachabilityStatus::ViaWiFi);

    if (!screen.server.start()) return false;
    ContentServer::setBaseUrl(screen.server.baseUrl());
    // Long enough to outlast the measuring at this speed.
    const std::string archive(size_t(double(bytesPerSecond) * (kMeasuredSeconds + 20)), 'z');
    const size_t chunk = std::max<size_t>(1, size_t(double(bytesPerSecond) * kChunkSeconds));
    screen.server.addHandler("p/31.zip", [archive, chunk](const FixtureRequest& request) {
        FixtureResponse response = FixtureResponse::ranged(request, archive);
        response.chunkSize = chunk;
        response.chunkDelaySeconds = kChunkSeconds;
        return response;
    });
    Value item = Value::dict();
    item["id"] = 31;
    item["name"] = "cat";
    item["product_id"] = "";
    item["time_limited"] = false;
    item["material_package"] = screen.server.url("p/31.zip");
    Value document = Value::dict();
    document["materials"] = Value(Value::Array {item});
    screen.server.addRoute(
        StickerShopManager::kDocumentPath, FixtureResponse::json(JSON::write(document).valueOr("{}")));
    screen.server.addRoute("statistics.php", FixtureResponse::text("ok"));

    screen.window = UIWindow::create(UIScreen::mainScreen().bounds());
    screen.manager = PXMateriaManager::create();
    screen.shop = StickerShopViewController::initWithNibName(screen.manager);
    screen.nav = UINavigationController::create(screen.shop);
    screen.nav->setNavigationBarHidden(true);
    screen.window->setRootViewController(screen.nav);
    screen.window->makeKeyAndVisible();
    screen.compositor = ScreenCompositor::create(1);

    auto& application = UIApplication::sharedApplication();
    screen.runUntil([&] { return screen.shop->cellForMateriaId(kPacketId) != nullptr; }, 10);
    auto cell = screen.shop->cellForMateriaId(kPacketId);
    if (!cell) return false;
    screen.runUntil([] { return false; }, 1); // the loading notice fades
    application.tapView(*cell);
    screen.runUntil([&] { return screen.shop->downloadPopup() != nullptr; }, 5);
    auto popup = screen.shop->downloadPopup();
    if (!popup) return false;
    screen.runUntil([] { return false; }, 1); // the popup's entrance
    application.tapView(*popup->downloadButton());
    // Measuring starts once the ring shows and the popup has gone.
    screen.runUntil(
        [&] {
            auto shown = screen.shop->cellForMateriaId(kPacketId);
            return shown && !shown->progressView()->isHidden() && shown->progressView()->progress() > 0
                && !screen.shop->downloadPopup();
        },
        10);
    screen.runUntil([] { return false; }, 1);
    auto shown = screen.shop->cellForMateriaId(kPacketId);
    return shown && !shown->progressView()->isHidden();
}

void BM_ShopWhileAPacketDownloads(benchmark::State& state) {
    Shop screen;
    if (!openShopAndStartDownload(screen, size_t(state.range(0))))
        return state.SkipWithError("the download did not start");
    auto ring = screen.shop->cellForMateriaId(kPacketId)->progressView();
    const float progressBefore = ring->progress();
    for (auto _ : state) {
        const uint64_t frames = screen.compositor->framesDrawn();
        const uint64_t pixels = screen.compositor->pixelsDrawn();
        const double cpu = processSeconds(), start = realSeconds();
        screen.runUntil([] { return false; }, kMeasuredSeconds);
        const double wall = realSeconds() - start;
        const double framesDrawn = double(screen.compositor->framesDrawn() - frames);
        const double screenPixels = double(screen.compositor->width()) * screen.compositor->height();
        state.counters["cpu_percent"] = 100 * (processSeconds() - cpu) / wall;
        state.counters["frames_per_s"] = framesDrawn / wall;
        state.counters["screen_share_per_frame"] = framesDrawn > 0
            ? double(screen.compositor->pixelsDrawn() - pixels) / framesDrawn / screenPixels
            : 0;
    }
    state.counters["ring_moved"] = ring->progress() - progressBefore;
    if (!(ring->progress() > progressBefore)) state.SkipWithError("the ring did not move");
    MateriaContainer materia;
    materia.setMateriaId(kPacketId);
    screen.manager->cancelMateriaDownloadForMateria(materia);
    screen.runUntil([] { return false; }, 0.5);
    screen.server.stop();
    Reachability::setOverride(std::nullopt);
}
// 64 KiB/s and 1 MiB/s.
BENCHMARK(BM_ShopWhileAPacketDownloads)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
