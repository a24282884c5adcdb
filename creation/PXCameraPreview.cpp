#include "creation/PXCameraPreview.h"

#include "creation/CameraFaceRoute.h"
#include "creation/CameraFocusView.h"
#include "creation/FaceDetector.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/media/AVCaptureVideoPreviewLayer.h"
#include "kit/uikit/UIDevice.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UITouch.h"
#include "ui/Palette.h"

namespace {

bool isFrontInput(const AVCamCaptureManager& manager) {
    auto input = manager.videoInput();
    return input && input->device()->position() == AVCaptureDevicePosition::Front;
}

// A front camera looking at the person shows a selfie view; a file or folder is a scene.
bool isMirroredInput(const AVCamCaptureManager& manager) {
    return isFrontInput(manager) && manager.videoInput()->device()->facesUser();
}

} // namespace

/// Receives the frames on "CameraQueue" and runs the face route; owned by the preview, held
/// weakly by the frame output, and never touches a view.
class PXCameraPreview::FrameReceiver final : public AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    FrameReceiver(std::weak_ptr<PXCameraPreview> preview, std::weak_ptr<AVCamCaptureManager> manager)
        : m_preview(std::move(preview))
        , m_manager(std::move(manager)) { }

    void captureOutputDidOutputSampleBuffer(
        AVCaptureVideoDataOutput&, const CMSampleBuffer& sample, AVCaptureConnection&) override {
        if (!sample.imageBuffer) return;
        const int d = static_cast<int>(UIDevice::currentDevice().orientation());
        // The engine keeps at most one result waiting for the main queue.
        if (m_isFaceDetecting->load()) return;
        if (m_route.usesEngine()) m_isFaceDetecting->store(true);
        auto manager = m_manager.lock();
        const bool front = manager && isFrontInput(*manager);
        auto features = m_route.featuresInFrame(*sample.imageBuffer, d, front);
        DispatchQueue::main()->async(
            [preview = m_preview, detecting = m_isFaceDetecting, features, box = sample.cleanAperture, d] {
                detecting->store(false);
                if (auto self = preview.lock()) self->deliverFeatures(features, box, d);
            });
    }

private:
    std::weak_ptr<PXCameraPreview> m_preview;
    std::weak_ptr<AVCamCaptureManager> m_manager;
    std::shared_ptr<std::atomic<bool>> m_isFaceDetecting {std::make_shared<std::atomic<bool>>(false)};
    CameraFaceRoute m_route;
};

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
    if (!m_camCaptureManager->setupSession()) return;
    m_cameraFocusView = CameraFocusView::initWithFrame(bounds());
    addSubview(m_cameraFocusView);
    setClipsToBounds(true);
    m_captureVideoPreviewLayer = AVCaptureVideoPreviewLayer::layerWithSession(m_camCaptureManager->session());
    m_captureVideoPreviewLayer->setFrame(bounds());
    m_captureVideoPreviewLayer->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    m_captureVideoPreviewLayer->setVideoMirrored(isMirroredInput(*m_camCaptureManager));
    insertSubview(m_captureVideoPreviewLayer, 0);
    m_isUsingFrontFacingCamera = AVCamCaptureManager::isSupportFrontAVCapture();
    m_cameraQueue = DispatchQueue::createSerial(kCameraQueueLabel);
    m_frameReceiver = std::make_shared<FrameReceiver>(weak, m_camCaptureManager);
    m_camCaptureManager->videoOutput()->setSampleBufferDelegate(m_frameReceiver, m_cameraQueue);
}

void PXCameraPreview::tearDown() {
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
    if (m_camCaptureManager && m_camCaptureManager->session()) m_camCaptureManager->session()->startRunning();
}

void PXCameraPreview::stopCamera() {
    if (m_camCaptureManager && m_camCaptureManager->session()) m_camCaptureManager->session()->stopRunning();
}

bool PXCameraPreview::isCameraRunning() const {
    return m_camCaptureManager && m_camCaptureManager->session()
        && m_camCaptureManager->session()->isRunning();
}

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
    DispatchQueue::main()->async([weak, image] {
        auto self = weak.lock();
        if (!self) return;
        if (auto client = self->delegate()) client->cameraPreviewCaptureImage(*self, image);
    });
}

void PXCameraPreview::deliverFeatures(
    const std::vector<PXFaceFeature>& features, CGRect videoBox, int orientation) {
    if (auto client = delegate())
        client->captureFeaturesForVideoBoxOrientation(features, videoBox, orientation);
}
