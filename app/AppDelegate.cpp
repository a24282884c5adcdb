/*
 * Builds the window around a navigation controller holding the home screen, then runs the launch
 * work in a fixed order and names each step. Incoming URLs go by lowercased scheme to the WeChat,
 * Sina Weibo, Tencent, QQ or wallet-app handler. Requests those SDKs send back close whatever
 * covers the screen and may put an album or camera screen at the window's root; showMainScreens
 * later puts the kept main navigation controller back. Share answers become success or cancel
 * notifications carrying the share's transaction, and the push token goes out as bare hex with the
 * bundle version.
 */
#include "app/AppDelegate.h"

#include "Utilities/ClickCount.h"
#include "Utilities/PXAppState.h"
#include "Utilities/PXNetWorking.h"
#include "Utilities/SettingManager.h"
#include "Utilities/UIDevice+Hardware.h"
#include "app/ClickIds.h"
#include "app/ComicRoutes.h"
#include "app/HomeViewController.h"
#include "content/ActivityAdManager.h"
#include "content/KouDaiUtil.h"
#include "content/PXAdSystem.h"
#include "content/PXDefaultView.h"
#include "content/StickerPacketManager.h"
#include "creation/ShareTip.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerCameraViewController.h"
#include "creation/StickerMakerManager.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/AsciiText.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/NSURL.h"
#include "kit/foundation/PercentEncoding.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/sdk/AWApi.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/CrashReporter.h"
#include "kit/sdk/DesktopStore.h"
#include "kit/sdk/PageAnalytics.h"
#include "kit/sdk/RemoteNotifications.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/sdk/SinaWeibo.h"
#include "kit/sdk/TencentOAuth.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/UIActionSheet.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "sharing/ShareViewController.h"
#include "ui/PXAlertView.h"
#include "ui/PXPopupView.h"

#include <cctype>
#include <cstdio>
#include <sys/xattr.h>
#include <vector>

namespace {

// Both are compared as written against a lowercased scheme, so they must stay lower-case to match.
constexpr const char* kSinaWeiboScheme = "sinaweibosso.zepa";
constexpr const char* kWalletScheme = "zepa.alipay";

// QQ answers by "qq" and the Tencent app id as eight hexadecimal digits.
std::string qqScheme(const std::string& tencentId) {
    char hex[32] = {};
    // strtoull reads the id in base ten and %08llx prints it as at least eight lower-case hex
    // digits: TencentAppId "100" gives "qq00000064".
    std::snprintf(hex, sizeof hex, "qq%08llx", std::strtoull(tencentId.c_str(), nullptr, 10));
    return hex;
}

std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    return asciiLowercase(url.substr(0, colon));
}

// Six colon-separated upper-case pairs, as the device-model interface gives an address.
std::string groupedDeviceId() {
    const auto id = UIDeviceHardware::minimacaddress().value_or("");
    std::string out;
    // Pairs are taken as given, not re-cased. The i + 1 bound drops an odd last character, so
    // "abcde" gives "ab:cd", and a missing id gives "".
    for (size_t i = 0; i + 1 < id.size(); i += 2) {
        if (!out.empty()) out += ':';
        out += id.substr(i, 2);
    }
    return out;
}

} // namespace

