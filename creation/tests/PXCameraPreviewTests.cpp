/*
 * Tests the camera preview and its helpers: setup on the front camera, the face search on frames,
 * stills, camera switching, tap-to-focus, the focus mark's timing and the permission check. Frames
 * come from a file camera or a ScriptedScene that serves whatever buffer the test last showed.
 * deliver pushes one frame, waits on "CameraQueue" and runs the main loop so the delegate's
 * callbacks have arrived. The Recorder delegate counts and keeps those callbacks, and
 * faceDetectionCount counts searches. Tests show a search happens only while the preview is
 * visible in a window, at most once per kFaceDetectionInterval, and never twice for the same
 * picture.
 */
#include "creation/CameraFaceRoute.h"
#include "creation/CameraFocusView.h"
#include "creation/PXAuthoriedAccessCamera.h"
#include "creation/PXCameraPreview.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/AVCaptureVideoPreviewLayer.h"
#include "kit/media/CameraFrameSource.h"
#include "kit/media/SystemInfo.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <mutex>

namespace {

// Counts each still and each frame report, keeping only the latest of each.
class Recorder final : public PXCameraPreviewDelegate {
public:
    void cameraPreviewCaptureImage(PXCameraPreview&, std::shared_ptr<UIImage> image) override {
        ++stills;
        still = std::move(image);
    }
    void captureFeaturesForVideoBoxOrientation(
        const std::vector<PXFaceFeature>& found, CGRect box, int o) override {
        ++frames;
        features = found;
        videoBox = box;
        orientation = o;
    }
    int stills {0};
    std::shared_ptr<UIImage> still;
    int frames {0};
    std::vector<PXFaceFeature> features;
    CGRect videoBox;
    int orientation {0};
};

std::filesystem::path portrait() {
    return testDataDir() / "photos" / "astronaut.png";
}

// A camera pointed at whatever picture the test shows it last.
class ScriptedScene final : public CameraFrameSource {
public:
    // show and nextFrame take the same lock, so swapping the picture and reading it never overlap.
    void show(std::shared_ptr<const CVPixelBuffer> frame) {
        std::lock_guard lock(m_mutex);
        m_frame = std::move(frame);
    }
    // Hands out the same buffer until show replaces it, which is how a test repeats one picture as
    // one buffer.
    std::shared_ptr<const CVPixelBuffer> nextFrame() override {
        std::lock_guard lock(m_mutex);
        return m_frame;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<const CVPixelBuffer> m_frame;
};

// A new buffer of the frame with one pixel changed: the same face, another picture.
std::shared_ptr<const CVPixelBuffer> touched(const CVPixelBuffer& frame, uint8_t value) {
    // Copies the whole buffer so the original stays untouched; only byte 0 differs, too little to
    // move the face.
    std::vector<uint8_t> bytes(frame.baseAddress(), frame.baseAddress() + frame.dataSize());
    bytes[0] = value;
    return std::make_shared<CVPixelBuffer>(
        frame.width(), frame.height(), frame.bytesPerRow(), std::move(bytes));
}

std::shared_ptr<const CVPixelBuffer> blankFrame() {
    // A 640x480 frame of 4 bytes per pixel with every byte 128: a flat picture with no face in it.
    return std::make_shared<CVPixelBuffer>(640, 480, 640 * 4, std::vector<uint8_t>(640 * 480 * 4, 128));
}

class PXCameraPreviewTests : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().runUntilIdle();
        // Each test starts from a file camera showing the portrait; a test may replace it.
        ASSERT_TRUE(AVCaptureDevice::useFileCamera(portrait()));
    }
    // The window goes before the cameras, and the clock moves 5 seconds so timed work still
    // pending runs. The machine name a test may set is undone at the end.
    void TearDown() override {
        m_window.reset();
        UIApplication::sharedApplication().resetForTesting();
        m_clock->advance(5);
        settleWorkers(); // the frames' face searches end before the camera goes
        AVCaptureDevice::removeAllCameras();
        SystemInfo::setValueForName("hw.machine", "");
    }
    std::shared_ptr<PXCameraPreview> makePreview() {
        auto preview = PXCameraPreview::initWithFrame(CGRectMake(0, 0, 240, 320));
        preview->setDelegate(m_recorder);
        return preview;
    }
    /// A preview on screen, as the camera screen shows it: only then are its frames searched.
    std::shared_ptr<PXCameraPreview> makeShownPreview() {
        UIApplication::sharedApplication().resetForTesting();
        m_window = UIWindow::create(CGRectMake(0, 0, 320, 480));
        m_window->makeKeyAndVisible();
        auto preview = makePreview();
        m_window->addSubview(preview);
        return preview;
    }
    /// The camera shows the scene the test scripts; the portrait is its first picture.
    std::shared_ptr<ScriptedScene> useScriptedCamera() {
        // The portrait's first frame is kept so tests can make changed copies of it with touched.
        m_portrait = AVCaptureDevice::devices().front()->nextFrame();
        auto scene = std::make_shared<ScriptedScene>();
        scene->show(m_portrait);
        AVCaptureDevice::useFrameSource(scene);
        return scene;
    }
    /// One frame of the running camera, handled by "CameraQueue".
    void deliver(PXCameraPreview& preview) {
        ASSERT_TRUE(preview.camCaptureManager()->session()->deliverFrame());
        // An empty sync on the camera queue returns only after the frame's work queued before it;
        // the main loop then runs what that work posted.
        preview.cameraQueue()->sync([] {});
        RunLoop::main().runUntilIdle();
    }
    /// Moves the clock with the camera running at its frame rate.
    void runCamera(PXCameraPreview& preview, double seconds) {
        // seconds / kFrameInterval rounded to the nearest whole number gives the frame count; each
        // frame comes after the clock moves one interval, so interval-timed searches see the time
        // pass.
        for (int i = 0; i < int(seconds / AVCaptureSession::kFrameInterval + 0.5); ++i) {
            m_clock->advance(AVCaptureSession::kFrameInterval);
            deliver(preview);
        }
    }
    void waitForFrame(int count) {
        // Runs the main loop until the delegate has reported count frames, failing once the limit
        // of 60 passes.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_recorder->frames >= count; }, 60));
    }
    void waitForStill() {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_recorder->stills > 0; }, 60));
    }

    ScopedManualClock m_clock;
    std::shared_ptr<Recorder> m_recorder {std::make_shared<Recorder>()};
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<const CVPixelBuffer> m_portrait;
};

