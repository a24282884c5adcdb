#pragma once

#include "kit/media/AVCaptureSession.h"
#include "kit/uikit/UIImageView.h"

#include <atomic>
#include <memory>

class UIImage;

inline constexpr const char* AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";

/// The live picture of a session: shows its latest frame turned upright, filling the view
/// (cropped to keep its shape). Frames reach it through the session's frame watcher and are
/// shown on the main queue; a frame that arrives while the last one waits for the main queue
/// is skipped. Main queue only, except the watcher.
class AVCaptureVideoPreviewLayer : public UIImageView {
public:
    static std::shared_ptr<AVCaptureVideoPreviewLayer> layerWithSession(
        std::shared_ptr<AVCaptureSession> session);
    explicit AVCaptureVideoPreviewLayer(std::shared_ptr<AVCaptureSession> session);
    ~AVCaptureVideoPreviewLayer() override;

    void setVideoGravity(const std::string& gravity);
    /// Shows the frames mirrored left to right (a camera facing the user); main queue.
    void setVideoMirrored(bool mirrored) { m_mirrored = mirrored; }
    bool isVideoMirrored() const { return m_mirrored; }
    const std::shared_ptr<AVCaptureSession>& session() const { return m_session; }
    /// The frame drawn upright (scale 1, orientation up as a picture of the scene), or its
    /// mirror image.
    static std::shared_ptr<UIImage> uprightImageOfFrame(const CVPixelBuffer& frame, bool mirrored = false);

private:
    void watch();

    std::shared_ptr<AVCaptureSession> m_session;
    std::shared_ptr<std::atomic<bool>> m_pending {std::make_shared<std::atomic<bool>>(false)};
    bool m_mirrored {false};
};
