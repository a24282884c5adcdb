// What the camera screen costs in processor time, as a share of one core, over seconds of real
// time run as the window runs it: the run loop woken by its work, the screen drawn whenever it
// changed. Fed by a still photo, by a scene that changes 30 times a second (the face moving for a
// second, then a second without it), and while the head-photo history covers the screen. Goals:
// a still photo below 10 %, the moving scene below 50 % with the face mark on while the face is
// in the picture and off soon after it leaves.
#include "bench/ScreenBench.h"
#include "creation/PXCameraPreview.h"
#include "creation/StickerCameraViewController.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/AVCaptureVideoPreviewLayer.h"
#include "kit/render/ScreenCompositor.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>

namespace {

constexpr double kSceneRate = 30;
constexpr double kMeasuredSeconds = 6;
constexpr double kAnimationFrame = 1.0 / 60;

using bench::processSeconds;
using bench::realSeconds;

std::shared_ptr<const CVPixelBuffer> portraitFrame() {
    const auto photo = std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos" / "astronaut.png";
    if (!AVCaptureDevice::useFileCamera(photo)) return nullptr;
    auto devices = AVCaptureDevice::devices();
    return devices.empty() ? nullptr : devices.front()->nextFrame();
}

// The frame moved `shift` pixels along the sensor's rows (up or down in the upright scene),
// edges repeated; with `face` false a grey picture whose shade follows the shift.
std::shared_ptr<const CVPixelBuffer> movedFrame(const CVPixelBuffer& frame, int shift, bool face) {
    const int width = frame.width(), height = frame.height(), stride = frame.bytesPerRow();
    std::vector<uint8_t> bytes(size_t(stride) * size_t(height), uint8_t(100 + shift));
    if (face) {
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = frame.baseAddress() + size_t(y) * size_t(stride);
            uint8_t* out = bytes.data() + size_t(y) * size_t(stride);
            for (int x = 0; x < width; ++x) {
                const int from = std::clamp(x - shift, 0, width - 1);
                std::copy_n(row + from * 4, 4, out + x * 4);
            }
        }
    }
    return std::make_shared<CVPixelBuffer>(width, height, stride, std::move(bytes));
}

// A scene that changes kSceneRate times a second in real time: the portrait swaying for a
// second, then a second of grey, and again.
class MovingScene final : public CameraFrameSource {
public:
    explicit MovingScene(const CVPixelBuffer& portrait) {
        for (int i = 0; i < int(kSceneRate) * 2; ++i) {
            const bool face = i < int(kSceneRate);
            m_frames.push_back(movedFrame(portrait, int(std::lround(24 * std::sin(i * 0.4))), face));
        }
    }
    std::shared_ptr<const CVPixelBuffer> nextFrame() override { return m_frames[index()]; }
    bool showsFace() const { return index() < size_t(kSceneRate); }

private:
    size_t index() const { return size_t(realSeconds() * kSceneRate) % m_frames.size(); }

    std::vector<std::shared_ptr<const CVPixelBuffer>> m_frames;
};

struct Screen {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<StickerCameraViewController> camera;
    std::unique_ptr<ScreenCompositor> compositor;
    uint64_t drawnGeneration {~uint64_t(0)};

    // One turn of the window's loop: wait for work, run it, draw what changed.
    void turn() {
        RunLoop::main().runOnce(compositor->isAnimating() ? kAnimationFrame : 0.1);
        if (drawnGeneration != CALayer::displayGeneration() || compositor->isAnimating()) {
            compositor->renderFrame();
            drawnGeneration = CALayer::displayGeneration();
        }
    }
    void run(double seconds) {
        const double end = realSeconds() + seconds;
        while (realSeconds() < end)
            turn();
    }
};

Screen openCameraScreen() {
    bench::freshScreenSandbox("zepa-bench-camera");
    Screen screen;
    screen.window = UIWindow::create(UIScreen::mainScreen().bounds());
    screen.nav = UINavigationController::create(std::make_shared<UIViewController>("Home"));
    screen.nav->setNavigationBarHidden(true);
    screen.window->setRootViewController(screen.nav);
    screen.window->makeKeyAndVisible();
    screen.camera
        = StickerCameraViewController::initWithCameraMode(StickerCameraViewController::kStickerMode);
    screen.nav->pushViewController(screen.camera, false);
    screen.compositor = ScreenCompositor::create(1);
    // The camera starts behind its cover and the face models load with the first search: the
    // measuring begins a second after the first face was marked.
    const double giveUp = realSeconds() + 60;
    while (screen.camera->faceDetectorImageView()->alpha() < 1 && realSeconds() < giveUp)
        screen.turn();
    screen.run(1);
    return screen;
}

struct Measured {
    double corePercent {0};
    double searchesPerSecond {0};
    double picturesPerSecond {0};
};

Measured measure(Screen& screen, double seconds, const std::function<void()>& eachTurn = {}) {
    auto preview = screen.camera->cameraPreview();
    const uint64_t searches = preview->faceDetectionCount();
    const uint64_t pictures = preview->captureVideoPreviewLayer()->shownFrameCount();
    const double cpu = processSeconds(), start = realSeconds();
    while (realSeconds() - start < seconds) {
        screen.turn();
        if (eachTurn) eachTurn();
    }
    const double wall = realSeconds() - start;
    return {100 * (processSeconds() - cpu) / wall, double(preview->faceDetectionCount() - searches) / wall,
        double(preview->captureVideoPreviewLayer()->shownFrameCount() - pictures) / wall};
}

void report(benchmark::State& state, const Measured& m) {
    state.counters["core_percent"] = m.corePercent;
    state.counters["searches_per_s"] = m.searchesPerSecond;
    state.counters["pictures_per_s"] = m.picturesPerSecond;
}

void BM_CameraScreenStillPhoto(benchmark::State& state) {
    if (!portraitFrame()) return state.SkipWithError("no test portrait");
    auto screen = openCameraScreen();
    for (auto _ : state)
        report(state, measure(screen, kMeasuredSeconds));
    if (screen.camera->faceDetectorImageView()->alpha() != 1) state.SkipWithError("the face mark is off");
}
BENCHMARK(BM_CameraScreenStillPhoto)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_CameraScreenMovingScene(benchmark::State& state) {
    auto portrait = portraitFrame();
    if (!portrait) return state.SkipWithError("no test portrait");
    auto scene = std::make_shared<MovingScene>(*portrait);
    AVCaptureDevice::useFrameSource(scene);
    auto screen = openCameraScreen();
    double agreed = 0, last = realSeconds(), watched = 0;
    for (auto _ : state) {
        report(state, measure(screen, kMeasuredSeconds, [&] {
            // Whether the mark says what the scene shows, weighted by time.
            const double now = realSeconds();
            const bool shown = screen.camera->faceDetectorImageView()->alpha() > 0.5;
            if (shown == scene->showsFace()) agreed += now - last;
            watched += now - last;
            last = now;
        }));
    }
    state.counters["mark_right_share"] = watched > 0 ? agreed / watched : 0;
}
BENCHMARK(BM_CameraScreenMovingScene)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_CameraScreenUnderTheHistorySheet(benchmark::State& state) {
    auto portrait = portraitFrame();
    if (!portrait) return state.SkipWithError("no test portrait");
    AVCaptureDevice::useFrameSource(std::make_shared<MovingScene>(*portrait));
    auto screen = openCameraScreen();
    screen.camera->actionHistoryHeadImage();
    screen.run(1);
    for (auto _ : state)
        report(state, measure(screen, kMeasuredSeconds));
}
BENCHMARK(BM_CameraScreenUnderTheHistorySheet)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
