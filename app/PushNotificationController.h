#pragma once

#include "kit/foundation/Value.h"

#include <memory>
#include <string>
#include <vector>

class AppDelegate;
class UIView;

/// Stand-in for the push-registration service until the settings subsystem exists: it keeps
/// the last token it was asked to register and the last payload handed to it. Main queue only.
class PushNotificationController {
public:
    static PushNotificationController& shareController();

    bool needToSendDeviceInfos(const std::string& token, const std::string& appVersion) const;
    void sendDeviceInfosToService(const std::string& token, const std::string& appVersion);
    /// Keeps the payload after closing the system alerts of every window.
    void handlePushNotificationInfo(const Value& info, AppDelegate& delegate);
    /// Closes the system alert views and action sheets among the views, depth first, not
    /// looking inside them; the app's own alerts stay open.
    static void hideAllAlertView(const std::vector<std::shared_ptr<UIView>>& views);

    const std::string& sentToken() const { return m_sentToken; }
    const Value& lastPushInfo() const { return m_pushInfo; }

private:
    std::string m_sentToken;
    std::string m_sentVersion;
    Value m_pushInfo;
};
