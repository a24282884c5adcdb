/*
 * Tracks feedback kept in the user defaults. It is pending while the content key holds a value,
 * and each send is counted and reported to the delegate as failed.
 */
#include "app/PXSendFeedback.h"

#include "kit/foundation/NSUserDefaults.h"

bool PXSendFeedback::needSendFeedback() const {
    return !NSUserDefaults::standardUserDefaults()->objectForKey("SendFeedbackContent").isNull();
}

void PXSendFeedback::sendLocalFeedback() {
    ++m_sends;
    // A delegate that has been released is simply not told.
    if (auto delegate = m_delegate.lock()) delegate->sendFeedbackFailed(*this);
}

void PXSendFeedback::clearLocalFeedback() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (const char* key : {"SendFeedbackContent", "SendFeedbackContact", "SendFeedbackType"})
        defaults->removeObjectForKey(key);
    defaults->synchronize();
}
