/*
 * Answers reachability questions through the kit's Reachability and, on request, reports being
 * offline through a replaceable presenter held in a lazily made static.
 */
#include "Utilities/Net_Interface.h"

#include "Utilities/LocalizedStrings.h"
#include "kit/foundation/Log.h"
#include "kit/net/Reachability.h"

namespace {

Net_Interface::OfflineAlertPresenter& presenter() {
    // Never deleted, so it stays usable at exit; it holds no callable until
    // setOfflineAlertPresenter runs.
    static Net_Interface::OfflineAlertPresenter* shown = new Net_Interface::OfflineAlertPresenter;
    return *shown;
}

} // namespace

bool Net_Interface::connectedToNetwork() {
    return Reachability::isReachable();
}

bool Net_Interface::isNetworkCanUse() {
    return connectedToNetwork();
}

bool Net_Interface::isNetworkCanUse(bool showAlert) {
    if (connectedToNetwork()) return true;
    // The texts are looked up by key on every call. With no presenter installed, only the message
    // is logged as a warning.
    if (showAlert) {
        const std::string title = LocalizedStrings::text(kOfflineTitleKey);
        const std::string message = LocalizedStrings::text(kOfflineMessageKey);
        const std::string button = LocalizedStrings::text(kOfflineButtonKey);
        if (presenter())
            presenter()(title, message, button);
        else
            logWarning("net", message);
    }
    return false;
}

// Both tests read the current status on each call, so they can both be false when the network is
// unreachable.
bool Net_Interface::isNetworkWIFI() {
    return Reachability::currentStatus() == ReachabilityStatus::ViaWiFi;
}

bool Net_Interface::isNetworkWWAN() {
    return Reachability::currentStatus() == ReachabilityStatus::ViaWWAN;
}

void Net_Interface::setOfflineAlertPresenter(OfflineAlertPresenter handler) {
    presenter() = std::move(handler);
}
