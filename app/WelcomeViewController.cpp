/*
 * Gives the welcome view a coloured background and one start button; a tap on it reports the end
 * to the delegate, which is held weakly.
 */
#include "app/WelcomeViewController.h"

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"

void WelcomeViewController::viewDidLoad() {
    auto view = this->view();
    view->setBackgroundColor(UIColor::colorWithRGB255(255, 201, 60));
    auto start = UIButton::buttonWithType(UIButtonType::RoundedRect);
    // The button is 140 wide and sits 120 points above the bottom: on a 568-tall view its top is
    // at y 448.
    start->setFrame(CGRectMake(90, view->bounds().size.height - 120, 140, 44));
    start->setTitle("开始使用", UIControlStateNormal);
    start->addTarget(
        this, [this](UIControl&, UIEvent*) { endAnimate(); }, UIControlEventTouchUpInside);
    view->addSubview(start);
}

void WelcomeViewController::endAnimate() {
    auto keepAlive = sharedFrom(this);
    // If the delegate is already gone, the tap does nothing.
    if (auto delegate = m_delegate.lock()) delegate->welcomeViewControllerDidEndAnimate(*this);
}
