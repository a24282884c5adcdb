/*
 * Tells store links apart by their URL scheme and builds the two store page links from a host and
 * an app id, refusing any input that could reshape the link.
 */
#include "kit/foundation/StoreLink.h"

#include "kit/foundation/AsciiText.h"

#include <algorithm>

bool isStoreLink(std::string_view url) {
    const std::string scheme = urlScheme(url);
    return scheme == "itms-apps" || scheme == "itms-appss" || scheme == "itms" || scheme == "itms-services";
}

std::string storePageLink(StorePage page, std::string_view host, std::string_view id) {
    // A host with a path or query, or an id that is not a number, would change the link.
    const bool hostOK = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return isAsciiAlphanumeric(c) || c == '.' || c == '-';
    });
    const bool idOK
        = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Either check failing gives an empty string; for example host "h/x" or id "12a" both do.
    if (!hostOK || !idOK) return {};
    const std::string base = "itms-apps://" + std::string(host);
    switch (page) {
    case StorePage::Review:
        return base + "/app/id" + std::string(id);
    case StorePage::Product:
        return base + "/us/app/id" + std::string(id) + "?mt=8";
    }
    // Reached only for a value outside the enum's two cases.
    return {};
}
