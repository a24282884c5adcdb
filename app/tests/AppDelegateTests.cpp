/*
 * Drives an AppDelegate through AppTestFixture: launch() starts and activates a delegate,
 * advance() steps the manual clock, and m_pushServer records the requests the app sends. Small
 * listener types record notifications and alert or sheet callbacks as strings or indices, so each
 * test compares what was heard in order. The tests check launch order, push registration, URL
 * routing, share answers, wallet requests, how an incoming request clears whatever covers the
 * screen, store links, the sweep of interrupted writes, and that the desktop entry lists the
 * incoming schemes.
 */
#include "app/tests/AppTestFixture.h"

#include "Utilities/PXAppState.h"
#include "Utilities/SettingManager.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerCameraViewController.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/sdk/AWApi.h"
#include "kit/sdk/RemoteNotifications.h"
#include "kit/sdk/SinaWeibo.h"
#include "kit/sdk/TencentOAuth.h"
#include "kit/uikit/UIActionSheet.h"
#include "kit/uikit/UIAlertView.h"
#include "services/PushNotificationController.h"
#include "tests/support/WalletAppPeer.h"
#include "ui/PXAlertView.h"
#include "ui/PXPopupView.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// Observes the share success and cancel notifications on the default center and appends one line
// per notice to seen. The handlers capture this, so an instance must stay where it was built, and
// the destructor unregisters it before it goes.
struct ShareNotices {
    ShareNotices() {
        auto& center = NSNotificationCenter::defaultCenter();
        center.addObserver(
            this, AppDelegate::kShareSuccessNotification, nullptr, [this](const NSNotification& n) {
                // Adds the type only when userInfo has a "Type" entry. For example, a notice with
                // Type 1 and transaction q1 is recorded as "success Type 1 [q1]".
                seen.push_back((n.userInfo.find("Type")
                                       ? "success Type " + std::to_string(n.userInfo["Type"].toInteger())
                                       : "success")
                    + transaction(n));
            });
        center.addObserver(this, AppDelegate::kShareCancelNotification, nullptr,
            [this](const NSNotification& n) { seen.push_back("cancel" + transaction(n)); });
    }
    ~ShareNotices() { NSNotificationCenter::defaultCenter().removeObserver(this); }
    // Brackets the transaction string. The expectations below assume empty brackets when the
    // answer URL carried no transaction parameter.
    static std::string transaction(const NSNotification& n) {
        return " [" + n.userInfo[AppDelegate::kShareTransactionKey].asString() + "]";
    }
    std::vector<std::string> seen;
};

// Records the index of each button tap. A test that finds clicked empty knows the alert was closed
// by the app and not by a tap.
struct AlertListener : PXAlertViewDelegate {
    std::vector<int> clicked;
    void pxAlertViewClickedButtonAtIndex(PXAlertView&, int index) override { clicked.push_back(index); }
};

// Records clicks and dismissals of both system alerts and action sheets in one list, so a test can
// check their order and the index each dismissal reports.
struct SystemAlertListener : UIAlertViewDelegate, UIActionSheetDelegate {
    std::vector<std::string> heard;
    void alertViewClickedButtonAtIndex(UIAlertView&, int index) override {
        heard.push_back("alert clicked " + std::to_string(index));
    }
    void alertViewDidDismissWithButtonIndex(UIAlertView&, int index) override {
        heard.push_back("alert closed " + std::to_string(index));
    }
    void actionSheetClickedButtonAtIndex(UIActionSheet&, int index) override {
        heard.push_back("sheet clicked " + std::to_string(index));
    }
    void actionSheetDidDismissWithButtonIndex(UIActionSheet&, int index) override {
        heard.push_back("sheet closed " + std::to_string(index));
    }
};

// Exists only to give the fixture the name the TEST_F cases below use.
class AppDelegateTests : public AppTestFixture { };

