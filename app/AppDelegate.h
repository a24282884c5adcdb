#pragma once

#include "kit/sdk/AWApiObject.h"
#include "kit/sdk/QQApiInterface.h"
#include "kit/sdk/WXApiObject.h"
#include "kit/uikit/UIApplication.h"
#include "services/PushNotificationController.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class PXAppState;
class UINavigationController;
class UIView;
class UIWindow;

/// The application's delegate: builds the window and the main navigation controller with the
/// home screen, runs the launch steps in their fixed order, routes incoming URLs to the SDKs,
/// turns their requests into the album or camera screen at the window root and their share
/// answers into notifications, and puts the main navigation controller back when the app goes
/// to the background. Held by the application. Main queue only.
class AppDelegate : public UIApplicationDelegate,
                    public WXApiDelegate,
                    public QQApiInterfaceDelegate,
                    public AWApiDelegate,
                    public PushNotificationHost,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr const char* kShareSuccessNotification = "PXThirdPlatformShareSuccessNotification";
    static constexpr const char* kShareCancelNotification = "PXThirdPlatformShareCancelNotification";
    /// The user-info key of a share result that names the transaction of the share.
    static constexpr const char* kShareTransactionKey = "transaction";

    /// The running application's delegate, when it is an AppDelegate.
    static std::shared_ptr<AppDelegate> shared();

    bool applicationDidFinishLaunchingWithOptions(UIApplication& application, const Value& options) override;
    void applicationDidEnterBackground(UIApplication& application) override;
    void applicationDidBecomeActive(UIApplication& application) override;
    void applicationWillTerminate(UIApplication& application) override;
    Result<void> applicationOpenURL(
        UIApplication& application, const std::string& url, const std::string& sourceApplication) override;
    /// The platform's older URL entry: no wallet-app row.
    bool applicationHandleOpenURL(UIApplication& application, const std::string& url);
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(
        UIApplication& application, std::span<const uint8_t> deviceToken);
    void applicationDidReceiveRemoteNotification(UIApplication& application, const Value& userInfo);
    /// Asks for this install's device token and takes the notifications the user opens.
    void registerForRemoteNotifications();

    // PushNotificationHost
    std::shared_ptr<UIWindow> pushHostWindow() const override { return m_window; }
    void setPushHostWindow(std::shared_ptr<UIWindow> window) override { setWindow(std::move(window)); }
    std::shared_ptr<UINavigationController> pushHostNavigationController() const override {
        return m_navigationController;
    }
    void setPushHostNavigationController(std::shared_ptr<UINavigationController> controller) override {
        setNavigationController(std::move(controller));
    }
    std::shared_ptr<UIViewController> makeHomeScreen() override;
    bool isHomeScreen(const UIViewController& screen) const override;
    /// Ends a request of WeChat or the wallet app: the entry type goes back to normal and the
    /// main navigation controller back to the window's root, with nothing left over it of the
    /// request's screens. Nothing changes on the main screens.
    void showMainScreens() override;

    using AWApiDelegate::onReq;
    using AWApiDelegate::onResp;
    using QQApiInterfaceDelegate::onReq;
    using QQApiInterfaceDelegate::onResp;
    using WXApiDelegate::onReq;
    using WXApiDelegate::onResp;
    /// Each request first closes the popup, every alert and the presented screen; WeChat's
    /// requests and the wallet app's requests for a new or a saved sticker then put their screen
    /// at the window's root, and any other kind leaves the window as it is.
    void onReq(const BaseReq& request) override;
    void onResp(const BaseResp& response) override;
    void onReq(const QQBaseReq& request) override;
    void onResp(const QQBaseResp& response) override;
    void onReq(const AWBaseReq& request) override;
    void onResp(const AWBaseResp& response) override;

    const std::shared_ptr<UIWindow>& window() const { return m_window; }
    void setWindow(std::shared_ptr<UIWindow> window) { m_window = std::move(window); }
    const std::shared_ptr<UINavigationController>& navigationController() const {
        return m_navigationController;
    }
    void setNavigationController(std::shared_ptr<UINavigationController> controller) {
        m_navigationController = std::move(controller);
    }

    void createInterface();
    /// Closes the alerts among the views, depth first, not looking inside an alert: system alerts
    /// and action sheets with their cancel index, not animated; the app's own alerts without
    /// telling their delegates of a button.
    void hideAllAlertView(const std::vector<std::shared_ptr<UIView>>& views);
    /// Closes the view when it is a system alert view or action sheet (with its cancel index,
    /// not animated); false for any other view.
    static bool closeSystemAlert(UIView& view);

    /// The URL schemes other apps open this one by under the current settings, lower-cased.
    static std::vector<std::string> incomingSchemes();

    /// The launch steps in the order they ran (for tests and the log).
    const std::vector<std::string>& launchSteps() const { return m_launchSteps; }
    /// The launch ping's address, or "" when the ad-tracking service is not set.
    static std::string launchPingURL();
    /// The printed form of token data, "<0a1b2c3d 4e5f...>".
    static std::string printedDeviceToken(std::span<const uint8_t> token);
    /// A printed token without its brackets and blanks.
    static std::string deviceTokenText(const std::string& printed);
    /// The distribution channel from the bundle's "Channel" plist, "8888" when missing.
    static std::string channelId();
    static void addSkipBackupAttributeToPath(const std::string& path);
    /// The ad tile's store fallback: reports the partner's own app, then opens its store page.
    void openAppInStoreWithAppId(const std::string& appId);
    /// Asks the system to open the app's store page; says so while the store host is not set.
    void openAppWithId(const std::string& appId);
    /// The store's product page of the app `appId` (StorePage::Product), or "" without a host or a
    /// numeric id.
    static std::string storeURLForAppId(const std::string& appId);
    std::string idfaString() const { return {}; }
    std::string idfvString() const;

private:
    enum class Route { None, WeChat, SinaWeibo, TencentLogin, QQ, TencentLogin2, Wallet };
    Route routeForScheme(const std::string& scheme) const;
    /// Hands the URL to the part of the app its scheme belongs to: taken, or why not.
    Result<void> route(const std::string& url, bool allowWallet);
    void closeCoveringScreens();
    void showRequestScreen(std::shared_ptr<class UIViewController> screen);
    void step(const char* name) { m_launchSteps.emplace_back(name); }

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UINavigationController> m_navigationController;
    std::shared_ptr<PXAppState> m_appState;
    std::vector<std::string> m_launchSteps;
};
