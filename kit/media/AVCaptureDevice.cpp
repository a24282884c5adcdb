/*
 * Keeps a process-wide list of capture devices and a camera authorization state, and gives each
 * device lockable settings and a frame feed from its source. The use methods build fresh devices
 * from a file, scene or video-device frame source and swap them in through replaceCameras.
 * replaceCameras posts a disconnect notification for each old device, then a connect notification
 * for each new one. Authorization is held in two atomics: requestAccessForMediaType answers
 * asynchronously with the scripted answer and records it as the status. Setters take effect only
 * between lockForConfiguration and unlockForConfiguration.
 */
#include "kit/media/AVCaptureDevice.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/media/V4L2FrameSource.h"

#include <algorithm>
#include <atomic>

namespace {

// The device list is guarded by its mutex and kept in a function-local static, so it is built on
// first use.
struct Cameras {
    std::mutex mutex;
    std::vector<std::shared_ptr<AVCaptureDevice>> devices;
};

Cameras& cameras() {
    static Cameras state;
    return state;
}

// Starts as Authorized, so code that never sets a status sees access allowed.
std::atomic<AVAuthorizationStatus> s_status {AVAuthorizationStatus::Authorized};
// The answer the next access request gives. It stays true unless setScriptedAccessAnswer changes
// it.
std::atomic<bool> s_accessAnswer {true};

void replaceCameras(std::vector<std::shared_ptr<AVCaptureDevice>> next) {
    std::vector<std::shared_ptr<AVCaptureDevice>> old;
    {
        std::lock_guard lock(cameras().mutex);
        // next is copied rather than moved because the connect notifications still need it after
        // the lock is released.
        old = std::exchange(cameras().devices, next);
    }
    // Notifications go out after the lock is dropped, so an observer may call devices() or
    // isConnected() without re-locking a held mutex. Disconnects come first, so old devices leave
    // before new ones arrive.
    auto& center = NSNotificationCenter::defaultCenter();
    for (const auto& device : old)
        center.postNotificationName(AVCaptureDeviceWasDisconnectedNotification, device.get());
    for (const auto& device : next)
        center.postNotificationName(AVCaptureDeviceWasConnectedNotification, device.get());
}

} // namespace

AVCaptureDevice::AVCaptureDevice(std::string uniqueID, std::string name, AVCaptureDevicePosition position,
    std::shared_ptr<CameraFrameSource> source, bool facesUser)
    : m_uniqueID(std::move(uniqueID))
    , m_name(std::move(name))
    , m_position(position)
    , m_facesUser(facesUser)
    , m_source(std::move(source)) { }

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::devices() {
    std::lock_guard lock(cameras().mutex);
    // Returns a copy, so callers keep their devices even if the list is replaced later.
    return cameras().devices;
}

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::devicesWithMediaType(
    const std::string& mediaType) {
    // Only video devices exist, so any other media type gives an empty list.
    if (mediaType != AVMediaTypeVideo) return {};
    return devices();
}

Result<void> AVCaptureDevice::useFileCamera(const std::filesystem::path& path, FileCameraOptions options) {
    auto source = FileFrameSource::open(path);
    if (!source) {
        // A failed open still removes the current cameras, leaving the list empty rather than
        // stale.
        replaceCameras({});
        return source.error();
    }
    useFrameSource(*source, options);
    return {};
}

void AVCaptureDevice::useFrameSource(std::shared_ptr<CameraFrameSource> source, FileCameraOptions options) {
    std::vector<std::shared_ptr<AVCaptureDevice>> next;
    // With both options set, the back and front devices share one source object.
    if (source && options.back)
        next.push_back(std::make_shared<AVCaptureDevice>(
            "file-back", "Back Camera (files)", AVCaptureDevicePosition::Back, source));
    if (source && options.front)
        next.push_back(std::make_shared<AVCaptureDevice>("file-front", "Front Camera (files)",
            AVCaptureDevicePosition::Front, source, options.frontFacesUser));
    replaceCameras(std::move(next));
}

void AVCaptureDevice::useFrameSources(
    std::shared_ptr<CameraFrameSource> back, std::shared_ptr<CameraFrameSource> front) {
    std::vector<std::shared_ptr<AVCaptureDevice>> next;
    // A null source leaves its position out, and two null sources empty the list.
    if (back)
        next.push_back(std::make_shared<AVCaptureDevice>(
            "scene-back", "Back Camera (scene)", AVCaptureDevicePosition::Back, std::move(back)));
    if (front)
        next.push_back(std::make_shared<AVCaptureDevice>(
            "scene-front", "Front Camera (scene)", AVCaptureDevicePosition::Front, std::move(front)));
    replaceCameras(std::move(next));
}

