/*
 * Answers reachability through a replaceable hook: when a hook is set it alone decides, otherwise
 * the app's standard check runs with the same alert flag.
 */
#include "services/NetworkCheck.h"

#include "Utilities/Net_Interface.h"

namespace NetworkCheck {

namespace {

std::function<bool(bool)>& check() {
    static std::function<bool(bool)> hook;
    return hook;
}

} // namespace

bool isNetworkCanUse(bool showAlert) {
    if (check()) return check()(showAlert);
    return Net_Interface::isNetworkCanUse(showAlert);
}

void setCheck(std::function<bool(bool showAlert)> hook) {
    check() = std::move(hook);
}

} // namespace NetworkCheck
