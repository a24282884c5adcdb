/*
 * Collects a feedback text and an optional contact, then sends them through PXSendFeedback, saves
 * them for later when the network is down, or explains why they cannot be sent. Success comes back
 * through the delegate methods: it sets m_sendSuccess, shows a notice and, once that notice has
 * disappeared, leaves through back. One emptiness rule, isEmptyFeedback, decides both whether 发送
 * refuses the text and whether the back button asks before discarding it. Keyboard notifications
 * move the contact field and resize the text view so both stay above the keyboard.
 */
#include "services/FeedbackViewController.h"

#include "Utilities/LocalizedStrings.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIKeyboard.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "services/NetworkCheck.h"
#include "services/ServicesScreenStyle.h"
#include "ui/PXActionButton.h"
#include "ui/ZEPAAlertView.h"

#include <string_view>

namespace Style = ServicesScreenStyle;

namespace {

constexpr double kMargin = 10;
constexpr double kContactHeight = 40;

std::string text(const char* key) {
    return LocalizedStrings::text(key);
}

// Spaces, tabs, line breaks and the ideographic space of a Chinese input method.
bool isBlank(const std::string& value) {
    // Walks the UTF-8 bytes, skipping the three-byte ideographic space as a unit and each ASCII
    // whitespace byte on its own; a space, an ideographic space and then an x stops at the x and
    // is not blank. An empty string counts as blank.
    constexpr std::string_view kIdeographicSpace = "\u3000";
    for (size_t at = 0; at < value.size();) {
        if (value.compare(at, kIdeographicSpace.size(), kIdeographicSpace) == 0)
            at += kIdeographicSpace.size();
        else if (std::string_view(" \t\r\n").find(value[at]) != std::string_view::npos)
            ++at;
        else
            return false;
    }
    return true;
}

// One rule for both buttons: what 发送 refuses as empty, 返回 does not guard as unsent.
bool isEmptyFeedback(const std::string& comment) {
    // Text equal to the localized placeholder also counts as empty.
    return isBlank(comment) || comment == text("GUI_TEXT_FEEDBACK_PLACEHOLDER");
}

} // namespace

FeedbackViewController::FeedbackViewController()
    : UIViewController("FeedbackViewController")
    , m_sendFeedback(PXSendFeedback::create()) { }

// Removes the keyboard observers registered under this, the HUD observer if one is pending, and
// the send delegate, so no callback reaches a destroyed screen.
FeedbackViewController::~FeedbackViewController() {
    auto& center = NSNotificationCenter::defaultCenter();
    center.removeObserver(this);
    if (m_hudObserver) center.removeObserver(m_hudObserver);
    m_sendFeedback->setDelegate({});
}

void FeedbackViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double width = screen.size.width;
    auto root = UIView::create(screen);
    root->setBackgroundColor(Style::cloud());
    std::weak_ptr<FeedbackViewController> weak = sharedFrom(this);
    root->addSubview(Style::topBar(width, "意见反馈", [weak] {
        if (auto self = weak.lock()) self->back();
    }));

    // The send button sits at the right end of the top bar, 4 points in from its top and bottom
    // edges.
    m_sendButton = UIButton::buttonWithType(UIButtonType::Custom);
    m_sendButton->setFrame(CGRectMake(width - 70, 4, 64, Style::kBarHeight - 8));
    m_sendButton->setTitle("发送", UIControlStateNormal);
    m_sendButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    m_sendButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    m_sendButton->setBackgroundColor(Style::coral());
    m_sendButton->layer()->setCornerRadius(8);
    m_sendButton->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) self->send();
        },
        UIControlEventTouchUpInside);
    root->addSubview(m_sendButton);

    const double top = Style::kBarHeight + kMargin;
    // The contact field sits 10 points above the bottom, and the text view fills from 10 points
    // under the bar to 10 points above the field. On a 480-point screen the field starts at 430
    // and the text view ends at 420.
    m_contactTextField = std::make_shared<UITextField>(CGRectMake(
        kMargin, screen.size.height - kContactHeight - kMargin, width - 2 * kMargin, kContactHeight));
    m_contactTextField->setPlaceholder("QQ、邮箱或手机号（选填）");
    m_contactTextField->setBackgroundColor(UIColor::whiteColor());
    m_contactTextField->layer()->setCornerRadius(8);
    m_contentTextView = std::make_shared<UITextView>(
        CGRectMake(kMargin, top, width - 2 * kMargin, m_contactTextField->frame().origin.y - top - kMargin));
    m_contentTextView->setBackgroundColor(UIColor::whiteColor());
    m_contentTextView->setFont(UIFont::systemFontOfSize(15));
    m_contentTextView->layer()->setCornerRadius(8);
    m_placeholderLabel = UILabel::create(CGRectMake(8, 8, width - 2 * kMargin - 16, 20));
    m_placeholderLabel->setTextColor(UIColor::colorWithRGB255(170, 170, 170));
    m_placeholderLabel->setFont(UIFont::systemFontOfSize(15));
    m_placeholderLabel->setBackgroundColor(UIColor::clearColor());
    // The placeholder ignores touches so taps reach the text view beneath it; textViewDidChange
    // hides it once there is text.
    m_placeholderLabel->setUserInteractionEnabled(false);
    m_contentTextView->addSubview(m_placeholderLabel);
    root->addSubview(m_contentTextView);
    root->addSubview(m_contactTextField);
    setView(root);
}

