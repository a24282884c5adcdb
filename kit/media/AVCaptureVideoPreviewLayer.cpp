#include "kit/media/AVCaptureVideoPreviewLayer.h"

#include "kit/coregraphics/CGImage.h"
#include "kit/uikit/UIImage.h"

#include <mutex>

/// What the session's queue and the main queue share about the frames on their way.
struct AVCaptureVideoPreviewLayer::Feed {
    std::atomic<bool> pending {false}; // a picture waits for the main queue
    std::atomic<bool> seen {false}; // in a window and not hidden itself
    std::atomic<uint64_t> shown {0};
    std::mutex mutex;
    std::shared_ptr<const CVPixelBuffer> lastFrame; // the frame of the picture last handed on

    // On the session's queue: whether the frame brings a picture not yet handed on.
    bool takeIfNew(const std::shared_ptr<const CVPixelBuffer>& frame) {
        std::lock_guard lock(mutex);
        if (lastFrame && lastFrame->hasSamePixels(*frame)) return false;
        lastFrame = frame;
        return true;
    }
    void forget() {
        std::lock_guard lock(mutex);
        lastFrame.reset();
    }
};

std::shared_ptr<AVCaptureVideoPreviewLayer> AVCaptureVideoPreviewLayer::layerWithSession(
    std::shared_ptr<AVCaptureSession> session) {
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>(std::move(session));
    layer->watch();
    return layer;
}

AVCaptureVideoPreviewLayer::AVCaptureVideoPreviewLayer(std::shared_ptr<AVCaptureSession> session)
    : m_session(std::move(session))
    , m_feed(std::make_shared<Feed>()) {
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

std::shared_ptr<UIImage> AVCaptureVideoPreviewLayer::uprightImageOfFrame(const CVPixelBuffer& frame) {
    // Turned here, once, so that drawing it is a plain scale rather than a turn per redraw.
    auto bitmap = frame.createUprightBitmap();
    return bitmap ? UIImage::imageWithCGImage(bitmap, 1, UIImageOrientation::Up) : nullptr;
}

uint64_t AVCaptureVideoPreviewLayer::shownFrameCount() const {
    return m_feed->shown;
}

void AVCaptureVideoPreviewLayer::setHidden(bool hidden) {
    UIImageView::setHidden(hidden);
    m_feed->seen = isSeen();
}

void AVCaptureVideoPreviewLayer::didMoveToWindow() {
    UIImageView::didMoveToWindow();
    m_feed->seen = isSeen();
}

bool AVCaptureVideoPreviewLayer::isSeen() const {
    if (!window() || isHidden()) return false;
    for (auto view = superview(); view; view = view->superview())
        if (view->isHidden()) return false;
    return true;
}

void AVCaptureVideoPreviewLayer::watch() {
    if (!m_session) return;
    std::weak_ptr<AVCaptureVideoPreviewLayer> weak
        = std::static_pointer_cast<AVCaptureVideoPreviewLayer>(shared_from_this());
    auto feed = m_feed;
    feed->seen = isSeen();
    m_session->setFrameWatcher([weak, feed](const std::shared_ptr<const CVPixelBuffer>& frame) {
        if (!frame || !feed->seen || feed->pending.exchange(true)) return;
        if (!feed->takeIfNew(frame)) {
            feed->pending = false;
            return;
        }
        auto image = uprightImageOfFrame(*frame);
        ++feed->shown;
        DispatchQueue::main()->async([weak, feed, image] {
            feed->pending = false;
            auto self = weak.lock();
            if (!self) return;
            // Hidden by a superview meanwhile: not shown, so the next frame must not count as seen.
            if (!self->isSeen()) {
                feed->forget();
                return;
            }
            self->setImage(image);
        });
    });
}
