/*
 * Shows the live camera in a view and passes faces and stills to its delegate. setUp builds the
 * capture manager, a preview layer, a focus view and a label; if the session cannot be set up,
 * only the no-camera label is shown. Frames go to FrameReceiver on a serial camera queue, which
 * posts face results to the main queue for deliverFeatures. Stills arrive in
 * captureManagerStillImageCaptured and are posted to the main queue the same way. The view keeps
 * the receiver told whether it can be seen, and tearDown, run by the destructor, stops the session
 * and drains the camera queue before dropping the receiver.
 */
#include "creation/PXCameraPreview.h"

#include "creation/CameraFaceRoute.h"
#include "creation/CameraFocusView.h"
#include "creation/FaceDetector.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/media/AVCaptureVideoPreviewLayer.h"
#include "kit/uikit/UIDevice.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UITouch.h"
#include "ui/Palette.h"

#include <optional>

namespace {

// The input is front-facing only when a video input exists and its device reports the front
// position.
bool isFrontInput(const AVCamCaptureManager& manager) {
    auto input = manager.videoInput();
    return input && input->device()->position() == AVCaptureDevicePosition::Front;
}

// A front camera looking at the person shows a selfie view; a file or folder is a scene.
bool isMirroredInput(const AVCamCaptureManager& manager) {
    return isFrontInput(manager) && manager.videoInput()->device()->facesUser();
}

} // namespace

/// Receives the frames on "CameraQueue" and searches the newest of them for faces there, at
/// most once every kFaceDetectionInterval seconds: never a picture searched already in the same
/// device orientation and camera (its result is handed on again when asked), never while the
/// preview is out of sight, and not while the last result still waits for the main queue.
/// Owned by the preview, held weakly by the frame output; never touches a view.
class PXCameraPreview::FrameReceiver final : public AVCaptureVideoDataOutputSampleBufferDelegate,
                                             public std::enable_shared_from_this<FrameReceiver> {
public:
    // The preview and the manager are held weakly, so neither is kept alive by the frame output.
    FrameReceiver(std::weak_ptr<PXCameraPreview> preview, std::weak_ptr<AVCamCaptureManager> manager,
        std::shared_ptr<DispatchQueue> queue)
        : m_preview(std::move(preview))
        , m_manager(std::move(manager))
        , m_queue(std::move(queue)) { }

    // Each frame with an image buffer replaces the newest. A search is scheduled only while the
    // preview is seen.
    void captureOutputDidOutputSampleBuffer(
        AVCaptureVideoDataOutput&, const CMSampleBuffer& sample, AVCaptureConnection&) override {
        if (!sample.imageBuffer) return;
        m_newest = sample;
        if (m_seen) scheduleSearch();
    }

    // Any queue.
    void setSeen(bool seen) {
        // exchange returns the old value, so only the change from unseen to seen asks for the last
        // result again, even for an unchanged picture.
        if (seen && !m_seen.exchange(true)) m_resend = true;
        if (!seen) m_seen = false;
    }
    void resendResult() { m_resend = true; }
    uint64_t searchCount() const { return m_searches; }

private:
    struct Searched {
        std::shared_ptr<const CVPixelBuffer> frame;
        int deviceOrientation {0};
        bool front {false};
        std::vector<PXFaceFeature> features;
    };

    // With an interval of, say, 0.5, a last search at 10.0 and a frame at 10.2 wait 0.3. The first
    // frame searches at once. A timer already pending takes no second one, and later frames only
    // replace m_newest, so the timer searches the newest frame.
    void scheduleSearch() {
        if (m_scheduled) return;
        const double wait
            = m_lastSearch ? *m_lastSearch + kFaceDetectionInterval - Clock::current().now() : 0;
        if (wait <= 0) return search();
        m_scheduled = true;
        std::weak_ptr<FrameReceiver> weak = weak_from_this();
        // The timer holds the receiver weakly, so it does nothing once the receiver is freed. The
        // flag is cleared first, so the next frame can schedule again.
        m_queue->after(wait, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->m_scheduled = false;
            self->search();
        });
    }

    void search() {
        const auto& frame = m_newest.imageBuffer;
        // The engine keeps at most one result waiting for the main queue.
        if (!m_seen || !frame || m_isFaceDetecting->load()) return;
        const int d = static_cast<int>(UIDevice::currentDevice().orientation());
        auto manager = m_manager.lock();
        const bool front = manager && isFrontInput(*manager);
        // A frame with the same pixels, orientation and camera skips the engine. Its old result is
        // sent again only if one was asked for.
        if (m_searched.frame && m_searched.deviceOrientation == d && m_searched.front == front
            && m_searched.frame->hasSamePixels(*frame)) {
            if (m_resend.exchange(false)) deliver(m_searched.features, d);
            return;
        }
        m_resend = false;
        // The time is stamped only when the engine runs, so skipped duplicates do not push the
        // next search back.
        m_lastSearch = Clock::current().now();
        ++m_searches;
        m_searched = {frame, d, front, m_route.featuresInFrame(*frame, d, front)};
        deliver(m_searched.features, d);
    }

    void deliver(const std::vector<PXFaceFeature>& features, int d) {
        // The flag is set before posting and cleared on the main queue, so search refuses to run
        // while a result is still on its way.
        m_isFaceDetecting->store(true);
        DispatchQueue::main()->async(
            [preview = m_preview, detecting = m_isFaceDetecting, features, box = m_newest.cleanAperture, d] {
                detecting->store(false);
                if (auto self = preview.lock()) self->deliverFeatures(features, box, d);
            });
    }

    std::weak_ptr<PXCameraPreview> m_preview;
    std::weak_ptr<AVCamCaptureManager> m_manager;
    std::shared_ptr<DispatchQueue> m_queue;
    // The flag is shared so the posted block can clear it even after the receiver is gone.
    std::shared_ptr<std::atomic<bool>> m_isFaceDetecting {std::make_shared<std::atomic<bool>>(false)};
    std::atomic<bool> m_seen {false};
    std::atomic<bool> m_resend {false};
    std::atomic<uint64_t> m_searches {0};
    CameraFaceRoute m_route;
    // "CameraQueue" only.
    CMSampleBuffer m_newest;
    bool m_scheduled {false};
    std::optional<double> m_lastSearch;
    Searched m_searched;
};

