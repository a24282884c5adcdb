#pragma once

#include "kit/foundation/Value.h"

#include <string>

class AppDelegate;

/// Stand-in for the push-registration service until the settings subsystem exists: it keeps
/// the last token it was asked to register and the last payload handed to it. Main queue only.
class PushNotificationController {
public:
    static PushNotificationController& shareController();

    bool needToSendDeviceInfos(const std::string& token, const std::string& appVersion) const;
    void sendDeviceInfosToService(const std::string& token, const std::string& appVersion);
    void handlePushNotificationInfo(const Value& info, AppDelegate& delegate);

    const std::string& sentToken() const { return m_sentToken; }
    const Value& lastPushInfo() const { return m_pushInfo; }

private:
    std::string m_sentToken;
    std::string m_sentVersion;
    Value m_pushInfo;
};
