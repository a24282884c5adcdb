#include "app/SystemLinks.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/StoreLink.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/sdk/DesktopStore.h"
#include "kit/uikit/UIApplication.h"

namespace SystemLinks {

std::string webLinkFor(const std::string& url) {
    return DesktopStore::webPageFor(url);
}

void install() {
    auto& application = UIApplication::sharedApplication();
    application.setSystemOpener([](const std::string& url) {
        const std::string link = webLinkFor(url);
        if (link.empty()) return false;
        // The portal answers later: a link it did not open is said so then.
        auto opened = DesktopOpener::open(
            link, [url] { UIApplication::sharedApplication().noticeCannotOpenURL(url); });
        if (!opened) logWarning("opener", opened.error().message);
        return bool(opened);
    });
    application.setCannotOpenNotice([](const std::string& url) {
        const bool noPage = url.empty() || (isStoreLink(url) && webLinkFor(url).empty());
        ProgressHUD::showImage(nullptr, noPage ? kNoStorePageText : kNoBrowserText);
    });
}

} // namespace SystemLinks
