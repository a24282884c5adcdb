/*
 * Turns store links into the web pages this storeless desktop build opens instead, and builds
 * store links from the settings. appIdOf pulls a product's numeric id from a link's last path part
 * or its query. webPageFor uses that id to send this app's own link to its update-page setting,
 * and rebuilds any other store link that has a host as an https page. pageLink and ownPageLink
 * read the store host and this app's id from the settings on each call.
 */
#include "kit/sdk/DesktopStore.h"

#include "kit/foundation/NSURL.h"
#include "kit/foundation/StoreLink.h"
#include "kit/sdk/AppSettings.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace DesktopStore {
namespace {

// Empty text counts as not all digits, so "id" alone or "id=" yields no id.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Example: "id123" gives "123", while "id", "idx12" and "ID123" give "" because the prefix check
// is case-sensitive.
std::string idAfterPrefix(std::string_view text) {
    if (text.size() < 3 || text.substr(0, 2) != "id") return {};
    text.remove_prefix(2);
    return allDigits(text) ? std::string(text) : std::string();
}

} // namespace

std::string appIdOf(const std::string& url) {
    auto parsed = NSURL::URLWithString(url);
    if (!parsed) return {};
    if (auto id = idAfterPrefix(parsed->lastPathComponent()); !id.empty()) return id;
    if (!parsed->query()) return {};
    std::string_view query = *parsed->query();
    // Walks the query's &-separated items in order and takes the first "id=" whose value is all
    // digits, still undecoded; for example "mt=8&id=42" gives "42".
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view item = query.substr(0, end);
        if (item.substr(0, 3) == "id=" && allDigits(item.substr(3))) return std::string(item.substr(3));
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return {};
}

std::string webPageFor(const std::string& url) {
    if (!isStoreLink(url)) return url;
    auto parsed = NSURL::URLWithString(url);
    // An install manifest is no page to read.
    if (!parsed || parsed->scheme() == "itms-services") return {};
    const std::string ownId = AppSettings::stringForKey(kAppStoreAppIdSetting);
    // This comes before the host test, so this app's own link goes to its update page even without
    // a host; an unset page setting gives "".
    if (!ownId.empty() && appIdOf(url) == ownId) return AppSettings::stringForKey(kOwnStorePageSetting);
    if (parsed->host().empty()) return {};
    // Host, path and query only: no user or port rides along to the browser.
    std::string page = "https://" + parsed->host() + parsed->encodedPath();
    if (parsed->query()) page += "?" + *parsed->query();
    return page;
}

std::string pageLink(StorePage page, const std::string& id) {
    return storePageLink(page, AppSettings::stringForKey(kAppStoreHostSetting), id);
}

std::string ownPageLink(StorePage page) {
    return pageLink(page, AppSettings::stringForKey(kAppStoreAppIdSetting));
}

} // namespace DesktopStore