TEST_F(PXCameraPreviewTests, SetsUpStoppedWithTheFrontCameraAndFindsTheFaceOfAPortraitFrame) {
    auto preview = makeShownPreview();
    // Setting up gives a ready but stopped session on the front camera.
    ASSERT_TRUE(preview->isCameraReady());
    EXPECT_FALSE(preview->isCameraRunning());
    EXPECT_TRUE(preview->isUsingFrontFacingCamera());
    EXPECT_EQ(
        preview->camCaptureManager()->videoInput()->device()->position(), AVCaptureDevicePosition::Front);
    EXPECT_EQ(preview->cameraQueue()->label(), "CameraQueue");
    const auto& views = preview->subviews();
    const auto picture = std::find(views.begin(), views.end(), preview->captureVideoPreviewLayer());
    const auto mark = std::find(views.begin(), views.end(), preview->cameraFocusView());
    ASSERT_NE(picture, views.end());
    // The preview layer must come before the focus view among the subviews, so the mark is drawn
    // over the picture.
    EXPECT_LT(picture, mark) << "the picture lies under the mark";

    preview->startCamera();
    ASSERT_TRUE(preview->camCaptureManager()->session()->deliverFrame());
    waitForFrame(1);
    // The portrait frame is reported with orientation 1 and a 640-wide video box; face bounds are
    // in frame pixels.
    EXPECT_EQ(m_recorder->orientation, 1);
    EXPECT_EQ(m_recorder->videoBox.size.width, 640);
    ASSERT_EQ(m_recorder->features.size(), 1u);
    // The face sits in the upper middle of the upright scene: in the landscape frame that is the
    // left half, around the middle row.
    const CGRect face = m_recorder->features[0].bounds;
    EXPECT_LT(face.origin.x + face.size.width / 2, 320);
    EXPECT_NEAR(face.origin.y + face.size.height / 2, 240, 80);
}