// setUp gives weak references to this view, which need its shared pointer, so it runs after
// construction.
std::shared_ptr<PXCameraPreview> PXCameraPreview::initWithFrame(CGRect frame) {
    auto preview = std::make_shared<PXCameraPreview>(frame);
    preview->setUp();
    return preview;
}

PXCameraPreview::PXCameraPreview(CGRect frame)
    : UIView(frame) {
    setBackgroundColor(Palette::ink());
}

PXCameraPreview::~PXCameraPreview() {
    tearDown();
}

void PXCameraPreview::setUp() {
    m_camCaptureManager = AVCamCaptureManager::create();
    std::weak_ptr<PXCameraPreview> weak = sharedFrom(this);
    m_camCaptureManager->setDelegate(weak);
    m_noPictureLabel = UILabel::create(bounds());
    m_noPictureLabel->setTextAlignment(UITextAlignment::Center);
    m_noPictureLabel->setNumberOfLines(0);
    m_noPictureLabel->setFont(UIFont::systemFontOfSize(15));
    m_noPictureLabel->setTextColor(Palette::cloud());
    m_noPictureLabel->setBackgroundColor(UIColor::clearColor());
    // If setup fails, only the no-camera label is shown. No receiver is made, so visibility,
    // counts and restarts find nothing to act on.
    if (!m_camCaptureManager->setupSession()) {
        m_noPictureLabel->setText(kNoCameraText);
        addSubview(m_noPictureLabel);
        return;
    }
    m_noPictureLabel->setText(kNoPictureText);
    m_noPictureLabel->setHidden(true);
    // After kNoPictureDelay, the label is shown if the layer has still shown no frame.
    m_pictureWatch = DispatchQueue::main()->after(kNoPictureDelay, [weak] {
        if (auto self = weak.lock()) self->watchForPicture();
    });
    m_cameraFocusView = CameraFocusView::initWithFrame(bounds());
    addSubview(m_cameraFocusView);
    setClipsToBounds(true);
    m_captureVideoPreviewLayer = AVCaptureVideoPreviewLayer::layerWithSession(m_camCaptureManager->session());
    m_captureVideoPreviewLayer->setFrame(bounds());
    m_captureVideoPreviewLayer->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    m_captureVideoPreviewLayer->setVideoMirrored(isMirroredInput(*m_camCaptureManager));
    // Index 0 puts the video below the focus view and the label.
    insertSubview(m_captureVideoPreviewLayer, 0);
    addSubview(m_noPictureLabel);
    // The flag starts as whether front capture is supported and flips on each successful switch.
    // Touches use it to choose exposure or focus.
    m_isUsingFrontFacingCamera = AVCamCaptureManager::isSupportFrontAVCapture();
    m_cameraQueue = DispatchQueue::createSerial(kCameraQueueLabel);
    m_frameReceiver = std::make_shared<FrameReceiver>(weak, m_camCaptureManager, m_cameraQueue);
    // The receiver is told the visibility before any frame arrives, so it does not search while
    // hidden. The frame delegate is set last, once the receiver is complete.
    m_frameReceiver->setSeen(isSeen());
    m_camCaptureManager->videoOutput()->setSampleBufferDelegate(m_frameReceiver, m_cameraQueue);
}

