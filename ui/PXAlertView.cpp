/*
 * A modal panel with a title, a message and buttons, built either from PXActionButton items, whose
 * blocks it takes over, or from button titles reported to a delegate. One alert is on screen at a
 * time: show presents it in a window of its own at alert level or queues it, and every close path
 * ends in didClose, which opens the oldest waiting alert not yet dismissed. The panel's height
 * comes from panelHeight, fed by visibleMessageHeight, which lets a message too tall for the
 * screen scroll; layoutSubviews places the parts in that same order. The queue and the on-screen
 * alert are shared statics, used from the main queue only.
 */
#include "ui/PXAlertView.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIStringDrawing.h"
#include "ui/PXAlertViewController.h"

#include <algorithm>
#include <deque>

namespace {

const double kTextWidth = 258;
const double kTopMargin = 30;
const double kGap = 20;
const double kSideMargin = 10;
const double kBottomMargin = 13;
// Room the panel leaves above and below itself on the screen.
const double kScreenMargin = 20;

// The alert whose window is open, and the shown alerts waiting for it to close, oldest first.
// Never destroyed: alerts may outlive the statics at exit. Main queue only, like alerts.
std::weak_ptr<PXAlertView>& alertOnScreen() {
    static auto* alert = new std::weak_ptr<PXAlertView>();
    return *alert;
}

std::deque<std::shared_ptr<PXAlertView>>& waitingAlerts() {
    static auto* waiting = new std::deque<std::shared_ptr<PXAlertView>>();
    return *waiting;
}

// True when some queued alert has not begun to close, so the closing alert can leave the dimming
// on for it.
bool alertWaits() {
    auto& waiting = waitingAlerts();
    return std::any_of(
        waiting.begin(), waiting.end(), [](const auto& alert) { return !alert->isDismissing(); });
}

} // namespace

PXAlertView::PXAlertView()
    : UIView(UIScreen::mainScreen().bounds()) {
    setBackgroundColor(nullptr);
}

PXAlertView::~PXAlertView() = default;

void PXAlertView::setUpWithItems(std::optional<std::string> title, std::optional<std::string> message,
    std::shared_ptr<PXActionButton> cancelItem, std::vector<std::shared_ptr<PXActionButton>> otherItems) {
    // Only this path engages m_blockArray, so actionButton runs blocks only for alerts built from
    // items.
    m_blockArray.emplace();
    std::vector<std::shared_ptr<PXActionButton>> all;
    // The cancel item comes first, so it gets index 0; null items are dropped.
    if (cancelItem) all.push_back(std::move(cancelItem));
    for (auto& item : otherItems)
        if (item) all.push_back(std::move(item));
    std::weak_ptr<PXAlertView> weakSelf = sharedFrom(this);
    for (const auto& item : all) {
        m_buttons.push_back(item);
        m_items.push_back(item);
        // An empty block stands in for a missing action, so block i stays the block of button i.
        m_blockArray->push_back(item->action() ? item->action() : [] {});
        // The alert takes the item's block over; the item now forwards its taps to the alert.
        std::weak_ptr<PXActionButton> weakItem = item;
        // The forwarder holds both weakly: the alert owns the item through m_buttons, so strong
        // captures would form a cycle that would never be freed.
        item->setAction([weakSelf, weakItem] {
            auto self = weakSelf.lock();
            auto button = weakItem.lock();
            if (self && button) self->actionButton(button.get());
        });
    }
    m_title = std::move(title);
    m_message = std::move(message);
    commonInit();
}

void PXAlertView::setUpWithDelegate(std::optional<std::string> title, std::optional<std::string> message,
    std::weak_ptr<PXAlertViewDelegate> delegate, std::string cancelButtonTitle,
    std::optional<std::string> otherButtonTitle) {
    // Title items become buttons in commonInit, and their taps reach only the delegate, through
    // clickedButtonAtIndex.
    m_items.push_back(std::move(cancelButtonTitle));
    if (otherButtonTitle) m_items.push_back(std::move(*otherButtonTitle));
    m_delegate = std::move(delegate);
    m_title = std::move(title);
    m_message = std::move(message);
    commonInit();
}

