/*
 * Shows the one-time share tip and records in the user defaults that it was shown, so later calls
 * do nothing. showOnce checks that record, and while the app was entered by another app's request
 * it only marks the tip as kept. showKept later shows a kept tip and clears the mark. The tip's
 * button logs an event and presents the ad browser for the tips placement over whichever screen is
 * frontmost when it is pressed.
 */
#include "creation/ShareTip.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/PXAppState.h"
#include "content/AdWebViewController.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWindow.h"
#include "ui/PXActionButton.h"
#include "ui/TrickPopupView.h"

#include <memory>

namespace ShareTip {

namespace {

// Set by showOnce while another app's request shows. It lives only in memory, so a kept tip not
// shown before the process ends is not shown then; the defaults record is still unset, so a later
// share can show it.
bool& keptTip() {
    static bool waiting = false;
    return waiting;
}

// Any object stored under the key counts as shown; its value is never read.
bool wasShown() {
    return !NSUserDefaults::standardUserDefaults()->objectForKey(kShownKey).isNull();
}

// The screen under the tip as the button is pressed: the top of what the frontmost window of
// the app's screens presents. The screen that shared may be gone, or covered, by then.
std::shared_ptr<UIViewController> screenNowShown() {
    const auto windows = UIApplication::sharedApplication().windows();
    // Walks the windows from last to first and takes the first normal-level one that is visible.
    // Its chain of presented screens is then followed to the top.
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        if ((*window)->windowLevel() != UIWindowLevelNormal || (*window)->isHidden()) continue;
        auto screen = (*window)->rootViewController();
        while (screen && screen->presentedViewController())
            screen = screen->presentedViewController();
        return screen;
    }
    return nullptr;
}

bool show() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // Checked again here because showKept reaches show without passing through showOnce's check.
    if (wasShown()) return false;
    UsageAnalytics::event("tutorial_impr");
    auto read = PXActionButton::buttonWithTitle(LocalizedStrings::text(kOkKey));
    read->setAction([] {
        UsageAnalytics::event("tutorial_read");
        auto screen = screenNowShown();
        auto browser = AdWebViewController::browserForAd(PXAdSystem::system()->requestAdAt(AdPlacementTips));
        // Nothing is presented when no screen is found or the ad system gives no browser.
        if (screen && browser) screen->presentViewController(browser, true);
    });
    auto tip = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<TrickPopupView>(
        LocalizedStrings::text(kMessageKey), std::nullopt, read, {});
    tip->show();
    // Written right after the popup shows, before any press, so a tip closed without pressing
    // still counts as shown.
    defaults->setObject(Value(true), kShownKey);
    defaults->synchronize();
    return true;
}

} // namespace

bool showOnce() {
    if (wasShown()) return false;
    // Any entry other than Normal defers the tip; true is still returned, although nothing shows
    // yet.
    if (PXAppState::sharedAppState()->appLoadType() != AppLoadType::Normal) {
        keptTip() = true;
        return true;
    }
    return show();
}

void showKept() {
    if (!keptTip()) return;
    // Cleared before showing, so a second call does nothing.
    keptTip() = false;
    show();
}

} // namespace ShareTip
