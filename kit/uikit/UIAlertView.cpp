/*
 * Builds, sizes and runs the alert panel. The constructor styles the title and message labels;
 * create adds the labels and then the buttons, the cancel button first. The height is worked out
 * in two places from the same constants: show sizes and centres the panel as chromeHeight plus
 * messageHeight at kPanelWidth, and layoutSubviews places the title, message and buttons with
 * those constants, so the two must change together. Tap and dismiss share m_window and m_closing:
 * a close may wait for the window to fade out, taps and dismisses during the fade are ignored, and
 * finishDismiss drops the window, makes the earlier key window key again and tells the delegate.
 */
#include "kit/uikit/UIAlertView.h"

#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

namespace {

constexpr double kMargin = 16;
constexpr double kTitleHeight = 22;
// Room the panel keeps from the screen's top and bottom edges.
constexpr double kScreenMargin = 20;

} // namespace

UIAlertView::UIAlertView() {
    setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
    layer()->setCornerRadius(12);
    setClipsToBounds(true);
    m_titleLabel = UILabel::create();
    m_titleLabel->setFont(UIFont::boldSystemFontOfSize(17));
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    m_messageLabel = UILabel::create();
    m_messageLabel->setFont(UIFont::systemFontOfSize(14));
    m_messageLabel->setTextAlignment(UITextAlignment::Center);
    // The whole message, over as many lines as it takes: what to do is often at its end.
    m_messageLabel->setNumberOfLines(0);
    m_messageLabel->setLineBreakMode(UILineBreakMode::WordWrap);
    m_messageLabel->setBackgroundColor(UIColor::clearColor());
}

std::shared_ptr<UIAlertView> UIAlertView::create(std::string title, std::string message,
    std::weak_ptr<UIAlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
    std::vector<std::string> otherButtonTitles) {
    auto alert = std::make_shared<UIAlertView>();
    alert->addSubview(alert->m_titleLabel);
    alert->addSubview(alert->m_messageLabel);
    alert->m_title = std::move(title);
    alert->m_message = std::move(message);
    alert->m_titleLabel->setText(alert->m_title);
    alert->m_messageLabel->setText(alert->m_message);
    alert->m_delegate = std::move(delegate);
    // The cancel button goes first, so cancelButtonIndex is 0 when there is one. A cancel button
    // "No" with the other title "Yes" gives No index 0 and Yes index 1.
    if (cancelButtonTitle) alert->m_cancelButtonIndex = alert->addButtonWithTitle(*cancelButtonTitle);
    for (const auto& other : otherButtonTitles)
        alert->addButtonWithTitle(other);
    return alert;
}

int UIAlertView::addButtonWithTitle(const std::string& title) {
    const int index = int(m_buttons.size());
    // The action holds the alert weakly, so a button does not keep the alert alive, and a tap
    // after the alert is gone does nothing.
    std::weak_ptr<UIAlertView> weak = sharedFrom(this);
    auto button = UIButton::systemDialogButton(title, [weak, index] {
        if (auto alert = weak.lock()) alert->tapButtonAtIndex(index);
    });
    m_buttons.push_back(button);
    addSubview(button);
    // Buttons can be added after create; this makes the next layout pass place the new button.
    setNeedsLayout();
    return index;
}

std::string UIAlertView::buttonTitleAtIndex(int index) const {
    auto button = buttonAtIndex(index);
    return button ? button->titleForState(UIControlStateNormal) : std::string();
}

std::shared_ptr<UIButton> UIAlertView::buttonAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return nullptr;
    return m_buttons[size_t(index)];
}

void UIAlertView::layoutSubviews() {
    const double width = bounds().size.width;
    double y = kMargin;
    // Worked positions: the title sits at y 16, the message at 16 + 22 + 4 = 42, and the buttons
    // at 42 + the message height + 16.
    m_titleLabel->setFrame(CGRectMake(kMargin, y, width - 2 * kMargin, kTitleHeight));
    y += kTitleHeight + 4;
    const double messageHeight = this->messageHeight(width);
    m_messageLabel->setFrame(CGRectMake(kMargin, y, width - 2 * kMargin, messageHeight));
    y += messageHeight + kMargin;
    // Two buttons sit side by side; one or more than two are stacked.
    if (m_buttons.size() == 2) {
        // Each half is 0.5 points short, which leaves a 1-point gap in the middle. At a width of
        // 270 the buttons span 0 to 134.5 and 135.5 to 270.
        m_buttons[0]->setFrame(CGRectMake(0, y, width / 2 - 0.5, kButtonHeight));
        m_buttons[1]->setFrame(CGRectMake(width / 2 + 0.5, y, width / 2 - 0.5, kButtonHeight));
        return;
    }
    for (const auto& button : m_buttons) {
        button->setFrame(CGRectMake(0, y, width, kButtonHeight));
        // Stacked rows are 1 point apart, as chromeHeight counts them.
        y += kButtonHeight + 1;
    }
}