TEST_F(AppDelegateTests, LaunchRegistersTheDeviceTokenAndOpenedMessagesReachTheHomeScreen) {
    // The stored token is in bracketed, spaced form; registration is expected to send it with the
    // brackets and blanks removed.
    AppSettings::setOverride(RemoteNotifications::kDeviceTokenSetting, Value("<0a0b0c0d 0e0f>"));
    m_pushServer.addRoute("/iphonevb_device.php", FixtureResponse::json(R"({"result":1})"));
    // Clears the push controller's state so this launch performs the registration itself.
    PushNotificationController::resetForTesting();
    // Marks the welcome pages as seen, so the home screen is what the launch shows.
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    // Waits for exactly one registration request before reading its form fields.
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return m_pushServer.requestCount("/iphonevb_device.php") == 1; }));
    EXPECT_EQ(m_pushServer.requestsFor("/iphonevb_device.php")[0].formFields()["token"], "0a0b0c0d0e0f");
    // The stored token is read only after sending ends.
    ASSERT_TRUE(
        RunLoop::main().runUntil([] { return !PushNotificationController::shareController().isSending(); }));
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(PushNotificationController::kTokenKey),
        "0a0b0c0d0e0f");

    // A message opened from outside while the album covers the home screen: a fresh home
    // screen presents its page.
    auto firstNavigation = delegate->navigationController();
    // Covers the home screen with the album, so the opened message must deal with a covered home.
    firstNavigation->pushViewController(StickerAlbumController::initWithNibName(), false);
    RemoteNotifications::injectOpenedNotification(Value(
        Value::Dict {{"d", Value(Value::Dict {{"ot", Value(4)}, {"u", Value("https://news.example/")}})}}));
    // One simulated second lets the delayed handling of the opened message run.
    advance(1);
    EXPECT_NE(delegate->navigationController(), firstNavigation);
    EXPECT_TRUE(
        std::dynamic_pointer_cast<HomeViewController>(delegate->navigationController()->topViewController()));
    EXPECT_TRUE(delegate->navigationController()->presentedViewController());
    // Resets again so this test's push state does not carry into the next one.
    PushNotificationController::resetForTesting();
}

TEST_F(AppDelegateTests, LaunchRunsItsStepsInOrderAndBuildsTheMainNavigation) {
    auto delegate = launch();
    const std::vector<std::string> expected {"createInterface", "backupExclusion", "usageAnalytics",
        "pageAnalytics", "crashReporter", "launchPing", "coreData", "wechatRegister", "launchCover",
        "interruptedWrites", "activityCleanup", "legacyPackets", "cacheClear", "appState",
        "remoteNotifications"};
    // The delegate records each launch step by name; any change in their order fails here.
    EXPECT_EQ(delegate->launchSteps(), expected);
    ASSERT_TRUE(delegate->window());
    EXPECT_EQ(delegate->window()->rootViewController(), delegate->navigationController());
    EXPECT_TRUE(home(*delegate));
    // The main navigation is expected to hide its bar, with home as its root.
    EXPECT_TRUE(delegate->navigationController()->isNavigationBarHidden());
    EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::Normal);
    // No ad-tracking service is set, so no ping address is made.
    EXPECT_EQ(AppDelegate::launchPingURL(), "");
}

TEST_F(AppDelegateTests, LaunchPingCarriesTheInstallIdNotTheMachinesIdentity) {
    AppSettings::setOverride("AdTrackingBaseURL", Value("http://127.0.0.1:9/track/"));
    AppSettings::setOverride("AdTrackingAppKey", Value("0123456789abcdef0123456789abcdef"));
    // launchPingURL is built from the two overridden settings: the base URL, then ping/, then the
    // app key.
    const auto url = AppDelegate::launchPingURL();
    EXPECT_TRUE(url.starts_with(
        "http://127.0.0.1:9/track/ping/0123456789abcdef0123456789abcdef/?devicename=zepa&mac="))
        << url;
    // Zeroing the buffer and passing one byte less keeps the name null-terminated even if
    // gethostname truncates it.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    // Names of three characters or fewer are skipped, since such a short string could appear in
    // the URL by chance.
    if (std::string(host).size() > 3) {
        EXPECT_EQ(url.find(host), std::string::npos);
    }
}

