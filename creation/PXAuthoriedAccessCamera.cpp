/*
 * Reads the camera permission, logs its name, and answers through answerOnMain: straight away when
 * the status is known, or after the system prompt when it is not yet determined. Only Authorized
 * answers true; Restricted and Denied answer false.
 */
#include "creation/PXAuthoriedAccessCamera.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/media/AVCaptureDevice.h"

namespace {

// A value outside the four cases gives null, and then nothing is logged.
const char* statusName(AVAuthorizationStatus status) {
    switch (status) {
    case AVAuthorizationStatus::NotDetermined:
        return "AVAuthorizationStatusNotDetermined";
    case AVAuthorizationStatus::Restricted:
        return "AVAuthorizationStatusRestricted";
    case AVAuthorizationStatus::Denied:
        return "AVAuthorizationStatusDenied";
    case AVAuthorizationStatus::Authorized:
        return "AVAuthorizationStatusAuthorized";
    }
    return nullptr;
}

// The answer is always posted, even from the main queue, so the block never runs inside the
// caller's call. A null block is skipped.
void answerOnMain(std::function<void(bool)> block, bool allowed) {
    DispatchQueue::main()->async([block = std::move(block), allowed] {
        if (block) block(allowed);
    });
}

} // namespace

void PXAuthoriedAccessCamera::checkCameraAuthorization(std::function<void(bool allowed)> block) {
    const auto status = AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeVideo);
    if (const char* name = statusName(status)) logInfo("camera", std::string("status:") + name);
    if (status == AVAuthorizationStatus::NotDetermined) {
        AVCaptureDevice::requestAccessForMediaType(
            // Moved on, not copied: the asking thread keeps nothing the answer captured.
            AVMediaTypeVideo,
            [block = std::move(block)](bool granted) mutable { answerOnMain(std::move(block), granted); });
        return;
    }
    answerOnMain(std::move(block), status == AVAuthorizationStatus::Authorized);
}
