/*
 * Dresses a screen as a plain page with a centred bold title and a back button. The button's
 * action pops the screen from its navigation stack or dismisses it.
 */
#include "app/PlaceholderScreen.h"

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIViewController.h"
#include "ui/Palette.h"

void PlaceholderScreen::decorate(UIViewController& screen, const std::string& title) {
    auto view = screen.view();
    view->setBackgroundColor(Palette::cloud());
    // Leaves a 20-point margin on each side: in a 320-wide view the label is 280 wide.
    auto label = UILabel::create(CGRectMake(20, 120, view->bounds().size.width - 40, 40));
    label->setText(title);
    label->setFont(UIFont::boldSystemFontOfSize(20));
    label->setTextAlignment(UITextAlignment::Center);
    label->setBackgroundColor(UIColor::clearColor());
    view->addSubview(label);
    auto back = UIButton::buttonWithType(UIButtonType::RoundedRect);
    back->setFrame(CGRectMake(10, 20, 70, 36));
    back->setTitle("返回", UIControlStateNormal);
    // A weak capture, so the button's action does not keep its own screen alive; the screen must
    // already be owned by a shared_ptr.
    std::weak_ptr<UIViewController> weak
        = std::static_pointer_cast<UIViewController>(screen.shared_from_this());
    back->addTarget(
        &screen,
        [weak](UIControl&, UIEvent*) {
            auto self = weak.lock();
            if (!self) return;
            // Pops only when another screen lies beneath it on the stack; otherwise a presented
            // screen dismisses itself, and a screen that is neither does nothing.
            if (auto nav = self->navigationController(); nav && nav->viewControllers().size() > 1)
                nav->popViewControllerAnimated(true);
            else if (self->presentingViewController())
                self->dismissViewControllerAnimated(true);
        },
        UIControlEventTouchUpInside);
    view->addSubview(back);
}
