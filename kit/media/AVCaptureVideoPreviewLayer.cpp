#include "kit/media/AVCaptureVideoPreviewLayer.h"

#include "kit/coregraphics/CGContext.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/uikit/ImageDrawing.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

/// What the session's queue and the main queue share about the frames on their way.
struct AVCaptureVideoPreviewLayer::Feed {
    std::atomic<bool> pending {false}; // a picture waits for the main queue
    std::atomic<bool> seen {false}; // in a window and not hidden itself
    std::atomic<bool> mirrored {false}; // shown as a mirror image (a camera facing the user)
    std::atomic<uint64_t> shown {0};
    std::mutex mutex;
    std::shared_ptr<const CVPixelBuffer> lastFrame; // the frame of the picture last handed on
    CGSize drawnSize {0, 0}; // points, as last drawn
    double drawnScale {0}; // device pixels a point, as last drawn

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
    // A new place makes the next frame's picture anew, even an unchanged one.
    void setDrawn(CGSize size, double scale) {
        std::lock_guard lock(mutex);
        if (drawnSize == size && drawnScale == scale) return;
        drawnSize = size;
        drawnScale = scale;
        lastFrame.reset();
    }
    std::pair<CGSize, double> drawn() {
        std::lock_guard lock(mutex);
        return {drawnSize, drawnScale};
    }
};

namespace {

// Pictures past this many pixels a side are not made to measure; the view draws them scaled.
constexpr double kMaxFilledSide = 4096;

struct Tap {
    int first; // source index
    int weight; // of the next index, 0 to 256
};

// For each of `count` output pixels, the two source pixels it lies between and the weight of the
// second: output pixel i is centred on source position (i + 0.5 - count / 2) / fill + sourceCount / 2.
std::vector<Tap> tapsFor(int count, int sourceCount, double fill) {
    std::vector<Tap> taps(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double at = (i + 0.5 - count / 2.0) / fill + sourceCount / 2.0 - 0.5;
        const double clamped = std::clamp(at, 0.0, double(sourceCount - 1));
        const int first = std::min(int(clamped), std::max(0, sourceCount - 2));
        taps[size_t(i)] = {first, int(std::lround((clamped - first) * 256))};
    }
    return taps;
}

} // namespace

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

std::shared_ptr<UIImage> AVCaptureVideoPreviewLayer::uprightImageOfFrame(
    const CVPixelBuffer& frame, bool mirrored) {
    // Turned here, once, so that drawing it is a plain scale rather than a turn per redraw.
    auto bitmap = frame.createUprightBitmap();
    if (!bitmap) return nullptr;
    return UIImage::imageWithCGImage(
        bitmap, 1, mirrored ? UIImageOrientation::UpMirrored : UIImageOrientation::Up);
}

std::shared_ptr<UIImage> AVCaptureVideoPreviewLayer::filledImageOfFrame(
    const CVPixelBuffer& frame, CGSize size, double scale, bool mirrored) {
    const int width = int(std::lround(size.width * scale)), height = int(std::lround(size.height * scale));
    // The upright picture is the buffer turned a quarter clockwise: upright (x, y) is buffer
    // pixel (y, rows - 1 - x).
    const int uprightWidth = frame.height(), uprightHeight = frame.width();
    if (width <= 0 || height <= 0 || width > kMaxFilledSide || height > kMaxFilledSide || uprightWidth < 2
        || uprightHeight < 2 || frame.bytesPerRow() < frame.width() * 4
        || frame.dataSize() < size_t(frame.bytesPerRow()) * size_t(frame.height()))
        return uprightImageOfFrame(frame, mirrored);
    const double fill = std::max(double(width) / uprightWidth, double(height) / uprightHeight);
    const auto across = tapsFor(width, uprightWidth, fill);
    const auto down = tapsFor(height, uprightHeight, fill);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    frame.lockBaseAddress();
    const uint8_t* base = frame.baseAddress();
    const size_t stride = size_t(frame.bytesPerRow());
    for (int y = 0; y < height; ++y) {
        const Tap& v = down[size_t(y)];
        uint32_t* out = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const Tap& u = across[size_t(x)];
            // Upright (u, v) and its right and lower neighbours, in the buffer.
            const uint8_t* p00 = base + size_t(uprightWidth - 1 - u.first) * stride + size_t(v.first) * 4;
            const uint8_t* p10 = p00 - stride;
            const uint8_t* p01 = p00 + 4;
            const uint8_t* p11 = p10 + 4;
            uint32_t word = 0xff000000u;
            for (int c = 0; c < 3; ++c) {
                const int top = p00[c] * (256 - u.weight) + p10[c] * u.weight;
                const int bottom = p01[c] * (256 - u.weight) + p11[c] * u.weight;
                const int value = (top * (256 - v.weight) + bottom * v.weight + (1 << 15)) >> 16;
                word |= uint32_t(value) << (8 * c);
            }
            out[mirrored ? width - 1 - x : x] = word;
        }
    }
    frame.unlockBaseAddress();
    auto bitmap = CGImage::createWithPixels(std::move(pixels), width, height);
    return bitmap ? UIImage::imageWithCGImage(bitmap, scale, UIImageOrientation::Up) : nullptr;
}

void AVCaptureVideoPreviewLayer::drawRect(CGRect rect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return UIImageView::drawRect(rect);
    // Where the picture lands on the device decides the pixels the next ones are made with.
    const CGAffineTransform ctm = context->getCTM();
    const double scale = context->scale() * std::hypot(ctm.a, ctm.b);
    const CGSize size = bounds().size;
    m_feed->setDrawn(size, scale);
    // A picture made for this place covers the view's pixels one for one from its top-left
    // corner (a view a fraction of a pixel high loses the fraction to the clip), so drawing it
    // is a copy rather than a scale.
    auto picture = image();
    if (picture && picture->scale() == scale && picture->cgImage()
        && picture->cgImage()->width() == std::lround(size.width * scale)
        && picture->cgImage()->height() == std::lround(size.height * scale))
        return ImageDrawing::drawImage(
            *picture, CGRectMake(0, 0, picture->size().width, picture->size().height));
    UIImageView::drawRect(rect);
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

void AVCaptureVideoPreviewLayer::setVideoMirrored(bool mirrored) {
    if (m_feed->mirrored.exchange(mirrored) == mirrored) return;
    // The next frame is drawn anew the other way round, even an unchanged one.
    m_feed->forget();
}

bool AVCaptureVideoPreviewLayer::isVideoMirrored() const {
    return m_feed->mirrored;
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
        const auto [size, scale] = feed->drawn();
        const bool mirrored = feed->mirrored;
        auto image = scale > 0 ? filledImageOfFrame(*frame, size, scale, mirrored)
                               : uprightImageOfFrame(*frame, mirrored);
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