double UIAlertView::chromeHeight() const {
    // This must match layoutSubviews, where two buttons share a row. Each row counts 45 points, so
    // two buttons give 16 + 22 + 4 + 16 + 45 = 103 and three buttons give 193.
    const size_t rows = m_buttons.size() == 2 ? 1 : m_buttons.size();
    return kMargin + kTitleHeight + 4 + kMargin + double(rows) * (kButtonHeight + 1);
}

double UIAlertView::messageHeight(double panelWidth) const {
    // An empty message takes no height, but layoutSubviews still adds kMargin after it.
    if (m_message.empty()) return 0;
    const double needed = m_messageLabel->sizeThatFits({panelWidth - 2 * kMargin, 0}).height;
    // Only a message taller than the screen loses lines, so the buttons stay on it.
    const double room = UIScreen::mainScreen().bounds().size.height - 2 * kScreenMargin - chromeHeight();
    // The message is never shorter than one line, even when room is negative. On a 480-point
    // screen with three buttons, room is 480 − 40 − 193 = 247, so a message that needs 300 points
    // gets 247.
    return std::min(needed, std::max(room, m_messageLabel->font()->lineHeight()));
}

void UIAlertView::show() {
    // A second show while the alert is up does nothing.
    if (m_window) return;
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double height = chromeHeight() + messageHeight(kPanelWidth);
    setFrame(CGRectMake(std::round((screen.size.width - kPanelWidth) / 2),
        std::round((screen.size.height - height) / 2), kPanelWidth, height));
    setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin
        | UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    m_previousKeyWindow = UIApplication::sharedApplication().keyWindow();
    m_window = UIWindow::create(screen);
    m_window->setWindowLevel(UIWindowLevelAlert);
    m_window->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    m_window->addSubview(sharedFrom(this));
    m_window->makeKeyAndVisible();
    // The panel is laid out now, inside its window, so its subviews are in place before the first
    // drawing.
    layoutIfNeeded();
    // Cleared here because finishDismiss leaves m_closing set; without this an alert shown again
    // would ignore every tap.
    m_closing = false;
}

void UIAlertView::tapButtonAtIndex(int buttonIndex) {
    if (!m_window || m_closing) return;
    auto keepAlive = sharedFrom(this);
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, buttonIndex);
    dismissWithClickedButtonIndex(buttonIndex, true);
}

void UIAlertView::dismissWithClickedButtonIndex(int buttonIndex, bool animated) {
    // m_closing is set before the delegate call, so a tap or dismiss made from the delegate or
    // during the fade returns at once.
    if (!m_window || m_closing) return;
    m_closing = true;
    // Captured by the completion block below, this owner keeps the alert alive through the fade
    // even after the window drops it.
    auto keepAlive = sharedFrom(this);
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
    // Without animation the close finishes at once. Otherwise the whole window fades to
    // transparent over kCloseDuration and the close finishes in the completion block.
    if (!animated || !UIView::areAnimationsEnabled()) {
        finishDismiss(buttonIndex);
        return;
    }
    // A copy of the window keeps it alive for the animation block, since finishDismiss empties
    // m_window.
    auto window = m_window;
    UIView::animateWithDuration(
        kCloseDuration, 0, UIViewAnimationOptionNone, [window] { window->setAlpha(0); },
        [keepAlive, buttonIndex](bool) { keepAlive->finishDismiss(buttonIndex); });
}

void UIAlertView::finishDismiss(int buttonIndex) {
    auto keepAlive = sharedFrom(this);
    auto window = std::move(m_window);
    m_window.reset();
    // With no window left there is nothing to close, and the delegate is not told a second time.
    if (!window) return;
    removeFromSuperview();
    window->setHidden(true);
    if (auto previous = m_previousKeyWindow.lock()) previous->makeKeyWindow();
    if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, buttonIndex);
}
