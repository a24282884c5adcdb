// One 640 x 480 camera frame through the preview's face route: the frame's copy for the
// detector, its turn upright, the face search and the face-mark decision; on one core, as
// "CameraQueue" runs it. At 25 frames a second a frame must be done within 40 ms.
#include "creation/CameraFaceRoute.h"
#include "kit/media/AVCaptureDevice.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

std::shared_ptr<const CVPixelBuffer> portraitFrame() {
    const auto photo = std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos" / "astronaut.png";
    if (!AVCaptureDevice::useFileCamera(photo)) return nullptr;
    auto devices = AVCaptureDevice::devices();
    return devices.empty() ? nullptr : devices.front()->nextFrame();
}

void BM_FaceRouteOneFrame(benchmark::State& state) {
    auto frame = portraitFrame();
    if (!frame) {
        state.SkipWithError("no test portrait");
        return;
    }
    CameraFaceRoute route;
    route.featuresInFrame(*frame, 1, true); // the models load once, before the clock runs
    size_t faces = 0;
    for (auto _ : state) {
        auto features = route.featuresInFrame(*frame, 1, true);
        const bool faceMarkShown = !features.empty();
        faces += faceMarkShown;
        benchmark::DoNotOptimize(faceMarkShown);
    }
    state.counters["face_found"] = double(faces) / double(state.iterations());
}
BENCHMARK(BM_FaceRouteOneFrame)->Unit(benchmark::kMillisecond);

void BM_GrayPlaneCopy(benchmark::State& state) {
    auto frame = portraitFrame();
    if (!frame) {
        state.SkipWithError("no test portrait");
        return;
    }
    std::vector<uint8_t> plane;
    for (auto _ : state) {
        CameraFaceRoute::copyGrayPlane(*frame, plane);
        benchmark::DoNotOptimize(plane.data());
    }
}
BENCHMARK(BM_GrayPlaneCopy)->Unit(benchmark::kMicrosecond);

} // namespace
