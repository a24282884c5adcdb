/*
 * Drives one capture session on behalf of a delegate that is held weakly. create builds the
 * manager as a shared_ptr first and then registers notification observers: device arrival and
 * removal add or drop the session's camera input, and orientation changes update the orientation
 * that stills are taken in. setupSession builds the session, its input and its outputs. After
 * that, toggleCamera, the focus and exposure setters and captureStillImage all act on the input
 * and outputs it stored. The current input is shared with the still's completion, so every read
 * and every swap goes through m_inputMutex. The destructor removes the observers and stops the
 * session.
 */
#include "creation/AVCamCaptureManager.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/uikit/UIDevice.h"
#include "kit/uikit/UIImage.h"

#include <algorithm>

std::shared_ptr<AVCamCaptureManager> AVCamCaptureManager::create() {
    // observe is called only after the shared_ptr owns the manager, because weak_from_this yields
    // an empty pointer inside the constructor and the observer blocks would then never reach the
    // manager.
    auto manager = std::shared_ptr<AVCamCaptureManager>(new AVCamCaptureManager());
    manager->observe();
    return manager;
}

AVCamCaptureManager::~AVCamCaptureManager() {
    // Observers are removed before anything else, so no block can run against a manager that is
    // half torn down. The end call matches the begin in observe.
    auto& center = NSNotificationCenter::defaultCenter();
    for (auto id : m_observers)
        center.removeObserver(id);
    UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
    if (m_session) m_session->stopRunning();
}

void AVCamCaptureManager::observe() {
    auto& center = NSNotificationCenter::defaultCenter();
    // The blocks capture only a weak pointer, so the notification center never keeps the manager
    // alive. A block that fires after the manager is gone does nothing.
    std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
    // Without a queue: the blocks run where the device change is posted.
    m_observers.push_back(center.addObserverForName(
        AVCaptureDeviceWasConnectedNotification, nullptr, [weak](const NSNotification& note) {
            if (auto self = weak.lock())
                self->deviceConnected(static_cast<const AVCaptureDevice*>(note.object));
        }));
    m_observers.push_back(center.addObserverForName(
        AVCaptureDeviceWasDisconnectedNotification, nullptr, [weak](const NSNotification& note) {
            if (auto self = weak.lock())
                self->deviceDisconnected(static_cast<const AVCaptureDevice*>(note.object));
        }));
    UIDevice::currentDevice().beginGeneratingDeviceOrientationNotifications();
    m_observers.push_back(center.addObserverForName(
        UIDeviceOrientationDidChangeNotification, nullptr, [weak](const NSNotification&) {
            auto self = weak.lock();
            if (!self) return;
            // Face up, face down and unknown keep the last upright orientation.
            const int d = static_cast<int>(UIDevice::currentDevice().orientation());
            // The conversion is by value: device orientations 1 to 4 become the video orientation
            // with the same number, and every other value is ignored.
            if (d >= 1 && d <= 4) self->m_orientation = static_cast<AVCaptureVideoOrientation>(d);
        }));
}

void AVCamCaptureManager::deviceConnected(const AVCaptureDevice* device) {
    // An input is added only when a session exists and has no camera yet. A device that arrives
    // while a camera is already in use is ignored, but the delegate is still told.
    if (m_session && device && !videoInput()) {
        for (const auto& candidate : AVCaptureDevice::devices()) {
            // The notification carries a raw pointer, so the matching shared_ptr is looked up in
            // the device list, because deviceInputWithDevice takes the shared one.
            if (candidate.get() != device) continue;
            auto input = AVCaptureDeviceInput::deviceInputWithDevice(candidate);
            if (input && m_session->canAddInput(*input)) {
                m_session->addInput(*input);
                std::lock_guard lock(m_inputMutex);
                m_videoInput = *input;
            }
        }
    }
    tellConfigurationChanged();
}

void AVCamCaptureManager::deviceDisconnected(const AVCaptureDevice* device) {
    auto input = videoInput();
    // Only the loss of the camera the session is actually using removes the input. Any other
    // device only triggers the delegate call.
    if (m_session && input && input->device().get() == device) {
        m_session->removeInput(input);
        std::lock_guard lock(m_inputMutex);
        m_videoInput = nullptr;
    }
    tellConfigurationChanged();
}

