#include "creation/ShareTip.h"

#include "Utilities/LocalizedStrings.h"
#include "content/AdWebViewController.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/uikit/UIViewController.h"
#include "ui/PXActionButton.h"
#include "ui/TrickPopupView.h"

namespace ShareTip {

bool showOnce(std::weak_ptr<UIViewController> host) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (!defaults->objectForKey(kShownKey).isNull()) return false;
    UsageAnalytics::event("tutorial_impr");
    auto read = PXActionButton::buttonWithTitle(LocalizedStrings::text(kOkKey));
    read->setAction([host] {
        UsageAnalytics::event("tutorial_read");
        auto screen = host.lock();
        auto browser = AdWebViewController::browserForAd(PXAdSystem::system()->requestAdAt(AdPlacementTips));
        if (screen && browser) screen->presentViewController(browser, true);
    });
    auto tip = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<TrickPopupView>(
        LocalizedStrings::text(kMessageKey), std::nullopt, read, {});
    tip->show();
    defaults->setObject(Value(true), kShownKey);
    defaults->synchronize();
    return true;
}

} // namespace ShareTip