TEST_F(AppDelegateTests, UrlRoutingTable) {
    auto delegate = launch();
    auto& app = UIApplication::sharedApplication();
    struct Case {
        const char* url;
        const char* refusedBy; // the domain of the part that refused it; "" when taken
    };
    // The login answers come to no login the app asked for: their parts refuse them.
    const Case cases[] = {
        {"wx0123456789abcdef://resp/sendmessage?errCode=0", ""},
        {"WX0123456789ABCDEF://resp/sendmessage?errCode=0", ""}, // scheme case is ignored
        {"sinaweibosso.zepa://login?uid=1", "sinaweibo"},
        {"tencent100000000://login?openid=1", "tencent-login"},
        {"qq05f5e100://resp/sendmessage?type=1", ""},
        {"TencentLogin2://qzapp?x=1", "tencent-login"},
        {"zepa.alipay://aw/req?payload=AAAA", "wallet"}, // no archive
        {"ZEPA.ALIPAY://aw/other", "wallet"},
        {"wx0123456789abcdef://resp/nothing", "wechat"},
        {"wx0123456789abcdef://resp/sendmessage", "wechat"},
        {"unknown://whatever", "app"},
        {"not a url", "app"},
    };
    // Every case goes through both the newer and the older open-URL entry, and each outcome must
    // match the table.
    for (const auto& c : cases) {
        const auto opened = delegate->applicationOpenURL(app, c.url, "other");
        // An accepted URL maps to "" and a refused one to its error's domain, so a single
        // comparison covers both outcomes.
        EXPECT_EQ(opened ? "" : opened.error().domain, c.refusedBy) << c.url;
        // Only a scheme that belongs to no part is nobody's; a part that refuses says why.
        const bool nobodys = std::string(c.refusedBy) == "app";
        if (!opened) {
            // kNoPartTakesTheScheme is reserved for schemes no part claims. A part that claims a
            // scheme but refuses the URL must report some other code, and every refusal needs a
            // message.
            EXPECT_EQ(opened.error().code == UIApplicationDelegate::kNoPartTakesTheScheme, nobodys) << c.url;
            EXPECT_FALSE(opened.error().message.empty()) << c.url;
        }
        // For these cases the older entry must agree with the newer one. The wallet rows are all
        // refusals here, so the older entry's lack of wallet handling does not show.
        EXPECT_EQ(delegate->applicationHandleOpenURL(app, c.url), bool(opened)) << c.url;
    }
    // Routing or refusing a URL must leave the main navigation as the root.
    EXPECT_EQ(delegate->window()->rootViewController(), delegate->navigationController());
}

TEST_F(AppDelegateTests, ShareAnswersBecomeNotifications) {
    auto delegate = launch();
    ShareNotices notices;
    auto& app = UIApplication::sharedApplication();
    // All six answers are taken, but only three post a notice. The WeChat errCode=-1 answer, the
    // QQ answer with errorDescription and the QQ type=1 answer post neither success nor cancel.
    for (const char* url : {"wx0123456789abcdef://resp/sendmessage?errCode=0&transaction=w1",
             "wx0123456789abcdef://resp/sendmessage?errCode=-2",
             "wx0123456789abcdef://resp/sendmessage?errCode=-1",
             "qq05f5e100://resp/sendmessage?type=2&result=0&transaction=q1",
             "qq05f5e100://resp/sendmessage?type=2&errorDescription=failed",
             "qq05f5e100://resp/sendmessage?type=1"})
        EXPECT_TRUE(app.handleIncomingURL(url)) << url;
    // Notices arrive in URL order, and a cancel without a transaction still records empty
    // brackets.
    EXPECT_EQ(notices.seen, (std::vector<std::string> {"success [w1]", "cancel []", "success Type 1 [q1]"}));
}