void PXAlertView::commonInit() {
    m_needLayoutSubViews = true;
    m_containerView = UIView::create(bounds());
    m_containerView->setBackgroundColor(UIColor::clearColor());
    m_containerView->layer()->setShadowOffset(CGSizeZero);
    addSubview(m_containerView);
    if (m_title) {
        m_titleLabel = UILabel::create();
        m_titleLabel->setTextAlignment(UITextAlignment::Center);
        m_titleLabel->setBackgroundColor(UIColor::clearColor());
        m_titleLabel->setText(*m_title);
        m_containerView->addSubview(m_titleLabel);
    }
    if (m_message) {
        m_messageLabel = UILabel::create();
        m_messageLabel->setTextAlignment(UITextAlignment::Center);
        // Matches the 100-line cap that heightForMessageLabel measures with.
        m_messageLabel->setNumberOfLines(100);
        m_messageLabel->setBackgroundColor(UIColor::clearColor());
        m_messageLabel->setText(*m_message);
        m_containerView->addSubview(m_messageLabel);
    }
    std::weak_ptr<PXAlertView> weakSelf = sharedFrom(this);
    for (const auto& item : m_items) {
        std::shared_ptr<UIButton> button;
        // Item buttons are already in m_buttons, and title buttons are appended here, so m_buttons
        // follows the order of m_items in both kinds of alert.
        if (auto actionItem = std::get_if<std::shared_ptr<PXActionButton>>(&item)) {
            button = *actionItem;
        } else {
            const std::string& title = std::get<std::string>(item);
            button = UIButton::buttonWithType(UIButtonType::Custom);
            button->setBackgroundColor(UIColor::blackColor());
            button->setTitle(title, UIControlStateNormal);
            button->setTitle(title, UIControlStateHighlighted);
            button->addTarget(
                this,
                [weakSelf](UIControl& sender, UIEvent*) {
                    // Weak, so the button's target does not keep the alert alive.
                    if (auto self = weakSelf.lock()) self->actionButton(static_cast<UIButton*>(&sender));
                },
                UIControlEventTouchUpInside);
            m_buttons.push_back(button);
        }
        button->setAutoresizingMask(UIViewAutoresizingNone);
        m_containerView->addSubview(button);
    }
}

// With a single button there is no cancel button: that button counts as the other one.
std::shared_ptr<UIButton> PXAlertView::cancelButton() const {
    return m_buttons.size() >= 2 ? m_buttons[0] : nullptr;
}

std::shared_ptr<UIButton> PXAlertView::otherButton() const {
    if (m_buttons.size() >= 2) return m_buttons[1];
    if (m_buttons.size() == 1) return m_buttons[0];
    return nullptr;
}

// Measures the content at kTextWidth with the label's font and line break mode, up to maxHeight;
// with no content, or content that needs less, the result is minHeight.
double PXAlertView::heightForLabelAndContent(const UILabel& label, const std::optional<std::string>& content,
    double minHeight, double maxHeight) const {
    double needed = 0;
    if (content)
        needed = UIStringDrawing::sizeWithFont(
            *content, *label.font(), CGSizeMake(kTextWidth, maxHeight), label.lineBreakMode())
                     .height;
    return std::max(minHeight, needed);
}

double PXAlertView::heightForTitleLabel() const {
    if (!m_titleLabel) return 0;
    const double line = m_titleLabel->font()->lineHeight();
    return heightForLabelAndContent(*m_titleLabel, m_title, line, 2 * line);
}

double PXAlertView::heightForMessageLabel() const {
    if (!m_messageLabel) return 0;
    const double line = m_messageLabel->font()->lineHeight();
    return heightForLabelAndContent(*m_messageLabel, m_message, line, 100 * line);
}

std::shared_ptr<UIView> PXAlertView::messageView() const {
    if (m_messageScrollView) return m_messageScrollView;
    return m_messageLabel;
}