// Null when the application's delegate is not an AppDelegate, since the failed cast yields an
// empty pointer.
std::shared_ptr<AppDelegate> AppDelegate::shared() {
    return std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication().delegate());
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication&, const Value&) {
    // Cleared so a repeated launch call records its steps afresh instead of appending to the old
    // list.
    m_launchSteps.clear();
    step("createInterface");
    // Runs first because the launch cover below is shown in m_window, which only createInterface
    // sets.
    createInterface();

    step("backupExclusion");
    // Marks the documents and library folders so they are left out of device backups.
    addSkipBackupAttributeToPath(Sandbox::documents().string());
    addSkipBackupAttributeToPath(Sandbox::library().string());

    step("usageAnalytics");
    // The channel comes from the bundle's Channel plist, or "8888" when it has none.
    UsageAnalytics::startWithAppkey(AppSettings::stringForKey("UsageAnalyticsAppKey"), 0, channelId());
    step("pageAnalytics");
    PageAnalytics::startSession(AppSettings::stringForKey("PageAnalyticsAPIKey"));
    step("crashReporter");
    CrashReporter::startWithAPIKey(AppSettings::stringForKey("CrashReporterAPIKey"));

    step("launchPing");
    // The completion ignores both outcome and body. An empty URL, meaning no tracking base is set,
    // skips the request entirely.
    if (auto url = launchPingURL(); !url.empty())
        PXNetWorking::sharedNetwork()->getContentForUrl(
            url, Value::dict(), [](bool, const Value&, const auto&) {});

    step("coreData");
    // A store that fails to open is only logged; launch goes on without it.
    if (auto stack = CoreDataStack::setupCoreDataStackWithAutoMigratingSqliteStoreNamed("ZEPA.sqlite");
        !stack)
        logWarning("launch", "store not opened: " + stack.error().message);

    step("wechatRegister");
    WXApi::registerApp(AppSettings::stringForKey("WeChatAppId"));
    // Shares to Sina Weibo, Qzone and Tencent Weibo open the compose screen through the façade.
    ShareViewController::registerWithShareFacade();

    step("launchCover");
    // Creating the ad system here starts its first fetch; the cover shows what earlier runs cached,
    // read and decoded on a worker while the launch image shows.
    PXDefaultView::setAdSources({
        .launchAdRecord = [] { return PXAdSystem::system()->requestAdAt(AdPlacementStartup); },
        .loadCachedImage =
            [](const std::string& url, PXDefaultView::PictureCompletion completion) {
                WebImageDownloader::shared().loadCachedImageWithURL(url, WebImageLimits::launchCover(),
                    [completion = std::move(completion)](Result<std::shared_ptr<const WebImage>> picture) {
                        // A failed load and an empty picture both reach the cover as a null image.
                        completion(picture && *picture ? (*picture)->image : nullptr);
                    });
            },
    });
    PXDefaultView::defaultView()->showInWindow(m_window);

    step("interruptedWrites");
    // Files of writes a crash or a kill cut short; no other process writes in this home. Only the
    // app's own folders: a home given with --home may hold the person's files beside them. The
    // walk may be long, so it runs on a worker.
    DispatchQueue::global()->async([folders = std::vector {Sandbox::library(), Sandbox::documents(),
                                        Sandbox::tmp(), SDKOutbox::folder()}] {
        // The folder list was copied into the block, so it outlives this call; each folder is
        // cleaned in turn.
        for (const auto& folder : folders)
            FileUtil::removeStaleTemporaryFiles(folder);
    });

    step("activityCleanup");
    ActivityAdManager::sharedActivityAdManager().checkNeedDeleteLocalActivity();
    step("legacyPackets");
    StickerPacketManager::cleanUpInterruptedInstalls();
    StickerPacketManager::migrateLegacyPacketFolder();

    step("cacheClear");
    // Runs off the main queue, and nothing waits for it.
    DispatchQueue::global()->async([] { StickerMakerManager::clearDiskCachePath(); });

    step("appState");
    // The delegate keeps its own reference to the shared app state.
    m_appState = PXAppState::sharedAppState();
    // Launch starts as a normal entry. Requests from other apps switch the type later, and
    // showMainScreens sets it back.
    m_appState->setAppLoadType(AppLoadType::Normal);

    step("remoteNotifications");
    // Last, so the token callback and the opened-notification handler find the window and
    // navigation controller already built.
    registerForRemoteNotifications();
    return true;
}

void AppDelegate::registerForRemoteNotifications() {
    // Held weakly so the registrations do not keep the delegate alive. A callback that arrives
    // after the delegate is gone does nothing.
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    RemoteNotifications::registerForRemoteNotifications([weakSelf](std::vector<uint8_t> token) {
        if (auto self = weakSelf.lock())
            self->applicationDidRegisterForRemoteNotificationsWithDeviceToken(
                UIApplication::sharedApplication(), token);
    });
    // A notification the user opened reaches a running app from outside, never while active.
    RemoteNotifications::setOpenedHandler([weakSelf](const Value& userInfo) {
        // Passes only the payload's "d" entry, as applicationDidReceiveRemoteNotification does.
        if (auto self = weakSelf.lock())
            PushNotificationController::shareController().handlePushNotificationInfo(userInfo["d"], *self);
    });
}

