#pragma once

#include "kit/media/AVCaptureSession.h"
#include "kit/uikit/UIImageView.h"

#include <atomic>
#include <memory>

class UIImage;

inline constexpr const char* AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";

/// The live picture of a session: shows its latest frame turned upright, filling the view
/// (cropped to keep its shape). Frames reach it through the session's frame watcher, are turned
/// upright and cut and scaled to the pixels the view was last drawn with there (off the main
/// queue, so that drawing is a plain copy) and are shown on the main queue; a frame that arrives
/// while the last one waits for the main queue is skipped, and so is a frame with the picture
/// already shown or one that nobody can see (the layer out of a window or hidden). Main queue
/// only, except the watcher.
class AVCaptureVideoPreviewLayer : public UIImageView {
public:
    static std::shared_ptr<AVCaptureVideoPreviewLayer> layerWithSession(
        std::shared_ptr<AVCaptureSession> session);
    explicit AVCaptureVideoPreviewLayer(std::shared_ptr<AVCaptureSession> session);
    ~AVCaptureVideoPreviewLayer() override;

    void setVideoGravity(const std::string& gravity);
    /// Shows the frames mirrored left to right (a camera facing the user); main queue.
    void setVideoMirrored(bool mirrored);
    bool isVideoMirrored() const;
    const std::shared_ptr<AVCaptureSession>& session() const { return m_session; }
    /// The frame drawn upright (scale 1, orientation up as a picture of the scene), or its
    /// mirror image.
    static std::shared_ptr<UIImage> uprightImageOfFrame(const CVPixelBuffer& frame, bool mirrored = false);
    /// The frame upright (or its mirror image), filling `size` points (centred, cropped to keep
    /// its shape) at `scale` pixels a point; the whole upright frame when the size is not known yet.
    static std::shared_ptr<UIImage> filledImageOfFrame(
        const CVPixelBuffer& frame, CGSize size, double scale, bool mirrored = false);
    /// Frames turned into pictures and handed to the main queue since creation.
    uint64_t shownFrameCount() const;

    void setHidden(bool hidden) override;
    void didMoveToWindow() override;
    void drawRect(CGRect rect) override;

private:
    struct Feed;
    void watch();
    bool isSeen() const;

    std::shared_ptr<AVCaptureSession> m_session;
    std::shared_ptr<Feed> m_feed;
};