void AVCamCaptureManager::tellConfigurationChanged() {
    if (auto client = delegate()) client->captureManagerDeviceConfigurationChanged(*this);
}

void AVCamCaptureManager::reportError(const Error& error) {
    if (auto client = delegate()) client->captureManagerDidFailWithError(*this, error);
}

void AVCamCaptureManager::prepareBackCamera() {
    auto back = backFacingCamera();
    // If there is no back camera, or it refuses the configuration lock, nothing is changed. Flash
    // and torch are each set to auto only where the device supports it.
    if (!back || !back->lockForConfiguration()) return;
    if (back->hasFlash() && back->isFlashModeSupported(AVCaptureFlashMode::Auto))
        back->setFlashMode(AVCaptureFlashMode::Auto);
    if (back->hasTorch() && back->isTorchModeSupported(AVCaptureTorchMode::Auto))
        back->setTorchMode(AVCaptureTorchMode::Auto);
    back->unlockForConfiguration();
}

bool AVCamCaptureManager::setupSession() {
    prepareBackCamera();
    // The front camera is tried first. If it is missing or gives no input, the back camera is
    // tried, and its error is the one that gets logged.
    auto input = AVCaptureDeviceInput::deviceInputWithDevice(frontFacingCamera());
    if (!input) input = AVCaptureDeviceInput::deviceInputWithDevice(backFacingCamera());
    if (!input) {
        // Without a camera there is no session to run: report it instead of running empty.
        logWarning("camera", "no camera to capture from: " + input.error().message);
        return false;
    }
    auto video = AVCaptureVideoDataOutput::create();
    auto still = AVCaptureStillImageOutput::create();
    // Stills are JPEG. Frames arrive as 32-bit BGRA, and frames that come late are dropped rather
    // than queued.
    still->setOutputCodec(AVVideoCodecJPEG);
    auto session = AVCaptureSession::create();
    session->setSessionPreset(AVCaptureSessionPreset640x480);
    if (session->canAddInput(*input)) session->addInput(*input);
    if (session->canAddOutput(still)) session->addOutput(still);
    if (session->canAddOutput(video)) {
        session->addOutput(video);
        video->setPixelFormatType(CVPixelBuffer::kCVPixelFormatType_32BGRA);
        video->setAlwaysDiscardsLateVideoFrames(true);
        video->connectionWithMediaType(AVMediaTypeVideo)->setEnabled(true);
    }
    // The members are assigned only after a camera input was obtained. A failed setup therefore
    // leaves m_session null, and toggleCamera and the device handlers check for that.
    m_session = session;
    {
        std::lock_guard lock(m_inputMutex);
        m_videoInput = *input;
    }
    m_stillImageOutput = still;
    m_videoOutput = video;
    return true;
}

std::shared_ptr<AVCaptureDeviceInput> AVCamCaptureManager::videoInput() const {
    std::lock_guard lock(m_inputMutex);
    // The input is returned as its own shared_ptr, so the caller can keep using it even if the
    // main queue swaps the member.
    return m_videoInput;
}

void AVCamCaptureManager::captureStillImage() {
    if (!m_stillImageOutput) {
        // Without a still output the delegate gets a null image straight away, the same result as
        // a failed capture.
        if (auto client = delegate()) client->captureManagerStillImageCaptured(*this, nullptr);
        return;
    }
    auto connection = m_stillImageOutput->connectionWithMediaType(AVMediaTypeVideo);
    // The orientation last recorded by the orientation observer is applied to the connection
    // before each capture.
    if (connection->isVideoOrientationSupported()) connection->setVideoOrientation(m_orientation);
    std::weak_ptr<AVCamCaptureManager> weak = weak_from_this();
    m_stillImageOutput->captureStillImageAsynchronouslyFromConnection(
        connection, [weak](std::optional<CMSampleBuffer> sample, std::optional<Error> error) {
            auto self = weak.lock();
            if (!self) return;
            std::shared_ptr<UIImage> image;
            // If a sample arrives but cannot become JPEG data or an image, no error is reported
            // and the image stays null. The delegate is called whether the capture succeeded or
            // not.
            if (sample) {
                if (auto data = AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(*sample))
                    image = UIImage::imageWithData(*data);
            } else if (error) {
                self->reportError(*error);
            }
            auto client = self->delegate();
            if (client) client->captureManagerStillImageCaptured(*self, image);
            // The screen may have let go meanwhile: the last references go on the main queue,
            // where views and observers are torn down.
            DispatchQueue::main()->async([self = std::move(self), client = std::move(client)] {});
        });
}

