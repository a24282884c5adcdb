#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/Result.h"
#include "kit/media/AVCaptureSession.h"

#include <atomic>
#include <memory>
#include <vector>

class AVCamCaptureManager;
class UIImage;

/// The capture manager's client; every operation is optional. Held weakly; called on the
/// queue where the event happens (the still's on the capture queue).
class AVCamCaptureManagerDelegate {
public:
    virtual ~AVCamCaptureManagerDelegate() = default;
    virtual void captureManagerDidFailWithError(AVCamCaptureManager&, const Error&) { }
    /// image is null when the capture failed.
    virtual void captureManagerStillImageCaptured(AVCamCaptureManager&, std::shared_ptr<UIImage> image) { }
    virtual void captureManagerDeviceConfigurationChanged(AVCamCaptureManager&) { }
};

/// Owns the capture session with its camera input, a JPEG still output and a frame output;
/// switches cameras, takes stills in the device's orientation and sets focus and exposure
/// points. Device arrival and removal are watched for the manager's life. Main queue, except
/// the still's completion.
class AVCamCaptureManager : public std::enable_shared_from_this<AVCamCaptureManager> {
public:
    static std::shared_ptr<AVCamCaptureManager> create();
    ~AVCamCaptureManager();

    /// Builds the session, its input (the front camera, else the back one) and outputs; false
    /// when no camera gives an input, leaving no session.
    bool setupSession();
    void captureStillImage();
    /// Switches between the two cameras; false with fewer than two or when the new input fails.
    bool toggleCamera();
    /// point: 0 to 1 on both axes, the camera's point-of-interest space.
    void continuousFocusAtPoint(CGPoint point);
    void continuousExposureAtPoint(CGPoint point);

    std::shared_ptr<AVCaptureDevice> cameraWithPosition(AVCaptureDevicePosition position) const;
    std::shared_ptr<AVCaptureDevice> frontFacingCamera() const {
        return cameraWithPosition(AVCaptureDevicePosition::Front);
    }
    std::shared_ptr<AVCaptureDevice> backFacingCamera() const {
        return cameraWithPosition(AVCaptureDevicePosition::Back);
    }
    static size_t cameraCount();
    /// Whether a front and a back camera show different scenes, so that switching shows another.
    static bool hasAnotherCamera();
    static bool isSupportFrontAVCapture();
    static bool isSupportBackAVCapture();

    void setDelegate(std::weak_ptr<AVCamCaptureManagerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    std::shared_ptr<AVCamCaptureManagerDelegate> delegate() const { return m_delegate.lock(); }
    const std::shared_ptr<AVCaptureSession>& session() const { return m_session; }
    std::shared_ptr<AVCaptureDeviceInput> videoInput() const;
    const std::shared_ptr<AVCaptureVideoDataOutput>& videoOutput() const { return m_videoOutput; }
    const std::shared_ptr<AVCaptureStillImageOutput>& stillImageOutput() const { return m_stillImageOutput; }
    AVCaptureVideoOrientation orientation() const { return m_orientation; }

private:
    AVCamCaptureManager() = default;
    void observe();
    void deviceConnected(const AVCaptureDevice* device);
    void deviceDisconnected(const AVCaptureDevice* device);
    void prepareBackCamera();
    void reportError(const Error& error);
    void tellConfigurationChanged();

    std::shared_ptr<AVCaptureSession> m_session;
    std::atomic<AVCaptureVideoOrientation> m_orientation {AVCaptureVideoOrientation::Portrait};
    mutable std::mutex m_inputMutex; // videoInput: swapped on the main queue, read by stills
    std::shared_ptr<AVCaptureDeviceInput> m_videoInput;
    std::shared_ptr<AVCaptureStillImageOutput> m_stillImageOutput;
    std::shared_ptr<AVCaptureVideoDataOutput> m_videoOutput;
    std::vector<NSNotificationCenter::ObserverId> m_observers;
    std::weak_ptr<AVCamCaptureManagerDelegate> m_delegate;
};