std::shared_ptr<UIScrollView> PXAlertView::messageScrollView() const {
    return m_messageScrollView;
}

// The rest of the panel is panelHeight(whole) minus whole, and the message gets the room that is
// left, but at least one line and at most all of it. For a 600-high message, 200 of other panel
// and 500 of room, 300 is shown.
double PXAlertView::visibleMessageHeight() const {
    if (!m_messageLabel) return 0;
    const double whole = heightForMessageLabel();
    const double room = bounds().size.height - 2 * kScreenMargin - addedPanelHeight();
    // A long message must not push the title and buttons off the screen: it scrolls instead.
    const double line = m_messageLabel->font()->lineHeight();
    return std::clamp(room - (panelHeight(whole) - whole), std::min(line, whole), whole);
}

double PXAlertView::preferredHeight() const {
    return panelHeight(visibleMessageHeight());
}

// Only content below the top margin adds a gap before the next part. With a 20-high title, a
// 40-high message and two buttons, the panel is 30 + 20 + 20 + 40 + 20 + kButtonHeight + 13; three
// or more items add only the gap.
double PXAlertView::panelHeight(double messageHeight) const {
    double h = kTopMargin;
    if (m_titleLabel) h = heightForTitleLabel() + kTopMargin;
    if (m_messageLabel) {
        if (h > kTopMargin) h += kGap;
        h += messageHeight;
    }
    if (!m_items.empty()) {
        if (h > kTopMargin) h += kGap;
        if (m_items.size() < 3) h += kButtonHeight;
    }
    if (m_appendView) h = h + kGap + m_appendView->frame().size.height;
    return h + kBottomMargin;
}

// Lays out once each time m_needLayoutSubViews is set, centring a panel of preferredHeight on the
// bounds and stacking title, message, append view and buttons downward.
void PXAlertView::layoutSubviews() {
    UIView::layoutSubviews();
    if (!m_needLayoutSubViews) return;
    const double h = preferredHeight();
    const CGRect b = bounds();
    m_containerView->setTransform(CGAffineTransformIdentity);
    m_containerView->setFrame(
        CGRectMake((b.size.width - kPanelWidth) / 2, (b.size.height - h) / 2, kPanelWidth, h));
    const double width = m_containerView->bounds().size.width;

    double y = kTopMargin;
    if (m_titleLabel) {
        m_titleLabel->setText(m_title.value_or(""));
        // Two lines, matching the two-line cap in heightForTitleLabel.
        m_titleLabel->setNumberOfLines(2);
        const double height = heightForTitleLabel();
        m_titleLabel->setFrame(CGRectMake(kSideMargin, kTopMargin, width - 2 * kSideMargin, height));
        y = height + kTopMargin;
    }
    if (m_messageLabel) {
        if (y > kTopMargin) y += kGap;
        m_messageLabel->setText(m_message.value_or(""));
        placeMessage(y, width - 2 * kSideMargin);
        // Advances by the visible height, which placeMessage also used for the scroll view when
        // the message is cut.
        y += visibleMessageHeight();
    }
    y += kGap;
    if (m_appendView) {
        CGRect frame = m_appendView->frame();
        frame.origin = CGPointMake(kSideMargin, y);
        m_appendView->setFrame(frame);
        y = y + frame.size.height + kGap;
    }
    if (m_buttons.size() == 2) {
        // Two buttons share the width less 30, which covers side margins of 10 and a gap of 10
        // between them; a 280-wide panel gives two buttons of 125.
        const double buttonWidth = (width - 30) / 2;
        m_buttons[0]->setFrame(CGRectMake(kSideMargin, y, buttonWidth, kButtonHeight));
        m_buttons[1]->setFrame(CGRectMake(kSideMargin + buttonWidth + 10, y, buttonWidth, kButtonHeight));
    } else if (m_buttons.size() == 1) {
        m_buttons[0]->setFrame(CGRectMake(kSideMargin, y, width - 2 * kSideMargin, kButtonHeight));
    }
    m_needLayoutSubViews = false;
}

