#include "app/SystemLinks.h"

#include "kit/foundation/AsciiText.h"
#include "kit/foundation/HostName.h"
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

std::string noticeFor(const std::string& url) {
    if (url.empty() || (isStoreLink(url) && webLinkFor(url).empty())) return kNoStorePageText;
    // A link the opener refuses never reached a browser: the notice says why instead. Only web
    // links go to the browser, so one of another scheme (ftp:, javascript:) is refused as such.
    const std::string link = webLinkFor(url);
    const std::string scheme = urlScheme(link);
    if (scheme != "http" && scheme != "https") return kRefusedLinkText;
    auto checked = DesktopOpener::webLinkToOpen(link);
    if (checked) return kNoBrowserText;
    return checked.error().code == HostName::kRefusedHost ? kRefusedHostText : kRefusedLinkText;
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
    application.setCannotOpenNotice(
        [](const std::string& url) { ProgressHUD::showImage(nullptr, noticeFor(url)); });
}

} // namespace SystemLinks
