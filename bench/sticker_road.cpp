// The road of one sticker after the face models are loaded: the test portrait in, the face
// found, the six face images cut, the packets loaded and every built-in sticker rendered into
// the frame cache, with one or two workers. Reports the process's peak memory.
#include "creation/FaceDetector.h"
#include "creation/StickerMakerManager.h"

#include "Utilities/UIImage+Resize.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/Sandbox.h"
#include "kit/media/SystemInfo.h"
#include "kit/uikit/UIImage.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace {

std::shared_ptr<UIImage> facePhoto() {
    static auto face = [] {
        auto photo
            = UIImage::imageWithContentsOfFile(std::string(ZEPA_TEST_DATA_DIR) + "/photos/astronaut.png");
        return photo ? UIImageResize::resizedImageToSize(*photo, CGSizeMake(240, 320)) : nullptr;
    }();
    return face;
}

size_t stickerCount(StickerMakerManager& manager) {
    size_t count = 0;
    for (const auto& packet : manager.stickerPacketArray())
        count += packet->stickerArray().size();
    return count;
}

void BM_StickerRoad(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    auto home = std::filesystem::temp_directory_path() / ("zepa-bench-road-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    Sandbox::setHome(home);
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    SystemInfo::setValueForName("hw.machine", workers == 1 ? "iPhone3,1" : "iPhone5,2");
    auto face = facePhoto();
    if (!face) {
        state.SkipWithError("test portrait missing");
        return;
    }
    (void)FaceDetector::getFaceRect(*face, face->size()); // loads the face models once

    std::mutex mutex;
    std::condition_variable changed;
    size_t finished = 0;
    bool ready = false;
    auto& center = NSNotificationCenter::defaultCenter();
    auto finishId = center.addObserverForName(
        StickerMakerManager::StickerMakeFinishNotification, nullptr, [&](const NSNotification&) {
            std::lock_guard lock(mutex);
            ++finished;
            changed.notify_all();
        });
    auto readyId = center.addObserverForName(StickerMakerManager::StickerMakerManagerInitCompleteNotification,
        nullptr, [&](const NSNotification&) { ready = true; });

    size_t stickers = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            finished = 0;
        }
        ready = false;
        auto manager = StickerMakerManager::create();
        if (!manager->initWithFaceImage(face, 0)) {
            state.SkipWithError("no head mask in the bundle");
            break;
        }
        RunLoop::main().runUntil([&] { return ready; }, 60);
        stickers = stickerCount(*manager);
        if (state.range(1) == 0) { // the preparation alone
            state.PauseTiming();
            manager->clearManager();
            state.ResumeTiming();
            continue;
        }
        manager->startMakeSticker();
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return finished >= stickers; });
        }
        state.PauseTiming();
        manager->clearManager();
        manager.reset();
        std::error_code error;
        std::filesystem::remove_all(home / "tmp", error);
        state.ResumeTiming();
    }
    center.removeObserver(finishId);
    center.removeObserver(readyId);
    CoreDataStack::cleanUp();
    std::error_code error;
    std::filesystem::remove_all(home, error);

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["stickers"] = static_cast<double>(stickers);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(BM_StickerRoad)
    ->ArgNames({"workers", "render"})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