bool AVCamCaptureManager::toggleCamera() {
    if (cameraCount() < 2 || !m_session) return false;
    auto current = videoInput();
    if (!current) return false;
    std::shared_ptr<AVCaptureDevice> wanted;
    // Only front and back cameras are swapped for one another. A camera at any other position
    // makes the call return false without touching the session.
    switch (current->device()->position()) {
    case AVCaptureDevicePosition::Front:
        wanted = backFacingCamera();
        break;
    case AVCaptureDevicePosition::Back:
        wanted = frontFacingCamera();
        break;
    default:
        return false;
    }
    auto input = AVCaptureDeviceInput::deviceInputWithDevice(wanted);
    if (!input) {
        reportError(input.error());
        return false;
    }
    // The removal and the addition are committed as one configuration change. If the new input
    // cannot be added, the old one is put back and the call still returns true.
    m_session->beginConfiguration();
    m_session->removeInput(current);
    if (m_session->canAddInput(*input)) {
        m_session->addInput(*input);
        std::lock_guard lock(m_inputMutex);
        m_videoInput = *input;
    } else {
        m_session->addInput(current);
    }
    m_session->commitConfiguration();
    return true;
}

void AVCamCaptureManager::continuousFocusAtPoint(CGPoint point) {
    auto input = videoInput();
    // The device must accept the configuration lock, or nothing is changed. The focus mode and the
    // point are each applied only where the device supports them.
    if (!input || !input->device()->lockForConfiguration()) return;
    auto& device = *input->device();
    if (device.isFocusModeSupported(AVCaptureFocusMode::ContinuousAutoFocus))
        device.setFocusMode(AVCaptureFocusMode::ContinuousAutoFocus);
    if (device.isFocusPointOfInterestSupported()) device.setFocusPointOfInterest(point);
    device.unlockForConfiguration();
}

void AVCamCaptureManager::continuousExposureAtPoint(CGPoint point) {
    auto input = videoInput();
    // Works the same way for exposure: no lock means no change, and each setting is applied only
    // where it is supported.
    if (!input || !input->device()->lockForConfiguration()) return;
    auto& device = *input->device();
    if (device.isExposureModeSupported(AVCaptureExposureMode::ContinuousAutoExposure))
        device.setExposureMode(AVCaptureExposureMode::ContinuousAutoExposure);
    if (device.isExposurePointOfInterestSupported()) device.setExposurePointOfInterest(point);
    device.unlockForConfiguration();
}

std::shared_ptr<AVCaptureDevice> AVCamCaptureManager::cameraWithPosition(
    AVCaptureDevicePosition position) const {
    // Returns the first video device at the requested position in the system's list, or null if
    // there is none.
    for (const auto& device : AVCaptureDevice::devicesWithMediaType(AVMediaTypeVideo))
        if (device->position() == position) return device;
    return nullptr;
}

size_t AVCamCaptureManager::cameraCount() {
    return AVCaptureDevice::devicesWithMediaType(AVMediaTypeVideo).size();
}

bool AVCamCaptureManager::hasAnotherCamera() {
    const auto all = AVCaptureDevice::devicesWithMediaType(AVMediaTypeVideo);
    // Every front camera is paired with every back camera. The first pair that does not show the
    // same scene returns true.
    for (const auto& front : all) {
        if (front->position() != AVCaptureDevicePosition::Front) continue;
        for (const auto& back : all)
            if (back->position() == AVCaptureDevicePosition::Back && !back->showsTheSameSceneAs(*front))
                return true;
    }
    return false;
}

bool AVCamCaptureManager::isSupportFrontAVCapture() {
    auto all = AVCaptureDevice::devicesWithMediaType(AVMediaTypeVideo);
    // True if any video device faces front. An empty device list gives false.
    return std::any_of(all.begin(), all.end(),
        [](const auto& d) { return d->position() == AVCaptureDevicePosition::Front; });
}

bool AVCamCaptureManager::isSupportBackAVCapture() {
    auto all = AVCaptureDevice::devicesWithMediaType(AVMediaTypeVideo);
    return std::any_of(
        all.begin(), all.end(), [](const auto& d) { return d->position() == AVCaptureDevicePosition::Back; });
}
