/*
 * Holds the shared helpers the sticker screens use to leave through their navigation controller,
 * plus the maker for their fixed-size bar buttons.
 */
#include "creation/StickerScreenActions.h"

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIViewController.h"
#include "ui/PXActionButton.h"
#include "ui/ZEPAAlertView.h"

namespace StickerScreenActions {

namespace {
constexpr double kBarButtonSize = 44;
}

void popToCameraScreen(UIViewController& screen) {
    auto navigation = screen.navigationController();
    // A screen outside any navigation stack has nothing to pop.
    if (!navigation) return;
    // Scans from the bottom of the stack and pops to the first screen whose nib name matches, so a
    // second camera screen higher up is skipped.
    for (const auto& candidate : navigation->viewControllers())
        if (candidate->nibName() == kCameraScreenName) {
            navigation->popToViewController(candidate.get(), true);
            return;
        }
}

void askBackToHome(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    auto yes = PXActionButton::buttonWithTitle(kBackToHomeYes);
    // The screen is captured weakly, so an alert that outlives the screen pops nothing.
    yes->setAction([weak] {
        auto screen = weak.lock();
        if (!screen) return;
        if (auto navigation = screen->navigationController())
            navigation->popToRootViewControllerAnimated(true);
    });
    // The alert has no message, and its "否" cancel button has no action of its own.
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        std::string(kBackToHomeTitle), std::nullopt, PXActionButton::buttonWithTitle(kBackToHomeNo), {yes});
    alert->show();
}

std::shared_ptr<UIButton> barButton(const std::string& imageName) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(0, 0, kBarButtonSize, kBarButtonSize));
    button->setImage(UIImage::imageNamed(imageName), UIControlStateNormal);
    return button;
}

} // namespace StickerScreenActions