TEST_F(AppDelegateTests, WeChatRequestClosesWhatCoversTheScreenAndShowsTheAlbum) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    advance(1);
    // Covers the screen with a popup, the first of several layers the request must clear.
    PXPopupView::showPopupView(UIView::create(CGRectMake(0, 0, 100, 100)), 0);
    auto listener = std::make_shared<AlertListener>();
    auto alert = PXAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles<PXAlertView>(
        std::string("title"), std::nullopt, listener, "OK");
    alert->show();
    // One more waits for its turn behind it: it must not open once the first has gone.
    auto waiting = PXAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles<PXAlertView>(
        std::string("waiting"), std::nullopt, listener, "OK");
    // The second app alert queues behind the first. It must not appear once the first closes,
    // because the app closes both.
    waiting->show();
    home(*delegate)->presentViewController(std::make_shared<UIViewController>(), false);
    // System alerts: one whose cancel button is its second, and a sheet (cancel last).
    auto systemListener = std::make_shared<SystemAlertListener>();
    // Cancel is the second button, so a close by the app is expected to report index 1.
    auto systemAlert = UIAlertView::create("提示", "text", systemListener, std::nullopt, {"重试", "取消"});
    systemAlert->setCancelButtonIndex(1);
    systemAlert->show();
    // Buttons are cancel, a destructive one and one more, with cancel placed last. The expected
    // dismissal index is therefore 2.
    auto sheet = UIActionSheet::create("", systemListener, "取消", "删除", {"保存"});
    sheet->showInView(home(*delegate)->view().get());
    advance(1);

    // The incoming WeChat request starts the clearing; the four half-second steps below leave time
    // for each close and fade.
    ASSERT_TRUE(UIApplication::sharedApplication().handleIncomingURL("wx0123456789abcdef://req/getmessage"));
    for (int i = 0; i < 4; ++i)
        advance(0.5);

    EXPECT_FALSE(home(*delegate)->presentedViewController());
    EXPECT_TRUE(listener->clicked.empty()); // closed by the app, not a tap on button 0
    EXPECT_FALSE(systemAlert->isVisible());
    EXPECT_FALSE(sheet->isVisible());
    // The key window's views are searched first.
    EXPECT_EQ(systemListener->heard, (std::vector<std::string> {"sheet closed 2", "alert closed 1"}));
    // The shared popup is expected to fade to zero alpha, not merely lose its content.
    EXPECT_EQ(PXPopupView::sharedView()->alpha(), 0);
    for (const auto& window : UIApplication::sharedApplication().visibleWindows()) {
        EXPECT_FALSE(alert->isDescendantOfView(window.get()));
        EXPECT_FALSE(waiting->isDescendantOfView(window.get()));
    }
    // The queued alert never received a window of its own.
    EXPECT_EQ(waiting->alertWindow(), nullptr);
    auto root = std::dynamic_pointer_cast<UINavigationController>(delegate->window()->rootViewController());
    ASSERT_TRUE(root);
    // The album appears under a separate navigation set as root. The main navigation is kept
    // aside, not replaced.
    EXPECT_NE(root, delegate->navigationController());
    EXPECT_TRUE(std::dynamic_pointer_cast<StickerAlbumController>(root->topViewController()));
    EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::WeChat);
    EXPECT_TRUE(SettingManager::sharedManager()->hasAddToWeChatAttachmentBar());

    // Going to the background puts the main navigation back, with what it held.
    delegate->navigationController()->pushViewController(std::make_shared<UIViewController>(), false);
    // Going to the background restores the kept navigation with both of its controllers and resets
    // the load type to Normal.
    UIApplication::sharedApplication().enterBackground();
    EXPECT_EQ(delegate->window()->rootViewController(), delegate->navigationController());
    EXPECT_EQ(delegate->navigationController()->viewControllers().size(), 2u);
    EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::Normal);
}