std::shared_ptr<UIViewController> AppDelegate::makeHomeScreen() {
    // Unlike the home screen createInterface builds, this one starts as Start::RebuiltForPush, for
    // the push controller to rebuild the stack with.
    return HomeViewController::initWithNibName(
        "HomeViewController", HomeViewController::Start::RebuiltForPush);
}

bool AppDelegate::isHomeScreen(const UIViewController& screen) const {
    // Any HomeViewController counts, however it was started.
    return dynamic_cast<const HomeViewController*>(&screen) != nullptr;
}

void AppDelegate::createInterface() {
    m_window = UIWindow::create(UIScreen::mainScreen().bounds());
    auto home = HomeViewController::initWithNibName("HomeViewController");
    // Kept in m_navigationController so showMainScreens can restore it after a request screen has
    // replaced the root.
    m_navigationController = UINavigationController::create(home);
    m_navigationController->setNavigationBarHidden(true);
    m_window->setRootViewController(m_navigationController);
    m_window->makeKeyAndVisible();
    ComicRoutes::install();
}

void AppDelegate::applicationDidEnterBackground(UIApplication&) {
    // Leaving for the background ends any WeChat or wallet request screen, so the app comes back
    // on its main screens.
    showMainScreens();
}

void AppDelegate::showMainScreens() {
    // The entry type is reset even when the early returns below leave the window untouched.
    PXAppState::sharedAppState()->setAppLoadType(AppLoadType::Normal);
    if (!m_window) return;
    auto request = m_window->rootViewController();
    // Nothing more to do when the main navigation controller is already the root.
    if (request == m_navigationController) return;
    // A page opened over the request's screens sits in the window beside them: it goes first,
    // or it would stay over the main screens and bring the request's back when it closed.
    if (request && request->presentedViewController()) request->dismissViewControllerAnimated(false);
    m_window->setRootViewController(m_navigationController);
    // A share's tip that came while the request showed.
    ShareTip::showKept();
}

void AppDelegate::applicationDidBecomeActive(UIApplication&) {
    SinaWeibo::sharedInstance().applicationDidBecomeActive();
}

void AppDelegate::applicationWillTerminate(UIApplication&) {
    CoreDataStack::cleanUp();
}

AppDelegate::Route AppDelegate::routeForScheme(const std::string& scheme) const {
    // Settings are lowercased because schemeOf lowercases the incoming scheme, and empty settings
    // are skipped so they cannot match. The first match wins in this order; incomingSchemes lists
    // the same schemes and must change along with it.
    const auto wechat = asciiLowercase(AppSettings::stringForKey("WeChatAppId"));
    if (!wechat.empty() && scheme == wechat) return Route::WeChat;
    if (scheme == kSinaWeiboScheme) return Route::SinaWeibo;
    const auto tencentId = AppSettings::stringForKey("TencentAppId");
    if (!tencentId.empty()) {
        // With TencentAppId "100", "tencent100" takes the login route and "qq00000064" the QQ
        // route.
        if (scheme == "tencent" + asciiLowercase(tencentId)) return Route::TencentLogin;
        if (scheme == qqScheme(tencentId)) return Route::QQ;
    }
    const auto second = asciiLowercase(AppSettings::stringForKey("TencentLoginScheme2"));
    if (!second.empty() && scheme == second) return Route::TencentLogin2;
    if (scheme == kWalletScheme) return Route::Wallet;
    return Route::None;
}

std::vector<std::string> AppDelegate::incomingSchemes() {
    // Reads the same settings as routeForScheme and skips the same empty ones; the two fixed
    // schemes are always listed.
    std::vector<std::string> schemes;
    if (auto wechat = asciiLowercase(AppSettings::stringForKey("WeChatAppId")); !wechat.empty())
        schemes.push_back(wechat);
    if (const auto tencentId = AppSettings::stringForKey("TencentAppId"); !tencentId.empty()) {
        schemes.push_back("tencent" + asciiLowercase(tencentId));
        schemes.push_back(qqScheme(tencentId));
    }
    if (auto second = asciiLowercase(AppSettings::stringForKey("TencentLoginScheme2")); !second.empty())
        schemes.push_back(second);
    schemes.emplace_back(kSinaWeiboScheme);
    schemes.emplace_back(kWalletScheme);
    return schemes;
}

