// The road of one sticker after the face models are loaded: the test portrait in, the face
// found, the six face images cut, the packets loaded and every built-in sticker rendered into
// the frame cache, with one or two workers. Reports the process's peak memory.
// BM_StickerRoadFromStart runs the whole road in a fresh process each time, the face models'
// load included, and reports that process's peak memory, what it holds once every sticker is made
// (made_MB) and once the stickers are let go (cleared_MB).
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
#include "tests/support/ResidentMemory.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

// Seconds the main queue is run while waiting for every sticker: far past any real road.
constexpr double kRoadBound = 600;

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

// The machine's load over the last minute, printed beside the timings it colours.
void noteLoadAverage(benchmark::State& state) {
    double load[1] {};
    if (getloadavg(load, 1) == 1) state.counters["load_avg"] = load[0];
}

// When the stages of the whole road ended, in milliseconds from the child's start.
struct RoadStages {
    double faceFound {0}; // the photo read and scaled, the face models loaded, the face found
    double prepared {0}; // the face images cut and the packets loaded
    double rendered {0}; // every sticker made
    int stickers {-1};
    int64_t residentMade {0}; // bytes held once every sticker is made and the workers are idle
    int64_t residentCleared {0}; // and once the stickers are let go
};

// The whole road in this (fresh) process: the photo read and scaled, the face found (which
// loads the face models), the face images cut and every built-in sticker rendered on two
// workers.
RoadStages wholeRoad(const std::filesystem::path& home) {
    const auto start = std::chrono::steady_clock::now();
    auto since = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    RoadStages stages;
    Sandbox::setHome(home);
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    SystemInfo::setValueForName("hw.machine", "iPhone5,2");
    auto photo = UIImage::imageWithContentsOfFile(std::string(ZEPA_TEST_DATA_DIR) + "/photos/astronaut.png");
    if (!photo) return stages;
    auto face = UIImageResize::resizedImageToSize(*photo, CGSizeMake(240, 320));
    if (!face) return stages;
    const CGRect rect = FaceDetector::getFaceRect(*face, face->size());
    if (rect.size.width <= 0) return stages;
    stages.faceFound = since();
    size_t finished = 0; // announcements arrive on the main queue
    std::atomic<bool> ready = false;
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserverForName(StickerMakerManager::StickerMakeFinishNotification, nullptr,
        [&](const NSNotification&) { ++finished; });
    center.addObserverForName(StickerMakerManager::StickerMakerManagerInitCompleteNotification, nullptr,
        [&](const NSNotification&) { ready = true; });
    auto manager = StickerMakerManager::create();
    if (!manager->initWithFaceImage(face, 0)) return stages;
    RunLoop::main().runUntil([&] { return ready.load(); }, 60);
    stages.prepared = since();
    const size_t stickers = stickerCount(*manager);
    manager->startMakeSticker();
    RunLoop::main().runUntil([&] { return finished >= stickers; }, kRoadBound);
    stages.rendered = since();
    stages.stickers = static_cast<int>(stickers);
    auto idle = [] {
        const PendingWork work = DispatchQueue::pendingWork();
        return work.workerTasks == 0 && work.mainTasks == 0;
    };
    RunLoop::main().runUntil(idle, kRoadBound);
    stages.residentMade = residentBytes();
    manager->clearManager();
    manager.reset();
    RunLoop::main().runUntil(idle, kRoadBound);
    stages.residentCleared = residentBytes();
    return stages;
}

// Each iteration forks a child that runs the whole road, hands its stages back through a pipe
// and leaves at once; the figures are the child's. Registered first, so that the parent has
// started no workers of its own when it forks. Goal: under 1.5 s with two workers, peak below
// 200 MB.
void BM_StickerRoadFromStart(benchmark::State& state) {
    const auto home
        = std::filesystem::temp_directory_path() / ("zepa-bench-start-" + std::to_string(::getpid()));
    long peakKilobytes = 0;
    double cpuSeconds = 0;
    RoadStages sum;
    int stickers = 0;
    for (auto _ : state) {
        std::error_code error;
        std::filesystem::remove_all(home, error);
        std::filesystem::create_directories(home);
        int channel[2];
        if (::pipe(channel) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            const RoadStages stages = wholeRoad(home);
            const bool sent = ::write(channel[1], &stages, sizeof stages) == sizeof stages;
            ::_exit(sent && stages.stickers > 0 ? 0 : 1);
        }
        ::close(channel[1]);
        RoadStages stages;
        const bool received = child > 0 && ::read(channel[0], &stages, sizeof stages) == sizeof stages;
        ::close(channel[0]);
        int status = 0;
        rusage usage {};
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !received || !WIFEXITED(status)
            || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the road failed in the child");
            break;
        }
        stickers = stages.stickers;
        sum.faceFound += stages.faceFound;
        sum.prepared += stages.prepared - stages.faceFound;
        sum.rendered += stages.rendered - stages.prepared;
        peakKilobytes = std::max(peakKilobytes, usage.ru_maxrss);
        sum.residentMade = std::max(sum.residentMade, stages.residentMade);
        sum.residentCleared = std::max(sum.residentCleared, stages.residentCleared);
        cpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    std::error_code error;
    std::filesystem::remove_all(home, error);
    using benchmark::Counter;
    state.counters["stickers"] = stickers;
    state.counters["peak_MB"] = static_cast<double>(peakKilobytes) / 1024.0;
    // What the child held once the workers were done, and once it let the stickers go (the
    // highest of the runs).
    state.counters["made_MB"] = static_cast<double>(sum.residentMade) / (1 << 20);
    state.counters["cleared_MB"] = static_cast<double>(sum.residentCleared) / (1 << 20);
    // Where the wall time goes, and the child's processor time per road (all threads): on a
    // busy machine the wall time grows while the processor time does not.
    state.counters["face_ms"] = Counter(sum.faceFound, Counter::kAvgIterations);
    state.counters["prepare_ms"] = Counter(sum.prepared, Counter::kAvgIterations);
    state.counters["render_ms"] = Counter(sum.rendered, Counter::kAvgIterations);
    state.counters["cpu_ms"] = Counter(cpuSeconds * 1000, Counter::kAvgIterations);
    noteLoadAverage(state);
}
BENCHMARK(BM_StickerRoadFromStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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

    size_t finished = 0; // announcements arrive on the main queue
    bool ready = false;
    auto& center = NSNotificationCenter::defaultCenter();
    auto finishId = center.addObserverForName(StickerMakerManager::StickerMakeFinishNotification, nullptr,
        [&](const NSNotification&) { ++finished; });
    auto readyId = center.addObserverForName(StickerMakerManager::StickerMakerManagerInitCompleteNotification,
        nullptr, [&](const NSNotification&) { ready = true; });

    size_t stickers = 0;
    for (auto _ : state) {
        finished = 0;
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
        RunLoop::main().runUntil([&] { return finished >= stickers; }, kRoadBound);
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
    noteLoadAverage(state);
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