Result<void> AVCaptureDevice::useVideoDevice(const std::filesystem::path& device) {
    auto source = V4L2FrameSource::open(device);
    if (!source) {
        replaceCameras({});
        return source.error();
    }
    // A single device at the front position, marked as facing the user. Its ID is "v4l2:" plus the
    // full path, and its name is the last path component, so /dev/video0 gives video0.
    replaceCameras({std::make_shared<AVCaptureDevice>("v4l2:" + device.string(), device.filename().string(),
        AVCaptureDevicePosition::Front, *source, true)});
    return {};
}

void AVCaptureDevice::removeAllCameras() {
    replaceCameras({});
}

// The media type is ignored, and one status covers all types.
AVAuthorizationStatus AVCaptureDevice::authorizationStatusForMediaType(const std::string&) {
    return s_status.load();
}

void AVCaptureDevice::setAuthorizationStatus(AVAuthorizationStatus status) {
    s_status = status;
}

void AVCaptureDevice::requestAccessForMediaType(
    const std::string&, std::function<void(bool granted)> handler) {
    // The handler runs later on the global queue. The status is stored before the handler is
    // called, so the handler reads the new value.
    DispatchQueue::global()->async([handler = std::move(handler)] {
        const bool granted = s_accessAnswer.load();
        s_status = granted ? AVAuthorizationStatus::Authorized : AVAuthorizationStatus::Denied;
        if (handler) handler(granted);
    });
}

void AVCaptureDevice::setScriptedAccessAnswer(bool granted) {
    s_accessAnswer = granted;
}

bool AVCaptureDevice::isConnected() const {
    std::lock_guard lock(cameras().mutex);
    const auto& all = cameras().devices;
    // Matches by pointer, so a device dropped by replaceCameras reports false even while others
    // still hold it.
    return std::any_of(all.begin(), all.end(), [this](const auto& device) { return device.get() == this; });
}

bool AVCaptureDevice::lockForConfiguration() {
    std::lock_guard lock(m_mutex);
    // Not reentrant: a second lock, even from the same caller, fails until unlockForConfiguration.
    if (m_locked) return false;
    m_locked = true;
    return true;
}

void AVCaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(m_mutex);
    // Unlocking an unlocked device has no further effect.
    m_locked = false;
}

bool AVCaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(m_mutex);
    return m_locked;
}

bool AVCaptureDevice::isFlashModeSupported(AVCaptureFlashMode) const {
    return true;
}

// Settings change only while the device is locked, as the platform requires.
#define ZEPA_DEVICE_SETTING(Type, getter, setter, member)                                                    \
    Type AVCaptureDevice::getter() const {                                                                   \
        std::lock_guard lock(m_mutex);                                                                       \
        return member;                                                                                       \
    }                                                                                                        \
    void AVCaptureDevice::setter(Type value) {                                                               \
        std::lock_guard lock(m_mutex);                                                                       \
        if (m_locked) member = value;                                                                        \
    }

// Each getter reads under m_mutex, so a CGPoint setting is never seen half-written by another
// thread.
ZEPA_DEVICE_SETTING(AVCaptureFlashMode, flashMode, setFlashMode, m_flashMode)
ZEPA_DEVICE_SETTING(AVCaptureTorchMode, torchMode, setTorchMode, m_torchMode)
ZEPA_DEVICE_SETTING(AVCaptureFocusMode, focusMode, setFocusMode, m_focusMode)
ZEPA_DEVICE_SETTING(CGPoint, focusPointOfInterest, setFocusPointOfInterest, m_focusPoint)
ZEPA_DEVICE_SETTING(AVCaptureExposureMode, exposureMode, setExposureMode, m_exposureMode)
ZEPA_DEVICE_SETTING(CGPoint, exposurePointOfInterest, setExposurePointOfInterest, m_exposurePoint)

#undef ZEPA_DEVICE_SETTING

std::shared_ptr<const CVPixelBuffer> AVCaptureDevice::nextFrame() const {
    // A device without a source yields null rather than a frame.
    return m_source ? m_source->nextFrame() : nullptr;
}
