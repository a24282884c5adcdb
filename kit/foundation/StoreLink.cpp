#include "kit/foundation/StoreLink.h"

#include "kit/foundation/AsciiText.h"

#include <string>

bool isStoreLink(std::string_view url) {
    const std::string scheme = urlScheme(url);
    return scheme == "itms-apps" || scheme == "itms-appss" || scheme == "itms" || scheme == "itms-services";
}
