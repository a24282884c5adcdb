#pragma once

#include "kit/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class HttpOperation;
class UINavigationController;
class UIView;
class UIViewController;
class UIWindow;

/// What opening a push message needs of the application delegate: its window and main
/// navigation controller (both replaceable), and the home screen. While another app's request
/// shows its own screens at the window's root, the main navigation controller is out of the
/// window.
class PushNotificationHost {
public:
    virtual ~PushNotificationHost() = default;
    virtual std::shared_ptr<UIWindow> pushHostWindow() const = 0;
    virtual void setPushHostWindow(std::shared_ptr<UIWindow> window) = 0;
    virtual std::shared_ptr<UINavigationController> pushHostNavigationController() const = 0;
    virtual void setPushHostNavigationController(std::shared_ptr<UINavigationController> controller) = 0;
    /// A new home screen.
    virtual std::shared_ptr<UIViewController> makeHomeScreen() = 0;
    virtual bool isHomeScreen(const UIViewController& screen) const = 0;
    /// Ends another app's request unanswered: the main navigation controller goes back to the
    /// window's root, with nothing left over it of the request's screens.
    virtual void showMainScreens() = 0;
};

/// Links the platform's remote notifications to the push server: registers the device token
/// (again when the token, the app version or the system version changed, else at most every
/// two days), and acts on a notification the user opened from outside: closes the system's
/// alerts, brings the user to a home screen (rebuilding the window when needed) and opens the
/// message's web page in the in-app browser or shows its text in an alert. A message that only
/// shows an alert shows it over the screen on display, and one whose page would replace
/// screens holding typed text goes over them instead; so do a page and an alert while another
/// app's request shows its screens, which stay. A page whose address is refused opens nothing
/// and changes nothing: the notice that says so shows over the screens as they are. Main queue
/// only.
class PushNotificationController : public std::enable_shared_from_this<PushNotificationController> {
public:
    static constexpr const char* kTokenKey = "PX_PUSHNOTIFICATION_DEVICETOKEN";
    static constexpr const char* kAppVersionKey = "PX_PUSHNOTIFICATION_APPVERSION";
    static constexpr const char* kSystemVersionKey = "PX_PUSHNOTIFICATION_SYSTEMVERSION";
    static constexpr const char* kSendTimeKey = "PX_PUSHNOTIFICATION_DEVICETOKEN_SENDTIME";
    static constexpr const char* kRegistrationPath = "iphonevb_device.php";
    static constexpr double kSendTokenPeriodDays = 2.0;
    /// "ot" that opens "u" in the in-app browser.
    static constexpr int kOpenTypeBrowser = 4;

    static PushNotificationController& shareController();

    bool needToSendDeviceInfos(const std::string& token, const std::string& appVersion) const;
    void sendDeviceInfosToService(const std::string& token, const std::string& appVersion);
    void handlePushNotificationInfo(const Value& info, PushNotificationHost& host);
    /// Closes the system alert views and action sheets among the views, depth first, not
    /// looking inside them; the app's own alerts stay open.
    static void hideAllAlertView(const std::vector<std::shared_ptr<UIView>>& views);
    void showPushInfo(const Value& info);

    double sendTokenPeriod() const { return m_sendTokenPeriod; }
    std::optional<double> lastSendTokenDate() const { return m_lastSendTokenDate; }
    const Value& currentPushInfoDic() const { return m_currentPushInfoDic; }
    /// Whether a registration is in flight.
    bool isSending() const { return m_request != nullptr; }

    /// Forgets the instance; the next use reads the defaults again (between tests).
    static void resetForTesting();

private:
    PushNotificationController();
    void registered(
        const std::string& token, const std::string& appVersion, const std::string& systemVersion);

    double m_sendTokenPeriod {kSendTokenPeriodDays};
    std::optional<double> m_lastSendTokenDate;
    Value m_currentPushInfoDic;
    std::shared_ptr<HttpOperation> m_request;
};
