#include "app/PushNotificationController.h"

PushNotificationController& PushNotificationController::shareController() {
    static PushNotificationController controller;
    return controller;
}

bool PushNotificationController::needToSendDeviceInfos(
    const std::string& token, const std::string& appVersion) const {
    return token != m_sentToken || appVersion != m_sentVersion;
}

void PushNotificationController::sendDeviceInfosToService(
    const std::string& token, const std::string& appVersion) {
    m_sentToken = token;
    m_sentVersion = appVersion;
}

void PushNotificationController::handlePushNotificationInfo(const Value& info, AppDelegate&) {
    m_pushInfo = info;
}