Result<void> AppDelegate::route(const std::string& url, bool allowWallet) {
    // Keeps the delegate alive while an SDK handler, given *this, calls back into it.
    auto keepAlive = shared_from_this();
    const std::string scheme = schemeOf(url);
    switch (routeForScheme(scheme)) {
    case Route::WeChat:
        return WXApi::handleOpenURL(url, *this);
    case Route::SinaWeibo:
        return SinaWeibo::sharedInstance().handleOpenURL(url);
    case Route::TencentLogin:
    case Route::TencentLogin2:
        return TencentOAuth::HandleOpenURL(url);
    case Route::QQ:
        return QQApiInterface::handleOpenURL(url, *this);
    case Route::Wallet:
        // Only applicationOpenURL passes true, so the older entry turns wallet links away with
        // this error.
        if (!allowWallet) return makeError("app", "wallet-app links come only through the newer entry");
        return AWApi::handleOpenURL(url, *this);
    case Route::None:
        break;
    }
    // The scheme comes from another app's URL, so it is escaped before going into the message.
    return makeError("app", "no part of the app takes " + escapedForLog(scheme) + " links",
        UIApplicationDelegate::kNoPartTakesTheScheme);
}

Result<void> AppDelegate::applicationOpenURL(UIApplication&, const std::string& url, const std::string&) {
    return route(url, true);
}

bool AppDelegate::applicationHandleOpenURL(UIApplication&, const std::string& url) {
    // Reduces the result to taken or not taken; the error's reason is dropped.
    return bool(route(url, false));
}

bool AppDelegate::closeSystemAlert(UIView& view) {
    if (auto* alert = dynamic_cast<UIAlertView*>(&view)) {
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        return true;
    }
    // Checked only after UIAlertView. A view matching neither type returns false, and the caller
    // then searches inside it.
    if (auto* sheet = dynamic_cast<UIActionSheet*>(&view)) {
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        return true;
    }
    return false;
}

void AppDelegate::hideAllAlertView(const std::vector<std::shared_ptr<UIView>>& views) {
    for (const auto& view : views) {
        // System alerts come first, and a closed alert is not searched any further.
        if (closeSystemAlert(*view)) continue;
        // Checked only when the view is not a system alert. A matching app alert also ends the
        // search down that branch.
        if (auto alert = std::dynamic_pointer_cast<PXAlertView>(view)) {
            // Closed by the app, not by a tap: the delegate must not hear button 0. It goes at
            // once, not fading over the request's screen.
            alert->dismissAtOnce();
            continue;
        }
        hideAllAlertView(std::vector(view->subviews())); // a copy: closing changes the list
    }
}

void AppDelegate::closeCoveringScreens() {
    // The popup and the queued alerts go before the visible alerts are closed.
    PXPopupView::dismiss();
    PXAlertView::dismissWaitingAlerts(); // else each would open as the one before it closes
    auto& application = UIApplication::sharedApplication();
    // Searches the key window's subviews, then every window, so alerts in other windows close too.
    // A window is no alert itself, so its subviews are searched.
    if (auto key = application.keyWindow()) hideAllAlertView(key->subviews());
    std::vector<std::shared_ptr<UIView>> windows;
    // Gathered into a vector of UIView pointers, the type hideAllAlertView takes.
    for (const auto& window : application.windows())
        windows.push_back(window);
    hideAllAlertView(windows);
    // Presented screens close last, and with animation, unlike the alerts.
    if (m_window)
        if (auto root = m_window->rootViewController(); root && root->presentedViewController())
            root->dismissViewControllerAnimated(true);
}

void AppDelegate::showRequestScreen(std::shared_ptr<UIViewController> screen) {
    // Each request gets a fresh navigation controller with its bar hidden. The main one stays in
    // m_navigationController for showMainScreens.
    auto navigation = UINavigationController::create(std::move(screen));
    navigation->setNavigationBarHidden(true);
    // Without a window the new screen is built but never shown.
    if (m_window) m_window->setRootViewController(navigation);
}