void PXCameraPreview::watchForPicture() {
    // Said while no picture has come; gone once one does.
    const bool none = !m_captureVideoPreviewLayer || m_captureVideoPreviewLayer->shownFrameCount() == 0;
    m_noPictureLabel->setHidden(!none);
    if (!none) return;
    std::weak_ptr<PXCameraPreview> weak = sharedFrom(this);
    // The check repeats at a third of the first delay until a frame shows, then stops.
    m_pictureWatch = DispatchQueue::main()->after(kNoPictureDelay / 3, [weak] {
        if (auto self = weak.lock()) self->watchForPicture();
    });
}

// The order matters: stop the session, detach both delegates so no new still or frame reaches this
// view, then drain the camera queue and drop the receiver. The drain is skipped on the camera
// queue itself, where a sync would deadlock.
void PXCameraPreview::tearDown() {
    if (m_pictureWatch) m_pictureWatch->cancel();
    if (m_captureVideoPreviewLayer) m_captureVideoPreviewLayer->removeFromSuperview();
    if (!m_camCaptureManager) return;
    if (auto session = m_camCaptureManager->session()) session->stopRunning();
    m_camCaptureManager->setDelegate({});
    if (auto output = m_camCaptureManager->videoOutput()) output->setSampleBufferDelegate({}, nullptr);
    // The frame in hand still reads the receiver's plane: let it finish before freeing it.
    if (m_cameraQueue && !m_cameraQueue->isCurrent()) m_cameraQueue->sync([] {});
    m_frameReceiver.reset();
}

void PXCameraPreview::startCamera() {
    // The screen clears its face mark as the camera starts: an unchanged picture tells it again.
    if (m_frameReceiver) m_frameReceiver->resendResult();
    if (m_camCaptureManager && m_camCaptureManager->session()) m_camCaptureManager->session()->startRunning();
}

void PXCameraPreview::stopCamera() {
    if (m_camCaptureManager && m_camCaptureManager->session()) m_camCaptureManager->session()->stopRunning();
}