void FeedbackViewController::viewDidLoad() {
    auto self = sharedFrom(this);
    m_sendFeedback->setDelegate(
        std::shared_ptr<SendFeedbackDelegate>(self, static_cast<SendFeedbackDelegate*>(this)));
    m_contentTextView->setDelegate(
        std::shared_ptr<UITextViewDelegate>(self, static_cast<UITextViewDelegate*>(this)));
    m_placeholderLabel->setText(text("GUI_TEXT_FEEDBACK_PLACEHOLDER"));
    std::weak_ptr<FeedbackViewController> weak = self;
    auto& center = NSNotificationCenter::defaultCenter();
    // Showing and hiding the keyboard both go to keyboardFrameChanged, which places the fields
    // from the keyboard's end frame. The observers are registered under this so the destructor can
    // remove them.
    for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification})
        center.addObserver(this, name, nullptr, [weak](const NSNotification& note) {
            if (auto screen = weak.lock()) screen->keyboardFrameChanged(note);
        });
    // The text view takes focus at once, so the keyboard opens as the screen appears.
    m_contentTextView->becomeFirstResponder();
}

void FeedbackViewController::keyboardFrameChanged(const NSNotification& notification) {
    const CGRect keyboard = UIKeyboardFrameFromUserInfo(notification.userInfo, UIKeyboardFrameEndUserInfoKey);
    // The keyboard's frame is in screen points; so is this full-screen view. The same margins as
    // the first layout, so the fields come back where they were when the keyboard goes.
    CGRect contact = m_contactTextField->frame();
    // With the keyboard's top at 264, the field moves to 214 and the text view ends at 204.
    contact.origin.y = keyboard.origin.y - contact.size.height - kMargin;
    m_contactTextField->setFrame(contact);
    CGRect content = m_contentTextView->frame();
    content.size.height = contact.origin.y - content.origin.y - kMargin;
    m_contentTextView->setFrame(content);
}

void FeedbackViewController::textViewDidChange(UITextView& textView) {
    m_placeholderLabel->setHidden(!textView.text().empty());
}

void FeedbackViewController::send() {
    sendFeedbackIfAppropriate();
}

void FeedbackViewController::sendFeedbackIfAppropriate() {
    // Sent: the success notice says so and takes no touches, and the screen leaves when it goes.
    // Sending: the spinner takes no touches either, and the server may have read the request.
    // A tap on 发送 meanwhile must not send the same feedback again.
    if (m_sendSuccess || m_sendFeedback->isSending()) return;
    const std::string comment = m_contentTextView->text();
    if (isEmptyFeedback(comment)) {
        auto ok = PXActionButton::buttonWithTitle(text("GUI_TEXT_OK"));
        ok->setAction([] { ProgressHUD::dismiss(); });
        PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
            std::nullopt, text("GUI_TEXT_FEEDBACK_NULL"), ok)
            ->show();
        return;
    }
    // Nowhere to send to: say so rather than blame the network; the text stays in the form.
    if (!PXSendFeedback::hasServer()) {
        ProgressHUD::showErrorWithStatus(kNoFeedbackServerText);
        return;
    }
    const std::string contact = m_contactTextField->text();
    // With a network, editing ends, a spinner shows the sending status and the request starts; the
    // delegate methods below report the outcome.
    if (NetworkCheck::isNetworkCanUse(false)) {
        endEditing();
        ProgressHUD::showWithStatus(text("GUI_TEXT_FEEDBACK_SENDING"));
        m_sendFeedback->sendFeedback(comment, contact, kFeedbackType);
        return;
    }
    // Without a network the user chooses. Cancel keeps the text on screen. The other button saves
    // the text and contact captured at the tap, then leaves through leave, which does not ask
    // about unsent text.
    auto cancel = PXActionButton::buttonWithTitle("取消");
    auto keep = PXActionButton::buttonWithTitle(text("GUI_TEXT_OK"));
    std::weak_ptr<FeedbackViewController> weak = sharedFrom(this);
    keep->setAction([weak, comment, contact] {
        auto self = weak.lock();
        if (!self) return;
        self->m_sendFeedback->saveFeedback(comment, contact, kFeedbackType);
        self->leave();
    });
    PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        std::nullopt, text("GUI_TEXT_FEEDBACK_NOTNETWORK"), cancel, {keep})
        ->show();
}