void AppDelegate::onReq(const BaseReq& request) {
    // Keeps the delegate alive until the request has been handled.
    auto keepAlive = shared_from_this();
    // Every request from another app first closes what covers the screen, whether or not this
    // app serves its kind: the person comes back to see what was asked.
    closeCoveringScreens();
    // Only WeChat's get-message and show-message requests open the album; any other kind stops
    // after the covers are closed.
    const bool known = dynamic_cast<const GetMessageFromWXReq*>(&request)
        || dynamic_cast<const ShowMessageFromWXReq*>(&request);
    if (!known) return;
    // The entry is marked as WeChat before the album is built and shown.
    PXAppState::sharedAppState()->setAppLoadType(AppLoadType::WeChat);
    auto album = StickerAlbumController::initWithNibName();
    // WeChat tells its requests apart by their transaction: the answer must name this one.
    album->setWeChatRequestTransaction(request.transaction);
    showRequestScreen(std::move(album));
    // The attachment-bar flag is set on every served WeChat request, not only the first.
    SettingManager::sharedManager()->setHasAddToWeChatAttachmentBar(true);
    UsageAnalytics::event("viewfromothers", "微信附件栏");
}

void AppDelegate::onReq(const QQBaseReq&) {
    auto keepAlive = shared_from_this();
    // QQ requests only close what covers the screen; the window's root stays as it is.
    closeCoveringScreens();
}

void AppDelegate::onReq(const AWBaseReq& request) {
    auto keepAlive = shared_from_this();
    // Closed first for every request, as for WeChat's; a kind this app does not serve then
    // leaves the window as it is.
    closeCoveringScreens();
    if (!dynamic_cast<const GetEmotionFromAWReq*>(&request)) return;
    // A type other than the two below leaves both the entry type and the window unchanged.
    if (request.type == GetEmotionFromAWReq::kCreateEmotion) {
        PXAppState::sharedAppState()->setAppLoadType(AppLoadType::WalletApp);
        // Each branch counts its own click id before showing its screen.
        ClickCount::increaseCountForStringIndex(ClickIds::kWalletNewSticker);
        showRequestScreen(
            StickerCameraViewController::initWithCameraMode(StickerCameraViewController::kStickerMode));
    } else if (request.type == GetEmotionFromAWReq::kChooseEmotion) {
        PXAppState::sharedAppState()->setAppLoadType(AppLoadType::WalletApp);
        ClickCount::increaseCountForStringIndex(ClickIds::kWalletSavedSticker);
        showRequestScreen(StickerAlbumController::initWithNibName());
    }
}

void AppDelegate::onResp(const BaseResp& response) {
    // Only results of sending a message are reported.
    if (!dynamic_cast<const SendMessageToWXResp*>(&response)) return;
    // Only the transaction ties a result to the share that caused it; the share façades
    // ignore results without one.
    Value info = Value::dict();
    info[kShareTransactionKey] = response.transaction;
    // Success and user cancel each post their notification; any other error code posts nothing.
    if (response.errCode == WXSuccess)
        NSNotificationCenter::defaultCenter().postNotificationName(kShareSuccessNotification, nullptr, info);
    else if (response.errCode == WXErrCodeUserCancel)
        NSNotificationCenter::defaultCenter().postNotificationName(kShareCancelNotification, nullptr, info);
}

void AppDelegate::onResp(const QQBaseResp& response) {
    if (!dynamic_cast<const SendMessageToQQResp*>(&response)) return;
    // Only a response of type 2 without an error description counts. It is reported as a success
    // with "Type" set to 1, and nothing is posted otherwise.
    if (response.type != 2 || response.hasErrorDescription) return;
    Value info = Value::dict();
    info["Type"] = int64_t(1);
    info[kShareTransactionKey] = response.transaction;
    NSNotificationCenter::defaultCenter().postNotificationName(kShareSuccessNotification, nullptr, info);
}

// Wallet-app answers are ignored.
void AppDelegate::onResp(const AWBaseResp&) { }

// Two hex digits per byte, with a blank before every fourth byte after the first:
// {0x0a,0x1b,0x2c,0x3d,0x4e} gives "<0a1b2c3d 4e>", and no bytes give "<>".
std::string AppDelegate::printedDeviceToken(std::span<const uint8_t> token) {
    std::string out = "<";
    // Holds two digits plus the terminator.
    char hex[3];
    for (size_t i = 0; i < token.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        std::snprintf(hex, sizeof hex, "%02x", token[i]);
        out += hex;
    }
    return out + ">";
}