TEST_F(PXCameraPreviewTests, SearchesOnlyTheNewestFrameAndNeverAPictureItSearchedAlready) {
    auto scene = useScriptedCamera();
    auto preview = makeShownPreview();
    preview->startCamera();
    deliver(*preview);
    waitForFrame(1);
    EXPECT_EQ(m_recorder->features.size(), 1u);
    EXPECT_EQ(preview->faceDetectionCount(), 1u);

    // Two frames within the interval: one without a face, then the face again in a new picture.
    scene->show(blankFrame());
    deliver(*preview);
    scene->show(touched(*m_portrait, 1));
    deliver(*preview);
    EXPECT_EQ(preview->faceDetectionCount(), 1u) << "no search before the interval has passed";
    // Only the clock moves here, with no new frame: once the interval has passed, the preview
    // searches the newest frame it holds, so the faceless one in between is skipped.
    m_clock->advance(PXCameraPreview::kFaceDetectionInterval);
    waitForFrame(2);
    EXPECT_EQ(preview->faceDetectionCount(), 2u);
    EXPECT_EQ(m_recorder->features.size(), 1u) << "the newest frame was searched, the faceless one never";

    // The same picture for a second, handed out once as the same buffer and then as copies.
    runCamera(*preview, 0.5);
    scene->show(touched(*m_portrait, 1));
    runCamera(*preview, 0.5);
    EXPECT_EQ(preview->faceDetectionCount(), 2u);
    EXPECT_EQ(m_recorder->frames, 2);
}

TEST_F(PXCameraPreviewTests, OutOfSightNothingIsSearchedAndBackInSightTheSceneIsTold) {
    auto scene = useScriptedCamera();
    auto preview = makeShownPreview();
    preview->startCamera();
    deliver(*preview);
    waitForFrame(1);
    struct Case {
        const char* name;
        std::function<void()> cover;
        std::function<void()> uncover;
    };
    const std::vector<Case> cases {
        {"out of the window", [&] { preview->removeFromSuperview(); },
            [&] { m_window->addSubview(preview); }},
        {"hidden", [&] { preview->setHidden(true); }, [&] { preview->setHidden(false); }},
    };
    // Each cover starts with a picture never shown before, so it differs from anything already
    // searched.
    uint8_t picture = 0;
    for (const auto& c : cases) {
        const uint64_t searches = preview->faceDetectionCount();
        const int told = m_recorder->frames;
        c.cover();
        scene->show(touched(*m_portrait, ++picture));
        // A full second of frames while covered gives no search and no report.
        runCamera(*preview, 1);
        EXPECT_EQ(preview->faceDetectionCount(), searches) << c.name;
        EXPECT_EQ(m_recorder->frames, told) << c.name;

        // A picture that changed out of sight is searched once back in sight.
        c.uncover();
        runCamera(*preview, PXCameraPreview::kFaceDetectionInterval);
        waitForFrame(told + 1);
        EXPECT_EQ(preview->faceDetectionCount(), searches + 1) << c.name;

        // One that did not is told again without a search.
        c.cover();
        runCamera(*preview, 1);
        c.uncover();
        runCamera(*preview, PXCameraPreview::kFaceDetectionInterval);
        // Covered again with an unchanged picture: back in sight, the delegate hears the kept
        // result, one face, with no new search.
        waitForFrame(told + 2);
        EXPECT_EQ(preview->faceDetectionCount(), searches + 1) << c.name;
        EXPECT_EQ(m_recorder->features.size(), 1u) << c.name;
    }
}

TEST_F(PXCameraPreviewTests, WithoutACameraThePreviewStaysEmptyAndStillsFail) {
    // With no camera the session is null; starting and taking a picture then bring the delegate no
    // still.
    AVCaptureDevice::removeAllCameras();
    auto preview = makePreview();
    EXPECT_FALSE(preview->isCameraReady());
    EXPECT_FALSE(preview->camCaptureManager()->session());
    preview->startCamera();
    preview->takePicture();
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(m_recorder->still);
}