TEST_F(AppDelegateTests, WalletRequestsByType) {
    auto delegate = launch();
    GetEmotionFromAWReq request;

    // Type 3 is expected to change nothing: the root and load type stay as launched.
    request.type = 3;
    // The request is passed as its base type, so the delegate has to recognise the concrete kind
    // itself.
    delegate->onReq(static_cast<const AWBaseReq&>(request));
    EXPECT_EQ(delegate->window()->rootViewController(), delegate->navigationController());
    EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::Normal);

    request.type = 1;
    delegate->onReq(static_cast<const AWBaseReq&>(request));
    auto root = std::dynamic_pointer_cast<UINavigationController>(delegate->window()->rootViewController());
    auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(root->topViewController());
    ASSERT_TRUE(camera);
    // Type 1 opens the camera in mode 1 and counts one click under its id.
    EXPECT_EQ(camera->cameraMode(), 1);
    EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::WalletApp);
    EXPECT_EQ(clickCount("2220110401"), 1);

    // Type 2 opens the album instead and counts its own id.
    request.type = 2;
    delegate->onReq(static_cast<const AWBaseReq&>(request));
    root = std::dynamic_pointer_cast<UINavigationController>(delegate->window()->rootViewController());
    EXPECT_TRUE(std::dynamic_pointer_cast<StickerAlbumController>(root->topViewController()));
    EXPECT_EQ(clickCount("2220110402"), 1);

    // A plain base request is not a known kind: nothing beyond closing.
    AWBaseReq unknown;
    // The same type on a plain base request must not open the camera, because the delegate goes by
    // the request's kind first.
    unknown.type = 1;
    delegate->onReq(unknown);
    EXPECT_EQ(delegate->window()->rootViewController(), root);
}

TEST_F(AppDelegateTests, WalletRoundTripThroughTheUrlBroker) {
    auto delegate = launch();
    WalletAppPeer wallet;
    auto& app = UIApplication::sharedApplication();
    // The older URL entry has no wallet row.
    EXPECT_TRUE(app.handleIncomingURL(WalletAppPeer::requestURL(2)));
    EXPECT_FALSE(delegate->applicationHandleOpenURL(app, WalletAppPeer::requestURL(2)));
    auto root = std::dynamic_pointer_cast<UINavigationController>(delegate->window()->rootViewController());
    ASSERT_TRUE(root);
    EXPECT_TRUE(std::dynamic_pointer_cast<StickerAlbumController>(root->topViewController()));

    // A hostile payload is refused and leaves the screen alone.
    PXPopupView::showPopupView(UIView::create(CGRectMake(0, 0, 100, 100)), 0);
    // The archive's classes differ from those the request uses, and the broker is expected to
    // refuse it without touching the screen.
    EXPECT_FALSE(
        app.handleIncomingURL("zepa.alipay://aw/req?" + WalletAppPeer::archive("NSArray", {"NSObject"}, {})));
    EXPECT_TRUE(PXPopupView::sharedView()->contentView());
    EXPECT_EQ(delegate->window()->rootViewController(), root);

    // The answer reaches the wallet app in its own reading.
    GetEmotionFromAWResp answer;
    answer.imageObject = std::make_shared<AWImageObject>();
    answer.imageObject->mimeType = "image/gif";
    answer.imageObject->imageData = std::vector<uint8_t> {'G', 'I', 'F'};
    // sendResp must reach the WalletAppPeer at /resp, and the peer's decoding must yield the
    // response class and its image fields.
    ASSERT_TRUE(AWApi::sendResp(&answer));
    auto object = wallet.lastObject();
    ASSERT_TRUE(object);
    EXPECT_EQ(wallet.lastPath(), "/resp");
    EXPECT_EQ(object->classes.front(), "GetEmotionFromAWResp");
    EXPECT_EQ(object->fields["imageObject"]["mimeType"].asString(), "image/gif");
}