std::string AppDelegate::deviceTokenText(const std::string& printed) {
    // Strips any run of angle brackets at either end, then drops every blank. "<0a1b2c3d 4e>"
    // gives "0a1b2c3d4e", "<>" gives "", and brackets in the middle are kept.
    size_t begin = 0, end = printed.size();
    while (begin < end && (printed[begin] == '<' || printed[begin] == '>'))
        ++begin;
    while (end > begin && (printed[end - 1] == '<' || printed[end - 1] == '>'))
        --end;
    std::string out;
    for (size_t i = begin; i < end; ++i)
        if (!std::isspace(static_cast<unsigned char>(printed[i]))) out += printed[i];
    return out;
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(
    UIApplication&, std::span<const uint8_t> deviceToken) {
    // Goes through the printed form, so the token sent is the bytes as bare lower-case hex.
    const auto token = deviceTokenText(printedDeviceToken(deviceToken));
    logInfo("push", "token: " + token);
    const auto version
        = NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion").toText().value_or("");
    auto& push = PushNotificationController::shareController();
    // Sent only when the push controller says this token or version still needs sending.
    if (push.needToSendDeviceInfos(token, version)) push.sendDeviceInfosToService(token, version);
}

void AppDelegate::applicationDidReceiveRemoteNotification(UIApplication& application, const Value& userInfo) {
    // A notification arriving while the app is active is dropped; otherwise its "d" entry is
    // handled like an opened one.
    if (application.applicationState() == UIApplicationState::Active) return;
    PushNotificationController::shareController().handlePushNotificationInfo(userInfo["d"], *this);
}

std::string AppDelegate::channelId() {
    auto path = NSBundle::mainBundle()->pathForResource("Channel", "plist");
    // Returns "8888" for a missing file, an unreadable plist, or a ChannelID that is absent or
    // empty.
    if (!path) return "8888";
    auto plist = PropertyList::readFile(*path);
    if (!plist) return "8888";
    auto id = (*plist)["ChannelID"].toText();
    return id && !id->empty() ? *id : "8888";
}

std::string AppDelegate::launchPingURL() {
    const auto base = AppSettings::stringForKey("AdTrackingBaseURL");
    // No base means no ping, and the caller skips the request on "".
    if (base.empty()) return {};
    std::string url = base;
    // Only one trailing slash is dropped so the path joins cleanly: base "h/" gives "h/ping/"
    // followed by the app key.
    if (!url.empty() && url.back() == '/') url.pop_back();
    // The per-install id stands in for the machine's name and network address.
    const auto deviceId = groupedDeviceId();
    // The same grouped id fills both mac and idfv, and idfa is sent empty, matching idfaString.
    url += "/ping/" + AppSettings::stringForKey("AdTrackingAppKey")
        + "/?devicename=" + PercentEncoding::encode("zepa") + "&mac=" + PercentEncoding::encode(deviceId)
        + "&idfa=&idfv=" + PercentEncoding::encode(deviceId);
    return url;
}

std::string AppDelegate::idfvString() const {
    // The same grouped id that the launch ping sends.
    return groupedDeviceId();
}

void AppDelegate::addSkipBackupAttributeToPath(const std::string& path) {
    const char value = 1;
    // A file system without user attributes keeps no mark; nothing here reads it back.
    (void)setxattr(path.c_str(), "user.com.apple.MobileBackup", &value, 1, 0);
}

void AppDelegate::openAppInStoreWithAppId(const std::string& appId) {
    // The desktop's store page stands in for the store sheet; the partner hears of its own app.
    if (!appId.empty() && appId == KouDaiUtil::appid()) KouDaiUtil::sendUserInfoForApp(1, 1);
    openAppWithId(appId);
}

void AppDelegate::openAppWithId(const std::string& appId) {
    auto& application = UIApplication::sharedApplication();
    const std::string url = storeURLForAppId(appId);
    if (url.empty()) {
        logInfo("store", "no store host set; not opening app " + appId);
        // Without a store host the URL is empty, so the application is told it could not open
        // anything and nothing opens.
        application.noticeCannotOpenURL({});
        return;
    }
    // A registered handler of the scheme, else the system's opener (the store page setting).
    if (!application.openURL(url)) logInfo("store", "nothing opens " + url);
}

std::string AppDelegate::storeURLForAppId(const std::string& appId) {
    // openAppWithId treats an empty result as nothing to open.
    return DesktopStore::pageLink(StorePage::Product, appId);
}
