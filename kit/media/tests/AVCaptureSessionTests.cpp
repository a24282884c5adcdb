/*
 * Drives the capture classes against cameras made from a PNG scene under a manual clock: the
 * fixture writes a portrait scene with a red top-left quarter, installs it as a file camera and
 * afterwards resets the shared camera and access state. The tests check which devices appear, that
 * frames lie in the sensor layout and come upright again through the preview layer, still
 * captures, frame delivery and dropping through a delegate that blocks, reading on the clock, the
 * webcam crop, row strides and pixel comparison, access requests and configuration locking. Every
 * wait on another thread is bounded by kPatience.
 */
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/AVCaptureSession.h"
#include "kit/media/AVCaptureVideoPreviewLayer.h"
#include "kit/media/CameraFrameSource.h"
#include "kit/media/V4L2FrameSource.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

// How long a test waits for a callback of another thread before it fails: a hang guard on the
// real clock, not a timing.
constexpr std::chrono::seconds kPatience {30};

// ARGB: alpha in the top byte, then red, green, blue.
constexpr uint32_t kRed = 0xffff0000u;
constexpr uint32_t kBlue = 0xff0000ffu;

// A portrait scene of 480 x 640: red in its top-left quarter, blue elsewhere.
std::filesystem::path writeScene(const std::filesystem::path& path) {
    // 480 wide and 640 tall; the red quarter covers x below 240 and y below 320.
    std::vector<uint32_t> pixels(480 * 640, kBlue);
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x)
            pixels[size_t(y) * 480 + size_t(x)] = kRed;
    auto image = UIImage::imageWithCGImage(CGImage::createWithPixels(std::move(pixels), 480, 640));
    auto png = UIImagePNGRepresentation(*image);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return path;
}

