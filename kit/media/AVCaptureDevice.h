#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/Result.h"
#include "kit/media/CameraFrameSource.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class AVCaptureDevicePosition : int { Unspecified = 0, Back = 1, Front = 2 };
enum class AVCaptureFocusMode : int { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class AVCaptureExposureMode : int { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2 };
enum class AVCaptureFlashMode : int { Off = 0, On = 1, Auto = 2 };
enum class AVCaptureTorchMode : int { Off = 0, On = 1, Auto = 2 };
enum class AVAuthorizationStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

inline constexpr const char* AVMediaTypeVideo = "vide";
inline constexpr const char* AVMediaTypeAudio = "soun";
inline constexpr const char* AVCaptureDeviceWasConnectedNotification
    = "AVCaptureDeviceWasConnectedNotification";
inline constexpr const char* AVCaptureDeviceWasDisconnectedNotification
    = "AVCaptureDeviceWasDisconnectedNotification";

/// Which cameras the file backend offers.
struct FileCameraOptions {
    bool back {true};
    bool front {true};
    /// The front camera plays a webcam that faces the user (its pictures are shown mirrored).
    bool frontFacesUser {false};
};

/// One camera. This machine's cameras are a video device (a webcam facing the user) or a file
/// backend (an image file or a folder of them played as frames) that offers a back and a front
/// camera showing the same scene; with neither there is no camera. Frames come from the device's source in
/// the phone's sensor layout. Focus, exposure, flash and torch settings are kept (the sources have nothing to
/// adjust) and change only between lockForConfiguration and unlockForConfiguration. Any queue.
class AVCaptureDevice {
public:
    /// Every camera, back first; devices stay the same objects until the cameras are set again.
    static std::vector<std::shared_ptr<AVCaptureDevice>> devices();
    /// The cameras for AVMediaTypeVideo; none for any other type.
    static std::vector<std::shared_ptr<AVCaptureDevice>> devicesWithMediaType(const std::string& mediaType);
    /// Makes the cameras play the image file or folder; fails (and leaves no camera) when it
    /// holds no readable image. Posts the disconnection of the old cameras and the connection of
    /// the new ones on the default notification centre.
    static Result<void> useFileCamera(const std::filesystem::path& path, FileCameraOptions options = {});
    /// Makes the cameras show the frames of the source (a scene made in code: tests and
    /// benchmarks); a null source leaves no camera.
    static void useFrameSource(std::shared_ptr<CameraFrameSource> source, FileCameraOptions options = {});
    /// A back and a front camera that show two scenes made in code, as a phone's two cameras
    /// do; a null source leaves that camera out.
    static void useFrameSources(
        std::shared_ptr<CameraFrameSource> back, std::shared_ptr<CameraFrameSource> front);
    /// Makes a video device (a webcam, through libv4l2) the one camera, facing the user; fails
    /// (and leaves no camera) when it cannot be opened.
    static Result<void> useVideoDevice(const std::filesystem::path& device);
    /// No camera at all.
    static void removeAllCameras();

    /// The camera permission of this process: Authorized unless a setting or a test says
    /// otherwise.
    static AVAuthorizationStatus authorizationStatusForMediaType(const std::string& mediaType);
    static void setAuthorizationStatus(AVAuthorizationStatus status);
    /// Asks the user; the answer (the scripted one, yes by default) arrives on a global queue
    /// and becomes the status.
    static void requestAccessForMediaType(
        const std::string& mediaType, std::function<void(bool granted)> handler);
    static void setScriptedAccessAnswer(bool granted);

    const std::string& uniqueID() const { return m_uniqueID; }
    const std::string& localizedName() const { return m_name; }
    AVCaptureDevicePosition position() const { return m_position; }
    /// A live camera looking at the person (a webcam): shown mirrored, as a selfie view is. An
    /// image file or folder is a scene, never mirrored.
    bool facesUser() const { return m_facesUser; }
    bool hasMediaType(const std::string& mediaType) const { return mediaType == AVMediaTypeVideo; }
    /// Whether the two cameras show the same scene: a file backend's back and front are one.
    bool showsTheSameSceneAs(const AVCaptureDevice& other) const { return m_source == other.m_source; }
    bool isConnected() const;

    bool lockForConfiguration();
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    bool hasFlash() const { return true; }
    bool hasTorch() const { return false; }
    bool isFlashModeSupported(AVCaptureFlashMode mode) const;
    bool isTorchModeSupported(AVCaptureTorchMode) const { return false; }
    AVCaptureFlashMode flashMode() const;
    void setFlashMode(AVCaptureFlashMode mode);
    AVCaptureTorchMode torchMode() const;
    void setTorchMode(AVCaptureTorchMode mode);
    bool isFocusModeSupported(AVCaptureFocusMode) const { return true; }
    bool isFocusPointOfInterestSupported() const { return m_position == AVCaptureDevicePosition::Back; }
    AVCaptureFocusMode focusMode() const;
    void setFocusMode(AVCaptureFocusMode mode);
    CGPoint focusPointOfInterest() const;
    void setFocusPointOfInterest(CGPoint point);
    bool isExposureModeSupported(AVCaptureExposureMode) const { return true; }
    bool isExposurePointOfInterestSupported() const { return true; }
    AVCaptureExposureMode exposureMode() const;
    void setExposureMode(AVCaptureExposureMode mode);
    CGPoint exposurePointOfInterest() const;
    void setExposurePointOfInterest(CGPoint point);

    /// The next frame of the camera; null when it has none.
    std::shared_ptr<const CVPixelBuffer> nextFrame() const;

    AVCaptureDevice(std::string uniqueID, std::string name, AVCaptureDevicePosition position,
        std::shared_ptr<CameraFrameSource> source, bool facesUser = false);

private:
    const std::string m_uniqueID;
    const std::string m_name;
    const AVCaptureDevicePosition m_position;
    const bool m_facesUser;
    const std::shared_ptr<CameraFrameSource> m_source;
    mutable std::mutex m_mutex;
    bool m_locked {false};
    AVCaptureFlashMode m_flashMode {AVCaptureFlashMode::Off};
    AVCaptureTorchMode m_torchMode {AVCaptureTorchMode::Off};
    AVCaptureFocusMode m_focusMode {AVCaptureFocusMode::ContinuousAutoFocus};
    AVCaptureExposureMode m_exposureMode {AVCaptureExposureMode::ContinuousAutoExposure};
    CGPoint m_focusPoint {0.5, 0.5};
    CGPoint m_exposurePoint {0.5, 0.5};
};