// The label lies on the panel while the whole message fits; else in a scroll view of the
// visible height, scrolled to its top.
void PXAlertView::placeMessage(double y, double width) {
    const double whole = heightForMessageLabel();
    const double visible = visibleMessageHeight();
    if (visible >= whole) {
        if (m_messageScrollView) {
            m_messageScrollView->removeFromSuperview();
            m_messageScrollView.reset();
            // The label goes back onto the panel once the whole message fits again.
            m_containerView->addSubview(m_messageLabel);
        }
        m_messageLabel->setFrame(CGRectMake(kSideMargin, y, width, whole));
        return;
    }
    if (!m_messageScrollView) {
        m_messageScrollView = std::make_shared<UIScrollView>(CGRectZero);
        m_messageScrollView->setBackgroundColor(UIColor::clearColor());
        m_messageScrollView->setClipsToBounds(true);
        m_containerView->addSubview(m_messageScrollView);
        m_messageScrollView->addSubview(m_messageLabel);
    }
    m_messageScrollView->setFrame(CGRectMake(kSideMargin, y, width, visible));
    m_messageScrollView->setContentSize(CGSizeMake(width, whole));
    // Each layout scrolls the message back to its top.
    m_messageScrollView->setContentOffset(CGPointZero);
    m_messageLabel->setFrame(CGRectMake(0, 0, width, whole));
}

// A second show is ignored; while another alert is on screen this one waits its turn, and
// otherwise it opens at once.
void PXAlertView::show() {
    if (m_shown) return;
    m_shown = true;
    auto current = alertOnScreen().lock();
    if (current && current->isOnScreen()) {
        waitingAlerts().push_back(sharedFrom(this));
        return;
    }
    waitingAlerts().clear(); // left from an application that is gone: none waits without one on screen
    present();
}

// An alert counts as on screen only while its window exists, is not hidden and is still among the
// application's windows.
bool PXAlertView::isOnScreen() const {
    if (!m_alertWindow || m_alertWindow->isHidden()) return false;
    const auto windows = UIApplication::sharedApplication().windows();
    return std::find(windows.begin(), windows.end(), m_alertWindow) != windows.end();
}

// Remembers the key window so it can be given back on close, and records itself as the alert on
// screen only weakly.
void PXAlertView::present() {
    alertOnScreen() = sharedFrom(this);
    m_originalWindow = UIApplication::sharedApplication().keyWindow();
    m_alertWindow = UIWindow::create(UIScreen::mainScreen().bounds());
    m_alertWindow->setWindowLevel(UIWindowLevelAlert);
    m_alertWindow->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    m_alertViewController = std::make_shared<PXAlertViewController>();
    m_alertViewController->setAlertView(sharedFrom(this));
    m_alertWindow->setRootViewController(m_alertViewController);
    m_alertWindow->makeKeyAndVisible();
}

// The alert is kept alive across the block, which may release its last owner. A button not
// belonging to this alert is ignored, and the block runs only for item buttons, before the
// animated close.
void PXAlertView::actionButton(UIButton* button) {
    auto keepAlive = sharedFrom(this);
    auto it
        = std::find_if(m_buttons.begin(), m_buttons.end(), [&](const auto& b) { return b.get() == button; });
    if (it == m_buttons.end()) return;
    const int index = int(it - m_buttons.begin());
    if (dynamic_cast<PXActionButton*>(button) && m_blockArray && size_t(index) < m_blockArray->size()) {
        auto block = (*m_blockArray)[size_t(index)];
        if (block) block();
    }
    dismissWithClickedButtonIndex(index, true);
}

void PXAlertView::clickedButtonAtIndex(int buttonIndex) {
    if (auto delegate = m_delegate.lock()) delegate->pxAlertViewClickedButtonAtIndex(*this, buttonIndex);
}