bool PXCameraPreview::isCameraRunning() const {
    return m_camCaptureManager && m_camCaptureManager->session()
        && m_camCaptureManager->session()->isRunning();
}

// This is the number of engine searches, not of frames. It is zero without a camera.
uint64_t PXCameraPreview::faceDetectionCount() const {
    return m_frameReceiver ? m_frameReceiver->searchCount() : 0;
}

// Hiding or showing the preview tells the receiver, which stops or resumes searching.
void PXCameraPreview::setHidden(bool hidden) {
    UIView::setHidden(hidden);
    if (m_frameReceiver) m_frameReceiver->setSeen(isSeen());
}

void PXCameraPreview::didMoveToWindow() {
    UIView::didMoveToWindow();
    if (m_frameReceiver) m_frameReceiver->setSeen(isSeen());
}

// The preview counts as seen only in a window with no hidden view from itself up to the root.
bool PXCameraPreview::isSeen() const {
    if (!window() || isHidden()) return false;
    for (auto view = superview(); view; view = view->superview())
        if (view->isHidden()) return false;
    return true;
}

// The block runs even if the switch fails, and it runs before the front flag flips, so inside it
// the flag still names the old camera. The mirroring is updated first.
void PXCameraPreview::switchCamera(std::function<void()> block) {
    const bool switched = m_camCaptureManager && m_camCaptureManager->toggleCamera();
    if (switched && m_captureVideoPreviewLayer)
        m_captureVideoPreviewLayer->setVideoMirrored(isMirroredInput(*m_camCaptureManager));
    if (block) block();
    if (switched) m_isUsingFrontFacingCamera = !m_isUsingFrontFacingCamera;
}

void PXCameraPreview::takePicture() {
    if (m_camCaptureManager) m_camCaptureManager->captureStillImage();
}

CGPoint PXCameraPreview::pointOfInterest(CGPoint touch, CGSize size, bool front) {
    if (size.width <= 0 || size.height <= 0) return {0.5, 0.5};
    const double x = touch.y / size.height;
    return front ? CGPoint {x, touch.x / size.width} : CGPoint {x, 1 - touch.x / size.width};
}

// Only the first touch counts: the front camera sets exposure there, the back camera focus.
void PXCameraPreview::touchesBegan(const UITouchSet& touches, UIEvent*) {
    if (touches.empty() || !m_camCaptureManager) return;
    const CGPoint point
        = pointOfInterest(touches.front()->locationInView(this), frame().size, m_isUsingFrontFacingCamera);
    if (m_isUsingFrontFacingCamera)
        m_camCaptureManager->continuousExposureAtPoint(point);
    else
        m_camCaptureManager->continuousFocusAtPoint(point);
}

void PXCameraPreview::captureManagerStillImageCaptured(
    AVCamCaptureManager& manager, std::shared_ptr<UIImage> image) {
    // On the capture queue: turn the still here, then hand it to the screen on the main queue.
    // It is mirrored exactly when the preview is, so it shows what the person saw.
    if (image && m_correct && isMirroredInput(manager))
        image = std::make_shared<UIImage>(image->cgImage(), image->scale(), UIImageOrientation::LeftMirrored);
    if (image) image = UIImageCorrect::correct(*image);
    std::weak_ptr<PXCameraPreview> weak = sharedFrom(this);
    // The preview is held weakly, so one freed before the main queue runs gets nothing. A null
    // still is still handed on.
    DispatchQueue::main()->async([weak, image] {
        auto self = weak.lock();
        if (!self) return;
        if (auto client = self->delegate()) client->cameraPreviewCaptureImage(*self, image);
    });
}

// Runs on the main queue. The orientation is the device orientation of the search, and the box is
// the clean aperture of the newest frame.
void PXCameraPreview::deliverFeatures(
    const std::vector<PXFaceFeature>& features, CGRect videoBox, int orientation) {
    if (auto client = delegate())
        client->captureFeaturesForVideoBoxOrientation(features, videoBox, orientation);
}
