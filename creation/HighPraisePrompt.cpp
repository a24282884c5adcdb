/*
 * Decides whether to show the rating prompt, and shows it. showHighPraiseWindow() first runs
 * checkHighPraiseTag(), which compares the app version with the stored tag. On the App Store
 * channel, the check returns the shared flag and starts a fresh switch request that will update
 * it. Showing the prompt stores the current version, so later checks fail until the version rises.
 */
#include "creation/HighPraisePrompt.h"

#include "Utilities/ClickCount.h"
#include "Utilities/LocalizedStrings.h"
#include "Utilities/NSString+VersionUtil.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/DesktopStore.h"
#include "kit/uikit/UIApplication.h"
#include "sharing/PXHighPraiseRequest.h"
#include "ui/PXActionButton.h"
#include "ui/ZEPAAlertView.h"

HighPraisePrompt::HighPraisePrompt(bool& flag)
    : m_flag(flag) { }

HighPraisePrompt::~HighPraisePrompt() {
    // Cancels the pending switch request, so the request ends with the prompt that owns it.
    cancelRequest();
}

void HighPraisePrompt::cancelRequest() {
    if (m_request) m_request->cancelRequest();
}

std::string HighPraisePrompt::channelId() {
    auto path = NSBundle::mainBundle()->pathForResource("Channel", "plist");
    // With no channel list, the app counts as the App Store channel, just as it does with an empty
    // or missing id.
    if (!path) return kAppStoreChannel;
    auto list = PropertyList::readFile(*path);
    auto id = list ? (*list)["ChannelID"].toText() : std::nullopt;
    return id && !id->empty() ? *id : kAppStoreChannel;
}

std::string HighPraisePrompt::storeURL() {
    return DesktopStore::ownPageLink(StorePage::Review);
}

bool HighPraisePrompt::checkHighPraiseTag() {
    const std::string version = NSStringVersionUtil::appVersion();
    const std::string tag = NSUserDefaults::standardUserDefaults()->stringForKey(kTagKey).value_or("0");
    // When no tag is stored, the version is compared with "0". An equal or lower version also
    // clears the shared flag.
    if (!NSStringVersionUtil::isGreaterThan(version, tag)) {
        m_flag = false;
        return false;
    }
    if (channelId() != kAppStoreChannel) {
        m_flag = true;
        return true;
    }
    // The answer comes later and counts for the next check; this one reads the last answer.
    if (!m_request) m_request = PXHighPraiseRequest::create();
    bool* flag = &m_flag;
    // The callback writes through a pointer to the shared flag, not to this prompt.
    m_request->requestHighPraise([flag](bool on) { *flag = on; });
    return m_flag;
}

bool HighPraisePrompt::showHighPraiseWindow() {
    if (!checkHighPraiseTag()) return false;
    auto cancel = PXActionButton::buttonWithTitle(LocalizedStrings::text(kCancelKey));
    // Each button counts its own tap under its own click index.
    cancel->setAction([] { ClickCount::increaseCountForStringIndex(kClickCancel); });
    auto rate = PXActionButton::buttonWithTitle(LocalizedStrings::text(kRateKey));
    rate->setAction([] {
        ClickCount::increaseCountForStringIndex(kClickRate);
        // An empty store link means no usable host or app id, so the app reports that the link
        // cannot be opened instead of opening it.
        if (const std::string url = storeURL(); !url.empty())
            UIApplication::sharedApplication().openURL(url);
        else
            UIApplication::sharedApplication().noticeCannotOpenURL({});
    });
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        LocalizedStrings::text(kTitleKey), LocalizedStrings::text(kMessageKey), cancel, {rate});
    alert->show();
    // Stored at once, whichever button the user will press.
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(NSStringVersionUtil::appVersion()), kTagKey);
    defaults->synchronize();
    return true;
}