TEST_F(PXCameraPreviewTests, OnlyABackCameraStartsWithItAndSwitchingKeepsItButRunsTheBlock) {
    ASSERT_TRUE(AVCaptureDevice::useFileCamera(portrait(), {.back = true, .front = false}));
    auto preview = makePreview();
    EXPECT_FALSE(preview->isUsingFrontFacingCamera());
    int ran = 0;
    // The block runs even though there is no other camera to switch to.
    preview->switchCamera([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(preview->isUsingFrontFacingCamera());
    EXPECT_EQ(
        preview->camCaptureManager()->videoInput()->device()->position(), AVCaptureDevicePosition::Back);
}

TEST_F(PXCameraPreviewTests, SwitchingTwoCamerasFlipsTheFlagAndTheInput) {
    auto preview = makePreview();
    // Switching replaces the single input rather than adding a second one.
    preview->switchCamera({});
    EXPECT_FALSE(preview->isUsingFrontFacingCamera());
    EXPECT_EQ(
        preview->camCaptureManager()->videoInput()->device()->position(), AVCaptureDevicePosition::Back);
    EXPECT_EQ(preview->camCaptureManager()->session()->inputs().size(), 1u);
}

TEST_F(PXCameraPreviewTests, FrontStillIsMirroredOnlyFromACameraThatFacesThePerson) {
    for (const bool facesUser : {false, true}) {
        SCOPED_TRACE(facesUser ? "webcam" : "image file");
        ASSERT_TRUE(AVCaptureDevice::useFileCamera(portrait(), {.frontFacesUser = facesUser}));
        auto preview = makePreview();
        preview->setCorrect(true);
        // Only a front camera that faces the user is shown mirrored.
        EXPECT_EQ(preview->captureVideoPreviewLayer()->isVideoMirrored(), facesUser);
        preview->startCamera();
        // Resetting the count before each picture makes waitForStill wait for this still, not the
        // one before.
        m_recorder->stills = 0;
        preview->takePicture();
        waitForStill();
        auto front = m_recorder->still;
        ASSERT_TRUE(front);
        preview->switchCamera({});
        EXPECT_FALSE(preview->captureVideoPreviewLayer()->isVideoMirrored()) << "the back camera";
        m_recorder->stills = 0;
        preview->takePicture();
        waitForStill();
        auto back = m_recorder->still;
        ASSERT_TRUE(back);
        // Both stills are upright, 480x640 at scale 1, whichever camera took them.
        for (const auto& image : {front, back}) {
            EXPECT_EQ(image->size().width, 480);
            EXPECT_EQ(image->size().height, 640);
            EXPECT_EQ(image->imageOrientation(), UIImageOrientation::Up);
            EXPECT_EQ(image->scale(), 1);
        }
        // Mirrored, pixel columns swap left for right (JPEG noise aside).
        for (auto [x, y] : {std::pair {40, 100}, {200, 300}, {400, 500}}) {
            const uint32_t a = back->cgImage()->pixelAt(x, y);
            // From a camera facing the user, column x of the back still matches column 479 - x of
            // the front one; from an image file the columns match as they are.
            const uint32_t b = front->cgImage()->pixelAt(facesUser ? 479 - x : x, y);
            // Compares bits 0-7, 8-15 and 16-23 separately, each within 24.
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((a >> shift) & 0xff), int((b >> shift) & 0xff), 24) << x << "," << y;
        }
        // Ends this preview's session before the next pass replaces the cameras.
        preview->tearDown();
    }
}

TEST_F(PXCameraPreviewTests, StillOfAStoppedSessionArrivesAsNothing) {
    auto preview = makePreview();
    preview->takePicture();
    waitForStill();
    // The delegate is still called, with a null image.
    EXPECT_FALSE(m_recorder->still);
}

TEST_F(PXCameraPreviewTests, TapGivesThePointOfInterestBySide) {
    struct Case {
        CGPoint touch;
        bool front;
        CGPoint expected;
    };
    // For the 240x320 view, back maps (x, y) to (y/320, 1 - x/240) and front drops the flip,
    // giving (y/320, x/240). So front (240, 80) gives (0.25, 1) and back (0, 0) gives (0, 1).
    for (const auto& c : std::vector<Case> {
             {{120, 160}, false, {0.5, 0.5}},
             {{0, 0}, false, {0, 1}},
             {{0, 0}, true, {0, 0}},
             {{240, 80}, true, {0.25, 1}},
         }) {
        const CGPoint p = PXCameraPreview::pointOfInterest(c.touch, {240, 320}, c.front);
        EXPECT_DOUBLE_EQ(p.x, c.expected.x);
        EXPECT_DOUBLE_EQ(p.y, c.expected.y);
    }
}

TEST_F(PXCameraPreviewTests, TapFocusesTheBackCameraAndExposesTheFrontOne) {
    UIApplication::sharedApplication().resetForTesting();
    auto window = UIWindow::create(CGRectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto preview = makePreview();
    window->addSubview(preview);
    // The preview sits at the window's origin, so (60, 80) is also its own point; on the front
    // camera it gives (80/320, 60/240) = (0.25, 0.25) as the exposure point.
    UIApplication::sharedApplication().tap({60, 80});
    auto frontDevice = preview->camCaptureManager()->videoInput()->device();
    EXPECT_DOUBLE_EQ(frontDevice->exposurePointOfInterest().x, 0.25);
    EXPECT_DOUBLE_EQ(frontDevice->exposurePointOfInterest().y, 0.25);
    EXPECT_EQ(preview->cameraFocusView()->cameraTargetView()->center().x, 60)
        << "the mark moved to the touch";
    preview->switchCamera({});
    UIApplication::sharedApplication().tap({60, 80});
    auto backDevice = preview->camCaptureManager()->videoInput()->device();
    // On the back camera y is 1 - 60/240 = 0.75, set as the focus point.
    EXPECT_DOUBLE_EQ(backDevice->focusPointOfInterest().y, 0.75);
    UIApplication::sharedApplication().resetForTesting();
}

TEST_F(PXCameraPreviewTests, FocusMarkStaysUntilOnePointThreeSecondsAfterTheLastTap) {
    auto focus = CameraFocusView::initWithFrame(CGRectMake(0, 0, 240, 320));
    auto mark = focus->cameraTargetView();
    // Moves time in 0.01-second steps, running the main loop after each so timers fire close to
    // when they are due.
    auto advance = [&](double seconds) {
        for (int step = 0; step < int(seconds * 100 + 0.5); ++step) {
            m_clock->advance(0.01);
            RunLoop::main().runUntilIdle();
        }
    };
    focus->showAnimation(true);
    advance(0.5);
    // The second call 0.5 seconds in restarts the wait: 1.2 seconds later the mark still shows,
    // and 1.31 seconds later it is hidden.
    focus->showAnimation(true);
    advance(1.2);
    EXPECT_EQ(mark->alpha(), 1);
    EXPECT_FALSE(focus->isHide());
    advance(0.11);
    EXPECT_EQ(mark->alpha(), 0);
    EXPECT_TRUE(focus->isHide());
}

TEST_F(PXCameraPreviewTests, FrameOrientationForTheDetectorFollowsDeviceAndSide) {
    struct Case {
        int device;
        bool front;
        int expected;
    };
    // In these cases 1, 5, 6 and 0 give 6, 2 gives 8, and 3 and 4 swap between 1 and 3 depending
    // on the side.
    for (const auto& c : std::vector<Case> {{1, false, 6}, {5, false, 6}, {6, true, 6}, {0, true, 6},
             {2, false, 8}, {4, true, 1}, {4, false, 3}, {3, true, 3}, {3, false, 1}})
        EXPECT_EQ(CameraFaceRoute::imageOrientationForDevice(c.device, c.front), c.expected)
            << c.device << (c.front ? " front" : " back");
}

TEST_F(PXCameraPreviewTests, GrayPlaneReadsRowsAtTheirStrideAndFollowsTheFrameSize) {
    // 2 x 2 pixels, rows 12 bytes apart; red bytes 10, 20 / 30, 40.
    CVPixelBuffer small(
        2, 2, 12, {0, 0, 10, 255, 0, 0, 20, 255, 7, 7, 7, 7, 0, 0, 30, 255, 0, 0, 40, 255, 7, 7, 7, 7});
    std::vector<uint8_t> plane;
    // The plane keeps byte 2 of each 4-byte pixel, packed one byte per pixel. Rows are read 12
    // bytes apart, so each row's 4 trailing padding bytes, the 7s, are skipped.
    CameraFaceRoute::copyGrayPlane(small, plane);
    EXPECT_EQ(plane, (std::vector<uint8_t> {10, 20, 30, 40}));
    CVPixelBuffer wider(3, 1, 12, {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0});
    // Reusing the vector for a 3x1 frame resizes it to 3 bytes.
    CameraFaceRoute::copyGrayPlane(wider, plane);
    EXPECT_EQ(plane, (std::vector<uint8_t> {1, 2, 3}));
}

TEST_F(PXCameraPreviewTests, EngineModelsSearchTheGrayPlane) {
    // This machine name makes the route use the engine.
    SystemInfo::setValueForName("hw.machine", "iPhone6,2");
    CameraFaceRoute route;
    ASSERT_TRUE(route.usesEngine());
    auto frame = AVCaptureDevice::devices().front()->nextFrame();
    EXPECT_TRUE(route.featuresInFrame(*frame, 1, false).empty()) << "the shipped library reports no face";
    // The gray plane was built at the frame's 640x480 size, one byte per pixel.
    EXPECT_EQ(route.grayPlaneSize(), 640u * 480u);
}

TEST_F(PXCameraPreviewTests, AfterTearDownNoFrameReachesTheScreen) {
    auto preview = makePreview();
    preview->startCamera();
    auto session = preview->camCaptureManager()->session();
    preview->tearDown();
    // tearDown stops the session.
    EXPECT_FALSE(session->isRunning());
    // A restarted old session and a pushed frame still reach neither the delegate nor the screen,
    // and the preview layer has left its superview.
    session->startRunning();
    session->deliverFrame();
    preview->cameraQueue()->sync([] {});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_recorder->frames, 0);
    EXPECT_EQ(preview->captureVideoPreviewLayer()->superview(), nullptr);
}

TEST_F(PXCameraPreviewTests, PermissionReachesTheMainQueueForEachStatus) {
    struct Case {
        AVAuthorizationStatus status;
        bool answer;
        bool expected;
    };
    // Authorized gives true without asking, and Denied and Restricted give false even when the
    // answer would be yes. Only NotDetermined takes the scripted answer.
    for (const auto& c : std::vector<Case> {{AVAuthorizationStatus::Authorized, false, true},
             {AVAuthorizationStatus::Denied, true, false}, {AVAuthorizationStatus::Restricted, true, false},
             {AVAuthorizationStatus::NotDetermined, true, true},
             {AVAuthorizationStatus::NotDetermined, false, false}}) {
        AVCaptureDevice::setAuthorizationStatus(c.status);
        AVCaptureDevice::setScriptedAccessAnswer(c.answer);
        std::optional<bool> got;
        bool onMain = false;
        PXAuthoriedAccessCamera::checkCameraAuthorization([&](bool allowed) {
            got = allowed;
            onMain = DispatchQueue::isMainThread();
        });
        EXPECT_FALSE(got) << "never at once";
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return got.has_value(); }));
        EXPECT_EQ(*got, c.expected);
        EXPECT_TRUE(onMain);
    }
    // Restores authorization and the scripted answer so later tests find the camera allowed.
    AVCaptureDevice::setAuthorizationStatus(AVAuthorizationStatus::Authorized);
    AVCaptureDevice::setScriptedAccessAnswer(true);
}

} // namespace