TEST_F(AppDelegateTests, DeviceTokenTextLosesBracketsAndBlanks) {
    EXPECT_EQ(AppDelegate::deviceTokenText("<0a1b2c3d 4e5f6071 8293a4b5>"), "0a1b2c3d4e5f60718293a4b5");
    // Every bracket is removed, even nested ones, along with the blanks.
    EXPECT_EQ(AppDelegate::deviceTokenText("<<ab cd>>"), "abcd");
    const uint8_t token[] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e};
    // printedDeviceToken writes each byte as two hex digits in groups of four bytes, so five bytes
    // give "<0a1b2c3d 4e>".
    EXPECT_EQ(AppDelegate::printedDeviceToken(token), "<0a1b2c3d 4e>");
}

TEST_F(AppDelegateTests, ChannelDefaultsTo8888WithoutTheBundleFile) {
    // The test's bundle has no channel file, so the default is what comes back.
    EXPECT_EQ(AppDelegate::channelId(), "8888");
}

} // namespace

TEST_F(AppDelegateTests, OpenedPushClosesSystemAlertsAndLeavesTheAppsOwn) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    advance(1);
    auto listener = std::make_shared<SystemAlertListener>();
    auto nested = UIAlertView::create("a", "", listener, "OK");
    nested->show();
    auto appListener = std::make_shared<AlertListener>();
    auto appAlert = PXAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles<PXAlertView>(
        std::string("title"), std::nullopt, appListener, "OK");
    appAlert->show();

    // The app goes to the background first, so the notification arrives as it would for a message
    // opened from outside.
    UIApplication::sharedApplication().enterBackground();
    delegate->applicationDidReceiveRemoteNotification(
        UIApplication::sharedApplication(), Value(Value::Dict {{"d", Value::dict()}}));
    advance(1);

    // The system alert reports only a dismissal at index 0, with no click.
    EXPECT_EQ(listener->heard, (std::vector<std::string> {"alert closed 0"}));
    EXPECT_FALSE(nested->isVisible());
    // The app's own alert stays open and hears nothing.
    bool appAlertShown = false;
    for (const auto& window : UIApplication::sharedApplication().visibleWindows())
        appAlertShown = appAlertShown || appAlert->isDescendantOfView(window.get());
    EXPECT_TRUE(appAlertShown);
    EXPECT_TRUE(appListener->clicked.empty());
}