// The picture as the platform would show it, drawn upright at scale 1.
std::shared_ptr<UIImage> upright(const UIImage& image) {
    UIGraphicsBeginImageContextWithOptions(image.size(), true, 1);
    image.drawInRect(CGRectMake(0, 0, image.size().width, image.size().height));
    auto result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

// Loose on purpose: red above 200 and blue below 60 still holds after JPEG coding or scaling
// blends pixels.
bool isReddish(uint32_t argb) {
    return ((argb >> 16) & 0xff) > 200 && (argb & 0xff) < 60;
}

// Holds every frame until released (or the patience runs out), so later frames find it busy.
class BlockingDelegate final : public AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    // Records the sample and wakes waiters, then blocks the delivering thread until release, so
    // deliveries made meanwhile find the delegate busy.
    void captureOutputDidOutputSampleBuffer(
        AVCaptureVideoDataOutput&, const CMSampleBuffer& sample, AVCaptureConnection&) override {
        std::unique_lock lock(mutex);
        last = sample;
        ++received;
        changed.notify_all();
        changed.wait_for(lock, kPatience, [&] { return !holding; });
    }
    void release() {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    // False when fewer than count frames arrived within kPatience.
    bool waitFor(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return received >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool holding {true};
    int received {0};
    CMSampleBuffer last;
};

class AVCaptureSessionTests : public ::testing::Test {
protected:
    // An assertion failing in SetUp ends the test before its body runs.
    void SetUp() override { ASSERT_TRUE(AVCaptureDevice::useFileCamera(writeScene(m_dir / "scene.png"))); }
    // Camera, authorization and scripted-answer state outlive one test: they go back to no
    // cameras, Authorized and a yes, which later tests expect.
    void TearDown() override {
        AVCaptureDevice::removeAllCameras();
        AVCaptureDevice::setAuthorizationStatus(AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setScriptedAccessAnswer(true);
    }
    // Feeds the output from the first device, the back camera of the file camera.
    std::shared_ptr<AVCaptureSession> runningSession(std::shared_ptr<AVCaptureOutput> output) {
        auto session = AVCaptureSession::create();
        auto input = AVCaptureDeviceInput::deviceInputWithDevice(AVCaptureDevice::devices().front());
        EXPECT_TRUE(input);
        session->addInput(*input);
        session->addOutput(output);
        session->startRunning();
        return session;
    }

    // The session's frame timer runs on this clock: frames are read only when a test advances it.
    ScopedManualClock m_clock;
    TempDir m_dir;
};

// A file camera gives back then front and no audio device; options can drop the front. A missing
// file fails, leaves no camera, and an input for a device already handed out fails too.
TEST_F(AVCaptureSessionTests, FileCameraOffersBackThenFrontAndNothingForAMissingPath) {
    auto devices = AVCaptureDevice::devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->position(), AVCaptureDevicePosition::Back);
    EXPECT_EQ(devices[1]->position(), AVCaptureDevicePosition::Front);
    EXPECT_TRUE(AVCaptureDevice::devicesWithMediaType(AVMediaTypeAudio).empty());

    ASSERT_TRUE(AVCaptureDevice::useFileCamera(m_dir / "scene.png", {.back = true, .front = false}));
    EXPECT_EQ(AVCaptureDevice::devices().size(), 1u);

    EXPECT_FALSE(AVCaptureDevice::useFileCamera(m_dir / "missing"));
    EXPECT_TRUE(AVCaptureDevice::devices().empty());
    EXPECT_FALSE(AVCaptureDeviceInput::deviceInputWithDevice(devices[0])) << "a camera that went away";
}

// Both positions of one file camera share a scene; two separate frame sources do not, and a null
// back source leaves only the front.
TEST_F(AVCaptureSessionTests, AFileCamerasBackAndFrontShowOneSceneAndTwoSourcesTwo) {
    auto devices = AVCaptureDevice::devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_TRUE(devices[0]->showsTheSameSceneAs(*devices[1]));

    auto back = FileFrameSource::open(m_dir / "scene.png");
    auto front = FileFrameSource::open(writeScene(m_dir / "other.png"));
    ASSERT_TRUE(back && front);
    AVCaptureDevice::useFrameSources(*back, *front);
    devices = AVCaptureDevice::devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->position(), AVCaptureDevicePosition::Back);
    EXPECT_EQ(devices[1]->position(), AVCaptureDevicePosition::Front);
    EXPECT_FALSE(devices[0]->showsTheSameSceneAs(*devices[1]));
    AVCaptureDevice::useFrameSources(nullptr, *front);
    EXPECT_EQ(AVCaptureDevice::devices().size(), 1u);
}

TEST_F(AVCaptureSessionTests, FramesLieInTheSensorLayoutAndShowTheSceneUprightTurnedRight) {
    auto frame = AVCaptureDevice::devices().front()->nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 640);
    EXPECT_EQ(frame->height(), 480);
    EXPECT_EQ(frame->pixelFormatType(), CVPixelBuffer::kCVPixelFormatType_32BGRA);
    // The scene's top-left (red) lies at the buffer's bottom-left.
    EXPECT_TRUE(isReddish(frame->createBitmap()->pixelAt(10, 470)));
    EXPECT_FALSE(isReddish(frame->createBitmap()->pixelAt(10, 10)));

    // Back to 480 x 640: red only at the top-left, blue at top-right and bottom-left.
    auto shown = upright(*AVCaptureVideoPreviewLayer::uprightImageOfFrame(*frame));
    ASSERT_EQ(shown->size().width, 480);
    ASSERT_EQ(shown->size().height, 640);
    EXPECT_TRUE(isReddish(shown->cgImage()->pixelAt(20, 20)));
    EXPECT_FALSE(isReddish(shown->cgImage()->pixelAt(460, 20)));
    EXPECT_FALSE(isReddish(shown->cgImage()->pixelAt(20, 620)));

    // Made to measure for a view: half the size, and a square one cut from the middle.
    auto half = AVCaptureVideoPreviewLayer::filledImageOfFrame(*frame, {120, 160}, 2);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->size(), (CGSize {120, 160}));
    EXPECT_EQ(half->scale(), 2);
    ASSERT_EQ(half->cgImage()->width(), 240);
    EXPECT_TRUE(isReddish(half->cgImage()->pixelAt(10, 10)));
    EXPECT_TRUE(isReddish(half->cgImage()->pixelAt(115, 155)));
    EXPECT_FALSE(isReddish(half->cgImage()->pixelAt(125, 155)));
    EXPECT_FALSE(isReddish(half->cgImage()->pixelAt(115, 165)));
    // A 480-square view cuts scene rows 80 to 560: red rows 0 to 319 become 0 to 239, so (230,
    // 230) is red and (230, 250), scene row 330, is blue.
    auto square = AVCaptureVideoPreviewLayer::filledImageOfFrame(*frame, {480, 480}, 1);
    ASSERT_TRUE(square);
    EXPECT_TRUE(isReddish(square->cgImage()->pixelAt(10, 10))) << "the scene's rows 80 to 560";
    EXPECT_TRUE(isReddish(square->cgImage()->pixelAt(230, 230)));
    EXPECT_FALSE(isReddish(square->cgImage()->pixelAt(230, 250)));
}

