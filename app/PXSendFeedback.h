#pragma once

#include <memory>

class PXSendFeedback;

class SendFeedbackDelegate {
public:
    virtual ~SendFeedbackDelegate() = default;
    virtual void sendFeedbackFinished(PXSendFeedback& sender) { }
    virtual void sendFeedbackFailed(PXSendFeedback& sender) { }
};

/// Feedback written while offline and kept in the defaults ("SendFeedbackContent",
/// "SendFeedbackContact", "SendFeedbackType") until it is sent. Until the feedback server
/// request exists, a send fails and the feedback stays. Main queue only.
class PXSendFeedback {
public:
    void setDelegate(std::weak_ptr<SendFeedbackDelegate> delegate) { m_delegate = std::move(delegate); }
    bool needSendFeedback() const;
    void sendLocalFeedback();
    void clearLocalFeedback();
    int sendCount() const { return m_sends; }

private:
    std::weak_ptr<SendFeedbackDelegate> m_delegate;
    int m_sends {0};
};