TEST_F(AppDelegateTests, StoreLinksOpenOnlyThroughARegisteredHandlerAndASetHost) {
    auto delegate = launch();
    std::vector<std::string> opened;
    auto& app = UIApplication::sharedApplication();

    // No host set (the default): nothing opens, even with a handler.
    app.registerURLHandler("itms-apps", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // No AppStoreHost override is set here, so no link is built even with a handler registered.
    delegate->openAppWithId("123456789");
    EXPECT_TRUE(opened.empty());

    AppSettings::setOverride("AppStoreHost", Value(std::string("store.example.test")));
    delegate->openAppWithId("123456789");
    // The expected link joins the host, the /us/app/id path, the digits and mt=8.
    EXPECT_EQ(opened, (std::vector<std::string> {"itms-apps://store.example.test/us/app/id123456789?mt=8"}));
    // The ad tile's in-store variant opens the same page.
    delegate->openAppInStoreWithAppId("123456789");
    // pop_back removes the duplicate so the counts below start from one.
    EXPECT_EQ(opened.size(), 2u);
    opened.pop_back();
    // Only digits make an id; a host with a path is refused.
    delegate->openAppWithId("1/../evil");
    EXPECT_EQ(opened.size(), 1u);
    // A host carrying a path or query is refused the same way.
    AppSettings::setOverride("AppStoreHost", Value(std::string("store.example.test/x?")));
    delegate->openAppWithId("123456789");
    EXPECT_EQ(opened.size(), 1u);

    // Without a handler for the scheme nothing opens.
    AppSettings::setOverride("AppStoreHost", Value(std::string("store.example.test")));
    // With the host valid again, removing the handler alone is enough to stop the open.
    app.unregisterURLHandler("itms-apps");
    delegate->openAppWithId("123456789");
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(AppDelegateTests, LaunchRemovesWhatInterruptedWritesLeftInItsFoldersAndNothingElse) {
    setWelcomeVersion("1.2.0");
    // Each leftover sits in one of the app's folders and is named with .tmp- followed by a number
    // and a nine-digit number.
    const std::vector<std::filesystem::path> leftovers {
        Sandbox::preferences() / "com.zepa.plist.tmp-4242-000000017",
        Sandbox::documents() / "Stickers" / "1" / "sticker.gif.tmp-4242-123456789",
        Sandbox::caches() / "Documents" / "PXPushInfo_NeedTo_Show.json.tmp-77-000000001",
        Sandbox::home() / "Outbox" / "wechat" / "1.json.tmp-77-000000002",
    };
    // A home given with --home may be the person's folder: only the app's own folders are swept,
    // and only for the names its writer makes.
    const std::vector<std::filesystem::path> theirs {
        Sandbox::documents() / "notes.tmp-draft",
        Sandbox::home() / "notes" / "budget.tmp-2024-12",
        Sandbox::home() / "notes" / "budget.tmp-2024-000000012",
        Sandbox::home() / "budget.tmp-2024-000000012",
        Sandbox::documents() / "notes" / "budget.tmp-2024-12",
        Sandbox::library() / "plan.tmp-1-2",
    };
    // Every file is created before launch, so the sweep finds them already on disk.
    for (const auto& path : leftovers)
        ASSERT_TRUE(FileUtil::writeFileAtomically(path, "half"));
    for (const auto& path : theirs)
        ASSERT_TRUE(FileUtil::writeFileAtomically(path, "mine"));
    auto delegate = launch();
    // The sweep runs on a worker.
    settleWorkers();
    for (const auto& path : leftovers)
        EXPECT_FALSE(FileUtil::fileExists(path)) << path;
    for (const auto& path : theirs)
        EXPECT_TRUE(FileUtil::fileExists(path)) << path;
    // The stored welcome version is expected to survive the launch unchanged.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("VersionOfWelcomeHadShow"), "1.2.0");
}

// A plain TEST without the fixture, so only the bundle's default settings decide the schemes and
// none of the fixture's overrides apply.
TEST(DesktopEntryTests, TheShippedEntryOpensEveryIncomingSchemeOfTheDefaultSettings) {
    TempDir home;
    Sandbox::setHome(home.path());
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    AppSettings::reload(); // the bundle's defaults only
    std::ifstream in(std::filesystem::path(ZEPA_SUITE_DIR) / "../../resources/desktop/zepa.desktop");
    ASSERT_TRUE(in);
    // Parses key=value lines. A repeated key keeps its last value, and lines without '=' are
    // skipped.
    std::map<std::string, std::string> entry;
    for (std::string line; std::getline(in, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            entry[line.substr(0, equals)] = line.substr(equals + 1);
    // The launcher hands the clicked link as the one argument, which a second launch passes on.
    EXPECT_EQ(entry["Exec"], "zepa %u");
    std::set<std::string> listed;
    std::stringstream types(entry["MimeType"]);
    // Splits MimeType on ';'. A trailing ';' produces no empty entry, since getline stops at the
    // end of the stream.
    for (std::string type; std::getline(types, type, ';');) {
        ASSERT_TRUE(type.starts_with("x-scheme-handler/")) << type;
        // substr(17) removes the 17-character x-scheme-handler/ prefix and keeps the bare scheme.
        listed.insert(type.substr(17));
    }
    const auto schemes = AppDelegate::incomingSchemes();
    // The sets must be equal, so a scheme the entry lists but the app ignores fails just as an
    // unlisted one does.
    EXPECT_EQ(listed, std::set<std::string>(schemes.begin(), schemes.end()));
    EXPECT_TRUE(listed.count("wx0000000000000000"));
    EXPECT_TRUE(listed.count("zepa.alipay"));
}
