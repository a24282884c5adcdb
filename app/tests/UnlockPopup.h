#pragma once

// The share-unlock popup as a locked sticker brings it up, for tests of its share roads.

#include "kit/uikit/UIViewController.h"
#include "sharing/ShareUnlockPopupView.h"
#include "ui/PXPopupView.h"

#include <memory>
#include <string>

/// Shows the share-unlock popup for `unlockId` over `screen`; it pops in as the clock moves.
inline std::shared_ptr<ShareUnlockPopupView> showUnlockPopup(
    const std::shared_ptr<UIViewController>& screen, const std::string& unlockId) {
    auto popup = ShareUnlockPopupView::create();
    popup->setUnlockId(unlockId);
    popup->setViewController(screen);
    PXPopupView::showPopupView(popup, ShareUnlockPopupView::kPopupMaskType);
    screen->view()->addSubview(PXPopupView::sharedView());
    return popup;
}