TEST_F(AVCaptureSessionTests, StillIsAJpegTaggedTurnedThatShowsTheSceneUpright) {
    auto still = AVCaptureStillImageOutput::create();
    auto session = runningSession(still);
    std::mutex mutex;
    std::condition_variable done;
    std::optional<CMSampleBuffer> got;
    bool called = false;
    still->captureStillImageAsynchronouslyFromConnection(still->connectionWithMediaType(AVMediaTypeVideo),
        [&](std::optional<CMSampleBuffer> sample, std::optional<Error>) {
            std::lock_guard lock(mutex);
            got = std::move(sample);
            called = true;
            done.notify_all();
        });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, kPatience, [&] { return called; })) << "the still was never answered";
    ASSERT_TRUE(got);
    // The JPEG keeps the sensor layout, 640 wide, and tags it Right; drawn upright it shows the
    // scene again.
    auto data = AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(*got);
    auto image = UIImage::imageWithData(*data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageOrientation(), UIImageOrientation::Right);
    EXPECT_EQ(image->cgImage()->width(), 640);
    auto shown = upright(*image);
    EXPECT_TRUE(isReddish(shown->cgImage()->pixelAt(20, 20)));
    EXPECT_FALSE(isReddish(shown->cgImage()->pixelAt(460, 600)));
}

TEST_F(AVCaptureSessionTests, StillWithoutACameraOrARunningSessionIsAnError) {
    auto still = AVCaptureStillImageOutput::create();
    auto session = AVCaptureSession::create();
    session->addOutput(still);
    // No input, so no frame can be captured; the answer must still come.
    session->startRunning(); // no input
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Error> error;
    bool called = false, hadSample = true;
    still->captureStillImageAsynchronouslyFromConnection(
        nullptr, [&](std::optional<CMSampleBuffer> sample, std::optional<Error> e) {
            std::lock_guard lock(mutex);
            hadSample = sample.has_value();
            error = e;
            called = true;
            done.notify_all();
        });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, kPatience, [&] { return called; })) << "the still was never answered";
    EXPECT_FALSE(hadSample);
    EXPECT_TRUE(error);
    // Stopped here: left running, a tick under way could hold the session past the test's end.
    session->stopRunning();
}

