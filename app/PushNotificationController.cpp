/*
 * Records what was last registered with the push service and handles an opened push.
 * handlePushNotificationInfo keeps the payload, then closes the system alerts found by walking
 * every window's view tree recursively.
 */
#include "app/PushNotificationController.h"

#include "app/AppDelegate.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIWindow.h"

PushNotificationController& PushNotificationController::shareController() {
    static PushNotificationController controller;
    return controller;
}

bool PushNotificationController::needToSendDeviceInfos(
    const std::string& token, const std::string& appVersion) const {
    // A resend is needed when either the token or the app version differs from the last one sent.
    return token != m_sentToken || appVersion != m_sentVersion;
}

void PushNotificationController::sendDeviceInfosToService(
    const std::string& token, const std::string& appVersion) {
    m_sentToken = token;
    m_sentVersion = appVersion;
}

void PushNotificationController::handlePushNotificationInfo(const Value& info, AppDelegate&) {
    m_pushInfo = info;
    // Windows are gathered as plain views so the same walk can handle windows and subviews alike.
    std::vector<std::shared_ptr<UIView>> windows;
    for (const auto& window : UIApplication::sharedApplication().windows())
        windows.push_back(window);
    hideAllAlertView(windows);
}

void PushNotificationController::hideAllAlertView(const std::vector<std::shared_ptr<UIView>>& views) {
    // A view that closeSystemAlert closes is not searched further; any other view has its subviews
    // searched in turn.
    for (const auto& view : views)
        if (!AppDelegate::closeSystemAlert(*view))
            hideAllAlertView(std::vector(view->subviews())); // a copy: closing changes the list
}
