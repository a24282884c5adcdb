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
#include "sharing/PXShareDataSourceManager.h"
#include "ui/PXActionButton.h"
#include "ui/TrickPopupView.h"

namespace ShareTip {

namespace {

struct KeptTip {
    bool waiting {false};
    std::weak_ptr<UIViewController> host;
};

KeptTip& keptTip() {
    static KeptTip tip;
    return tip;
}

bool wasShown() {
    return !NSUserDefaults::standardUserDefaults()->objectForKey(kShownKey).isNull();
}

bool show(std::weak_ptr<UIViewController> host) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (wasShown()) return false;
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

} // namespace

bool showOnce(std::weak_ptr<UIViewController> host) {
    if (wasShown()) return false;
    if (PXAppState::sharedAppState()->appLoadType() != AppLoadType::Normal) {
        keptTip() = {true, std::move(host)};
        return true;
    }
    return show(std::move(host));
}

void showKept() {
    if (!keptTip().waiting) return;
    auto host = keptTip().host.lock();
    keptTip() = {};
    // The screen that shared may be gone: the page then opens over the screens now shown.
    if (!host)
        if (auto window = UIApplication::sharedApplication().keyWindow()) host = window->rootViewController();
    show(host);
}

void install() {
    PXShareDataSourceManager::setUnclaimedSuccessHandler([](int platform) {
        if (platform == kSharePlatformWeChat) showOnce({});
    });
}

} // namespace ShareTip