TEST_F(AVCaptureSessionTests, FramesArriveOnTheDelegateQueueAndLateOnesAreDropped) {
    auto output = AVCaptureVideoDataOutput::create();
    auto delegate = std::make_shared<BlockingDelegate>();
    auto queue = DispatchQueue::createSerial("CameraQueue");
    output->setSampleBufferDelegate(delegate, queue);
    auto session = runningSession(output);

    ASSERT_TRUE(session->deliverFrame());
    ASSERT_TRUE(delegate->waitFor(1)) << "no frame reached the delegate";
    // These frames are read but dropped: the one delegate call is still blocked, giving two drops.
    EXPECT_TRUE(session->deliverFrame()); // read, but the delegate is busy
    EXPECT_TRUE(session->deliverFrame());
    EXPECT_EQ(output->droppedFrameCount(), 2u);
    delegate->release();
    // An empty sync drains the serial queue; the count stays 1, so dropped frames were never
    // queued.
    queue->sync([] {});
    EXPECT_EQ(delegate->received, 1);
    EXPECT_EQ(delegate->last.cleanAperture.size.width, 640);

    session->stopRunning();
    EXPECT_FALSE(session->deliverFrame());
}

TEST_F(AVCaptureSessionTests, RunningSessionReadsFramesOnTheClock) {
    auto output = AVCaptureVideoDataOutput::create();
    auto delegate = std::make_shared<BlockingDelegate>();
    // Released up front, so deliveries never block.
    delegate->release();
    auto queue = DispatchQueue::createSerial("CameraQueue");
    output->setSampleBufferDelegate(delegate, queue);
    auto session = runningSession(output);
    // One frame interval is enough for the session's timer to read and deliver a frame.
    m_clock->advance(AVCaptureSession::kFrameInterval);
    ASSERT_TRUE(delegate->waitFor(1)) << "no frame reached the delegate";
    session->stopRunning();
    // The next frame's timer goes with the stop, not when it would have fallen due.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return DispatchQueue::pendingWork().workerTasks == 0; }, 30));
    EXPECT_EQ(DispatchQueue::pendingWork().workerTimers, 0);
}

TEST_F(AVCaptureSessionTests, MissingVideoDeviceLeavesNoCamera) {
    EXPECT_FALSE(AVCaptureDevice::useVideoDevice(m_dir / "video9"));
    EXPECT_TRUE(AVCaptureDevice::devices().empty());
}

TEST_F(AVCaptureSessionTests, WebcamFrameGivesItsMiddlePortraitPartInTheSensorLayout) {
    // 640 x 480 landscape, rows padded to 1924 bytes: red up to x 140, the rest blue. The middle
    // 3 : 4 part starts at x 140, so the upright scene is all blue but its first column.
    const int width = 640, height = 480, stride = 1924;
    std::vector<uint8_t> bgr(size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bgr.data() + size_t(y) * stride + size_t(x) * 3;
            p[x <= 140 ? 2 : 0] = 255;
        }
    auto frame = V4L2FrameSource::sensorFrameFromLandscapeBGR(bgr.data(), width, height, stride);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 640);
    auto shown = upright(*AVCaptureVideoPreviewLayer::uprightImageOfFrame(*frame));
    EXPECT_TRUE(isReddish(shown->cgImage()->pixelAt(0, 300)));
    EXPECT_FALSE(isReddish(shown->cgImage()->pixelAt(2, 300)));
    EXPECT_FALSE(isReddish(shown->cgImage()->pixelAt(479, 300)));
    // 100 bytes a row is below 640 * 3.
    EXPECT_FALSE(V4L2FrameSource::sensorFrameFromLandscapeBGR(bgr.data(), width, height, 100))
        << "rows too short";
}

TEST_F(AVCaptureSessionTests, PixelBufferBitmapHonoursTheRowStride) {
    // Two pixels a row, rows 12 bytes apart: the padding must not shift the second row.
    std::vector<uint8_t> bytes
        = {0, 0, 255, 255, 255, 0, 0, 255, 9, 9, 9, 9, 0, 255, 0, 255, 0, 0, 0, 255, 9, 9, 9, 9};
    CVPixelBuffer buffer(2, 2, 12, bytes);
    auto bitmap = buffer.createBitmap();
    EXPECT_EQ(bitmap->pixelAt(0, 0), 0xffff0000u);
    EXPECT_EQ(bitmap->pixelAt(1, 0), 0xff0000ffu);
    EXPECT_EQ(bitmap->pixelAt(0, 1), 0xff00ff00u);
    EXPECT_EQ(bitmap->pixelAt(1, 1), 0xff000000u);
}