void PXAlertView::releaseWindow() {
    m_alertViewController.reset();
    if (m_alertWindow) m_alertWindow->setHidden(true);
    m_alertWindow.reset();
}

// Tells the delegate first; the animated path leaves the rest to dismiss, while the other path
// closes synchronously here.
void PXAlertView::dismissWithClickedButtonIndex(int buttonIndex, bool animated) {
    auto keepAlive = sharedFrom(this);
    clickedButtonAtIndex(buttonIndex);
    if (animated) {
        dismiss();
        return;
    }
    releaseWindow();
    // Without this the app would be left with no key window.
    if (auto original = m_originalWindow.lock()) original->makeKeyAndVisible();
    didClose();
}

// The next waiting alert opens once this one's window is gone; one closed before its turn
// never opens.
void PXAlertView::didClose() {
    // Takes this alert out of the queue; only the alert on screen opens the next one, skipping
    // waiting alerts that are already dismissed.
    auto& waiting = waitingAlerts();
    std::erase_if(waiting, [this](const auto& alert) { return alert.get() == this; });
    if (alertOnScreen().lock().get() != this) return;
    alertOnScreen().reset();
    while (!waiting.empty()) {
        auto next = std::move(waiting.front());
        waiting.pop_front();
        if (next->m_dismissCalled) continue;
        next->present();
        return;
    }
}

void PXAlertView::dismiss(Completion completion) {
    // One close per alert: the state delegate hears it once. A later call's block still runs
    // once, after the window is gone: its caller may be waiting for it to show the next alert.
    if (m_dismissCalled) {
        if (!completion) return;
        if (!m_closed) {
            m_completions.push_back(std::move(completion));
            return;
        }
        auto self = sharedFrom(this);
        DispatchQueue::main()->async([self, completion = std::move(completion)] { completion(); });
        return;
    }
    m_dismissCalled = true;
    if (completion) m_completions.push_back(std::move(completion));
    auto self = sharedFrom(this);
    // The close runs later on the main queue, and m_closed is checked there because dismissAtOnce
    // may have closed the alert in the meantime.
    DispatchQueue::main()->async([self]() mutable {
        if (self->m_closed) return;
        auto finish = [self] { self->finishClose(); };
        // An alert that was never presented has no controller and closes without animation.
        if (!self->m_alertViewController) return finish();
        // The next alert takes the dimming over, so it stays on through the change.
        const bool followed = alertOnScreen().lock() == self && alertWaits();
        self->m_alertViewController->dismissViewController(finish,
            followed ? PXAlertViewController::Dimming::Stays : PXAlertViewController::Dimming::FadesOut);
    });
}

// Closes synchronously; setting m_dismissCalled keeps didClose from presenting this alert while it
// waits and sends later dismiss calls down the closed path.
void PXAlertView::dismissAtOnce() {
    if (m_closed) return;
    m_dismissCalled = true;
    auto keepAlive = sharedFrom(this);
    finishClose();
}

void PXAlertView::finishClose() {
    // An animated close under way when the alert was closed at once ends here only once.
    if (m_closed) return;
    auto keepAlive = sharedFrom(this);
    // The window goes and the old key window returns before didClose, so a next alert presented
    // there becomes key over it.
    releaseWindow();
    if (auto original = m_originalWindow.lock()) original->makeKeyAndVisible();
    didClose();
    m_closed = true;
    if (auto stateDelegate = m_viewStateDelegate.lock()) stateDelegate->didDismiss(*this);
    // Moved out first, so a completion that calls dismiss again finds m_closed set and no half-run
    // list; clear leaves the moved-from vector in a known empty state.
    auto completions = std::move(m_completions);
    m_completions.clear();
    for (auto& completion : completions)
        completion();
}

void PXAlertView::dismissWaitingAlerts() {
    // A copy: each close takes its alert out of the list.
    const auto waiting = waitingAlerts();
    // Each waiting alert has no controller, so its dismiss ends in finishClose, whose didClose
    // removes it from the queue.
    for (const auto& alert : waiting)
        alert->dismiss();
}
