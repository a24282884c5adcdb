#include "kit/sdk/AWApi.h"

#include "kit/foundation/Log.h"
#include "kit/sdk/SDKIncomingURL.h"

bool AWApi::handleOpenURL(std::string_view text, AWApiDelegate& delegate) {
    auto url = SDKIncomingURL::parse(text);
    if (!url || url->host != "aw") return false;
    if (url->path.starts_with("/req") || url->path == "/resp") {
        // An unchecked payload must not take over the screen.
        logWarning("wallet", "payload refused: no checked decoder for " + url->path);
        return false;
    }
    logWarning("wallet", "unknown path " + url->path);
    return false;
}
