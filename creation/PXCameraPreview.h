#pragma once

#include "creation/AVCamCaptureManager.h"
#include "engine/PXFaceFeature.h"
#include "kit/uikit/UIView.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class AVCaptureVideoPreviewLayer;
class CameraFocusView;
class DispatchQueue;
class DispatchTimer;
class PXCameraPreview;
class UIImage;
class UILabel;

/// The camera screen's side of the preview; held weakly, called on the main queue.
class PXCameraPreviewDelegate {
public:
    virtual ~PXCameraPreviewDelegate() = default;
    /// The still, upright (mirrored, as the preview shows it, from a front camera that faces
    /// the person when `correct` is set); null when the capture failed.
    virtual void cameraPreviewCaptureImage(PXCameraPreview& preview, std::shared_ptr<UIImage> image) = 0;
    /// The faces of one frame (frame pixels, bottom-left origin), the frame's clean aperture and
    /// the device orientation when it was taken.
    virtual void captureFeaturesForVideoBoxOrientation(
        const std::vector<PXFaceFeature>& features, CGRect videoBox, int orientation)
        = 0;
};

/// The live camera view: owns the capture manager, shows the session's picture under the focus
/// mark, searches the newest frame for faces on the serial queue "CameraQueue" (at most every
/// kFaceDetectionInterval seconds, never a picture searched already, never while the preview is
/// out of a window or hidden), focuses or exposes where it is tapped, switches cameras and
/// takes stills. The session is stopped after set-up.
/// When the preview goes it stops the session and drains "CameraQueue" before its frame
/// buffers are freed. Main queue only, apart from the frame and still work named above.
class PXCameraPreview : public UIView, public AVCamCaptureManagerDelegate {
public:
    static constexpr const char* kCameraQueueLabel = "CameraQueue";
    /// Face searches start at least this far apart (kit clock): the mark follows a moving face
    /// at five looks a second while the search costs a fraction of a core.
    static constexpr double kFaceDetectionInterval = 0.2;
    /// A camera that has shown no picture this long after set-up is said to give none.
    static constexpr double kNoPictureDelay = 1.5;
    static constexpr const char* kNoCameraText = "没有找到摄像头\n可以导入照片";
    static constexpr const char* kNoPictureText = "摄像头没有画面";

    /// Sets the preview up; without a camera it stays an empty view (`isCameraReady` false) that
    /// says so. A camera whose picture has not come after kNoPictureDelay says that instead,
    /// until a picture comes.
    static std::shared_ptr<PXCameraPreview> initWithFrame(CGRect frame);
    explicit PXCameraPreview(CGRect frame);
    ~PXCameraPreview() override;

    void startCamera();
    void stopCamera();
    bool isCameraRunning() const;
    bool isCameraReady() const { return m_captureVideoPreviewLayer != nullptr; }
    /// Toggles the cameras; the block runs in any case, the flag flips only on success.
    void switchCamera(std::function<void()> block);
    void takePicture();
    /// Stops the session, lets go of the frame delegate and waits for "CameraQueue" to finish
    /// the frame in hand (also run when the preview goes).
    void tearDown();

    void setDelegate(std::weak_ptr<PXCameraPreviewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<PXCameraPreviewDelegate> delegate() const { return m_delegate.lock(); }
    bool isUsingFrontFacingCamera() const { return m_isUsingFrontFacingCamera; }
    void setIsUsingFrontFacingCamera(bool front) { m_isUsingFrontFacingCamera = front; }
    bool correct() const { return m_correct; }
    void setCorrect(bool correct) { m_correct = correct; }
    const std::shared_ptr<AVCamCaptureManager>& camCaptureManager() const { return m_camCaptureManager; }
    const std::shared_ptr<CameraFocusView>& cameraFocusView() const { return m_cameraFocusView; }
    const std::shared_ptr<AVCaptureVideoPreviewLayer>& captureVideoPreviewLayer() const {
        return m_captureVideoPreviewLayer;
    }
    const std::shared_ptr<DispatchQueue>& cameraQueue() const { return m_cameraQueue; }
    /// The text under the live picture: why there is none (no camera, or no frame from it).
    const std::shared_ptr<UILabel>& noPictureLabel() const { return m_noPictureLabel; }
    /// Face searches run on frames since set-up.
    uint64_t faceDetectionCount() const;

    /// The point of interest of a touch at (x, y) in a preview of size W x H: (y / H, x / W)
    /// with the front camera, (y / H, 1 - x / W) with the back one.
    static CGPoint pointOfInterest(CGPoint touch, CGSize size, bool front);

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void setHidden(bool hidden) override;
    void didMoveToWindow() override;
    void captureManagerStillImageCaptured(
        AVCamCaptureManager& manager, std::shared_ptr<UIImage> image) override;

private:
    class FrameReceiver;
    void setUp();
    void watchForPicture();
    bool isSeen() const;
    void deliverFeatures(const std::vector<PXFaceFeature>& features, CGRect videoBox, int orientation);

    std::shared_ptr<AVCamCaptureManager> m_camCaptureManager;
    std::weak_ptr<PXCameraPreviewDelegate> m_delegate;
    std::atomic<bool> m_isUsingFrontFacingCamera {false};
    std::atomic<bool> m_correct {false};
    std::shared_ptr<CameraFocusView> m_cameraFocusView;
    std::shared_ptr<AVCaptureVideoPreviewLayer> m_captureVideoPreviewLayer;
    std::shared_ptr<DispatchQueue> m_cameraQueue;
    std::shared_ptr<FrameReceiver> m_frameReceiver;
    std::shared_ptr<UILabel> m_noPictureLabel;
    std::shared_ptr<DispatchTimer> m_pictureWatch; // the next look for a picture; ends with the camera
};