void FeedbackViewController::sendFeedbackFinished(PXSendFeedback&) {
    // m_sendSuccess is set before the notice so the send guard and hasUnsentText both treat the
    // feedback as sent. The observer waits for the notice to disappear, and any previous observer
    // is removed so only one is registered.
    m_sendSuccess = true;
    const std::string success = text("GUI_TEXT_FEEDBACK_SUCCES");
    std::weak_ptr<FeedbackViewController> weak = sharedFrom(this);
    auto& center = NSNotificationCenter::defaultCenter();
    if (m_hudObserver) center.removeObserver(m_hudObserver);
    m_hudObserver = center.addObserverForName(
        ProgressHUDDidDisappearNotification, nullptr, [weak](const NSNotification& note) {
            if (auto self = weak.lock()) self->hudHide(note);
        });
    ProgressHUD::showSuccessWithStatus(success);
}

// The observer goes on the first disappearance. Only the success notice's status leads to back,
// which leaves at once because m_sendSuccess is set.
void FeedbackViewController::hudHide(const NSNotification& notification) {
    NSNotificationCenter::defaultCenter().removeObserver(m_hudObserver);
    m_hudObserver = 0;
    if (notification.userInfo[ProgressHUDStatusUserInfoKey].toText() == text("GUI_TEXT_FEEDBACK_SUCCES"))
        back();
}

// m_sendSuccess stays false, so 发送 can try again and back still asks before discarding the text.
void FeedbackViewController::sendFeedbackFailed(PXSendFeedback&) {
    ProgressHUD::showErrorWithStatus(text("GUI_TEXT_FEEDBACK_FAILD"));
}

void FeedbackViewController::sendFeedbackRefused(PXSendFeedback&) {
    // The text stays, as after a failure: sending it unchanged would meet the same refusal.
    ProgressHUD::showErrorWithStatus(text("GUI_TEXT_FEEDBACK_REFUSED"));
}

// Before loadView the text view is null, and the text counts as empty.
bool FeedbackViewController::hasUnsentText() const {
    const std::string comment = m_contentTextView ? m_contentTextView->text() : std::string();
    return !m_sendSuccess && !isEmptyFeedback(comment);
}

void FeedbackViewController::back() {
    if (!hasUnsentText()) {
        leave();
        return;
    }
    // The alert offers to leave and discard the text, or to stay with the cancel button, which has
    // no action.
    std::weak_ptr<FeedbackViewController> weak = sharedFrom(this);
    auto ok = PXActionButton::buttonWithTitle(text("GUI_TEXT_OK"));
    ok->setAction([weak] {
        if (auto self = weak.lock()) self->leave();
    });
    auto cancel = PXActionButton::buttonWithTitle(text("GUI_TEXT_CANCEL"));
    // The design puts "GUI_TEXT_OK" first: it is the alert's left button.
    PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        text("GUI_TEXT_FEEDBACK_NOTSEND"), std::nullopt, ok, {cancel})
        ->show();
}

void FeedbackViewController::endEditing() {
    m_contentTextView->resignFirstResponder();
    m_contactTextField->resignFirstResponder();
}

// Editing ends before the pop, so neither field keeps the keyboard as the screen leaves.
void FeedbackViewController::leave() {
    endEditing();
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
