/*
 * Builds the root screen of an alert's window and runs its appear and close animations. Loading
 * the view pulls the shared dimming view in behind the alert. viewDidLoad then hides the panel,
 * fades the dimming in over kBackgroundDuration and hands over to popIn, which scales the panel up
 * through keyframes; the buttons only become interactive once that pop starts.
 * dismissViewController fades either the whole view or only the panel, then returns control
 * through its completion.
 */
#include "ui/PXAlertViewController.h"

#include "kit/uikit/UIScreen.h"

void PXAlertViewController::setAlertView(std::shared_ptr<PXAlertView> alertView) {
    m_alertView = std::move(alertView);
    // Reading view() loads the view here, so viewDidLoad runs during this call; it only finds the
    // alert because m_alertView was stored on the line above.
    auto view = this->view();
    if (m_alertView) view->addSubview(m_alertView);
}

void PXAlertViewController::loadView() {
    auto view = UIView::create(UIScreen::mainScreen().bounds());
    view->setBackgroundColor(UIColor::clearColor());
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(view);
    // One dimming view for all alerts: it leaves an earlier alert's screen for this one.
    m_backgroundView = PXBackgroundView::sharedBackground();
    // Detaching first moves the single shared instance out of whichever earlier alert window held
    // it; index 0 keeps it behind the alert added later.
    m_backgroundView->removeFromSuperview();
    m_backgroundView->setFrame(view->bounds());
    view->insertSubview(m_backgroundView, 0);
}

void PXAlertViewController::setButtonsEnabled(bool enabled) {
    if (!m_alertView) return;
    if (auto cancel = m_alertView->cancelButton()) cancel->setUserInteractionEnabled(enabled);
    if (auto other = m_alertView->otherButton()) other->setUserInteractionEnabled(enabled);
}

void PXAlertViewController::viewDidLoad() {
    if (m_alertView) m_alertView->containerView()->setAlpha(0);
    // Taps stay off through the dimming fade and until the pop begins, so a button cannot fire
    // while the panel is still invisible.
    setButtonsEnabled(false);
    // Held weakly so a controller released during the fade does not start a pop.
    std::weak_ptr<PXAlertViewController> weakSelf = sharedFrom(this);
    auto background = m_backgroundView;
    UIView::animateWithDuration(
        kBackgroundDuration, [background] { background->setAlpha(1); },
        [weakSelf](bool) {
            if (auto self = weakSelf.lock()) self->popIn();
        });
}

void PXAlertViewController::popIn() {
    if (!m_alertView) return;
    auto panel = m_alertView->containerView();
    panel->setAlpha(1);
    auto pop = CAKeyframeAnimation::animationWithKeyPath("transform");
    pop->setDuration(kPopDuration);
    // With key times 0, 0.5, 0.75 and 1 over 0.4 s, the panel grows from 1% to 110% by 0.2 s,
    // shrinks back to 90% by 0.3 s and settles at full size at 0.4 s.
    pop->setValues({CATransform3DMakeScale(0.01, 0.01, 1), CATransform3DMakeScale(1.1, 1.1, 1),
        CATransform3DMakeScale(0.9, 0.9, 1), CATransform3DIdentity});
    pop->setKeyTimes({0, 0.5, 0.75, 1});
    const auto easeInOut = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
    pop->setTimingFunctions({easeInOut, easeInOut, easeInOut});
    // Being the delegate is what lets animationDidStart turn the buttons back on.
    pop->setDelegate(sharedFrom(this));
    panel->layer()->addAnimation(pop, kPopKey);
}

void PXAlertViewController::animationDidStart(CAAnimation*) {
    setButtonsEnabled(true);
}

void PXAlertViewController::dismissViewController(std::function<void()> completion, Dimming dimming) {
    std::shared_ptr<UIView> view = this->view();
    // With Stays, only the panel fades, and the dimming view keeps its alpha for the alert that
    // follows.
    if (dimming == Dimming::Stays && m_alertView) view = m_alertView->containerView();
    UIView::animateWithDuration(
        PXAlertView::kCloseDuration, [view] { view->setAlpha(0); },
        [completion = std::move(completion)](bool) {
            // Runs on every finish, whether or not the fade completed.
            if (completion) completion();
        });
}
