#pragma once

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UITextField.h"
#include "kit/uikit/UITextView.h"
#include "kit/uikit/UIViewController.h"
#include "services/PXSendFeedback.h"

#include <memory>
#include <string>

class UIButton;

/// The feedback form: a comment, an optional contact, and a send button. Online it sends at
/// once and leaves after the success HUD; offline it offers to keep the feedback for the home
/// screen to send later. Leaving with unsent text asks first. Main queue only.
class FeedbackViewController : public UIViewController,
                               public UITextViewDelegate,
                               public SendFeedbackDelegate {
public:
    static constexpr const char* kFeedbackType = "意见反馈";
    static constexpr const char* kNoFeedbackServerText = "没有设置反馈服务器。";

    FeedbackViewController();
    ~FeedbackViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    /// The send button.
    void send();
    /// The back button.
    void back();
    void sendFeedbackIfAppropriate();
    void keyboardFrameChanged(const NSNotification& notification);

    void textViewDidChange(UITextView& textView) override;
    void sendFeedbackFinished(PXSendFeedback& sender) override;
    void sendFeedbackFailed(PXSendFeedback& sender) override;
    void sendFeedbackRefused(PXSendFeedback& sender) override;

    const std::shared_ptr<UITextView>& contentTextView() const { return m_contentTextView; }
    const std::shared_ptr<UITextField>& contactTextField() const { return m_contactTextField; }
    const std::shared_ptr<UILabel>& placeholderLabel() const { return m_placeholderLabel; }
    const std::shared_ptr<UIButton>& sendButton() const { return m_sendButton; }
    const std::shared_ptr<PXSendFeedback>& sender() const { return m_sendFeedback; }
    bool sendSuccess() const { return m_sendSuccess; }

private:
    bool hasUnsentText() const;
    void leave();
    void endEditing();
    void hudHide(const NSNotification& notification);

    std::shared_ptr<UITextView> m_contentTextView;
    std::shared_ptr<UITextField> m_contactTextField;
    std::shared_ptr<UILabel> m_placeholderLabel;
    std::shared_ptr<UIButton> m_sendButton;
    std::shared_ptr<PXSendFeedback> m_sendFeedback;
    NSNotificationCenter::ObserverId m_hudObserver {0};
    bool m_sendSuccess {false};
};