TEST_F(AVCaptureSessionTests, PixelBuffersCompareByPictureAndTurnUpright) {
    // Same four pixels as above with no padding; padded differs only in padding bytes.
    const std::vector<uint8_t> tight = {0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255};
    const std::vector<uint8_t> padded
        = {0, 0, 255, 255, 255, 0, 0, 255, 9, 9, 9, 9, 0, 255, 0, 255, 0, 0, 0, 255, 7, 7, 7, 7};
    auto changed = tight;
    // Byte 12 is the blue byte of row 1's black pixel, so changed is a different picture.
    changed[12] = 1;
    const CVPixelBuffer frame(2, 2, 8, tight);
    struct Case {
        CVPixelBuffer other;
        bool same;
    };
    // Padding is ignored, a changed pixel or other size is not the same, and 3 bytes cannot hold 2
    // x 2 pixels.
    Case cases[] = {{{2, 2, 8, tight}, true}, {{2, 2, 12, padded}, true}, {{2, 2, 8, changed}, false},
        {{1, 2, 4, {0, 0, 255, 255, 0, 255, 0, 255}}, false}, {{2, 2, 8, {0, 0, 255}}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(frame.hasSamePixels(c.other), c.same) << c.other.width() << " x " << c.other.height();
    EXPECT_TRUE(frame.hasSamePixels(frame));

    // A quarter turn clockwise: the buffer's bottom-left pixel becomes the picture's top-left.
    auto upright = frame.createUprightBitmap();
    ASSERT_TRUE(upright);
    // Turned clockwise: green (buffer bottom-left) goes top-left, red top-right, black
    // bottom-left, blue bottom-right.
    EXPECT_EQ(upright->pixelAt(0, 0), 0xff00ff00u);
    EXPECT_EQ(upright->pixelAt(1, 0), 0xffff0000u);
    EXPECT_EQ(upright->pixelAt(0, 1), 0xff000000u);
    EXPECT_EQ(upright->pixelAt(1, 1), 0xff0000ffu);
    EXPECT_FALSE(CVPixelBuffer(2, 2, 8, {0, 0, 255}).createUprightBitmap()) << "too few bytes for its rows";
}

TEST_F(AVCaptureSessionTests, PermissionAskedAnswersFromTheScriptAndBecomesTheStatus) {
    AVCaptureDevice::setAuthorizationStatus(AVAuthorizationStatus::NotDetermined);
    // With status not determined, the request takes the scripted no and records it as Denied.
    AVCaptureDevice::setScriptedAccessAnswer(false);
    std::mutex mutex;
    std::condition_variable done;
    std::optional<bool> answer;
    AVCaptureDevice::requestAccessForMediaType(AVMediaTypeVideo, [&](bool granted) {
        std::lock_guard lock(mutex);
        answer = granted;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, kPatience, [&] { return answer.has_value(); }))
        << "the access request was never answered";
    EXPECT_FALSE(*answer);
    EXPECT_EQ(
        AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo), AVAuthorizationStatus::Denied);
}

TEST_F(AVCaptureSessionTests, DeviceSettingsChangeOnlyWhileLocked) {
    auto device = AVCaptureDevice::devices().front();
    device->setFocusPointOfInterest({0.2, 0.3});
    // A change made before locking is ignored: x stays at 0.5.
    EXPECT_EQ(device->focusPointOfInterest().x, 0.5);
    ASSERT_TRUE(device->lockForConfiguration());
    // A device already locked refuses a second lock.
    EXPECT_FALSE(device->lockForConfiguration());
    device->setFocusPointOfInterest({0.2, 0.3});
    device->unlockForConfiguration();
    // A change made while locked stays after unlocking.
    EXPECT_EQ(device->focusPointOfInterest().x, 0.2);
}

} // namespace
