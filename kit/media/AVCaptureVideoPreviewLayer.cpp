#include "kit/media/AVCaptureVideoPreviewLayer.h"

#include "kit/coregraphics/CGImage.h"
#include "kit/uikit/UIImage.h"

std::shared_ptr<AVCaptureVideoPreviewLayer> AVCaptureVideoPreviewLayer::layerWithSession(
    std::shared_ptr<AVCaptureSession> session) {
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>(std::move(session));
    layer->watch();
    return layer;
}

AVCaptureVideoPreviewLayer::AVCaptureVideoPreviewLayer(std::shared_ptr<AVCaptureSession> session)
    : m_session(std::move(session)) {
    setContentMode(UIViewContentMode::ScaleAspectFill);
    setClipsToBounds(true);
    setBackgroundColor(UIColor::blackColor());
}

AVCaptureVideoPreviewLayer::~AVCaptureVideoPreviewLayer() {
    if (m_session) m_session->setFrameWatcher(nullptr);
}

void AVCaptureVideoPreviewLayer::setVideoGravity(const std::string& gravity) {
    setContentMode(gravity == AVLayerVideoGravityResizeAspectFill ? UIViewContentMode::ScaleAspectFill
                                                                  : UIViewContentMode::ScaleAspectFit);
}

std::shared_ptr<UIImage> AVCaptureVideoPreviewLayer::uprightImageOfFrame(
    const CVPixelBuffer& frame, bool mirrored) {
    auto bitmap = frame.createBitmap();
    if (!bitmap) return nullptr;
    return UIImage::imageWithCGImage(
        bitmap, 1, mirrored ? UIImageOrientation::LeftMirrored : UIImageOrientation::Right);
}

void AVCaptureVideoPreviewLayer::watch() {
    if (!m_session) return;
    std::weak_ptr<AVCaptureVideoPreviewLayer> weak
        = std::static_pointer_cast<AVCaptureVideoPreviewLayer>(shared_from_this());
    auto pending = m_pending;
    m_session->setFrameWatcher([weak, pending](const std::shared_ptr<const CVPixelBuffer>& frame) {
        if (pending->exchange(true)) return;
        DispatchQueue::main()->async([weak, pending, frame] {
            pending->store(false);
            if (auto self = weak.lock()) self->setImage(uprightImageOfFrame(*frame, self->m_mirrored));
        });
    });
}
