#include "tests/support/VisibleViews.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "app/SystemLinks.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "content/AdWebViewController.h"
#include "creation/StickerAlbumController.h"
#include "kit/foundation/UnixSocketAddress.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/net/Reachability.h"
#include "kit/render/ViewRenderer.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/NSIndexPath.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIViewController.h"
#include "services/AboutViewController.h"
#include "services/FeedbackViewController.h"
#include "services/PXPushAlertView.h"
#include "services/SettingViewController.h"
#include "services/WechatAlertView.h"
#include "sharing/PXShareDataSourceManager.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SnapshotReference.h"
#include "tests/support/TempDir.h"
#include "ui/PXWebView.h"
#include "ui/ZEPAAlertView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

/// The program's start-up: prepare() and the application's launch, as main() runs them.
class ZepaProgramLaunchTests : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        setWelcomeVersion("1.2.0");
        ZepaProgram::Options options;
        options.home = m_home.path();
        // The desktop stays out of tests: the links that would reach it are recorded.
        DesktopOpener::setLauncherForTesting([this](const std::string& url) -> Result<void> {
            m_browserOpened.push_back(url);
            return {};
        });
        ZepaProgram::prepare(options);
        m_delegate = launch();
    }

    void TearDown() override {
        ProgressHUD::dismiss();
        m_delegate.reset();
        Net_Interface::setOfflineAlertPresenter(nullptr);
        AppTestFixture::TearDown();
    }

    static std::shared_ptr<ZEPAAlertView> shownAlert() {
        std::vector<std::shared_ptr<UIView>> windows;
        for (const auto& window : UIApplication::sharedApplication().windows())
            windows.push_back(window);
        return findShown<ZEPAAlertView>(windows);
    }

    /// The update check of the settings row against the served document, run until its notice
    /// is on screen.
    std::shared_ptr<PXPushAlertView> updateNotice(const std::string& document) {
        m_pushServer.addRoute("/push/rediv.json", FixtureResponse::json(document));
        // The program's start read the settings afresh.
        AppSettings::setOverride(PXPushAndUpdateRequest::kServerBaseUrlKey, Value(m_pushServer.baseUrl()));
        auto& controller = PXPushAndUpdateController::shareController();
        // The last notice may still be closing: only a new one is this document's.
        const auto previous = controller.alertOnScreen();
        controller.checkVersionUpdate();
        const auto isNew
            = [&] { return controller.alertOnScreen() && controller.alertOnScreen() != previous; };
        RunLoop::main().runUntil(isNew, 30.0);
        return isNew() ? controller.alertOnScreen() : nullptr;
    }

    /// The text of the HUD on screen, "" without one; takes it away.
    std::string takeHudText() {
        const std::string text
            = ProgressHUD::isVisible() ? ProgressHUD::sharedView()->statusLabel()->text() : "";
        ProgressHUD::dismiss();
        advance(ProgressHUD::kFadeDuration + 0.1);
        return text;
    }

    /// The roads to WeChat a person takes, each up to the tap and a moment after it.
    std::vector<std::pair<const char*, std::function<void()>>> weChatRoads() {
        auto navigation = m_delegate->navigationController();
        return {
            {"about: 去微信",
                [this, navigation] {
                    auto about = AboutViewController::initWithNibName("AboutViewController");
                    navigation->pushViewController(about, false);
                    advance(1);
                    about->tableViewDidSelectRowAtIndexPath(*about->tableView(),
                        NSIndexPath::indexPathForRow(AboutViewController::kRowFollowWechat, 0));
                    advance(0.5);
                    auto popup = findShown<WechatAlertView>({about->view()});
                    ASSERT_TRUE(popup);
                    popup->otherButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
                    advance(1);
                    EXPECT_FALSE(findShown<WechatAlertView>({about->view()}));
                    navigation->popToRootViewControllerAnimated(false);
                }},
            {"album in WeChat mode: 回到微信",
                [this] {
                    // WeChat asks for a sticker: the album comes up with its way back.
                    ASSERT_TRUE(UIApplication::sharedApplication().handleIncomingURL(
                        std::string(AppSettings::stringForKey("WeChatAppId"))
                        + "://req/getmessage?transaction=t"));
                    advance(1);
                    auto root = std::dynamic_pointer_cast<UINavigationController>(
                        m_delegate->window()->rootViewController());
                    ASSERT_TRUE(root);
                    auto album = std::dynamic_pointer_cast<StickerAlbumController>(root->topViewController());
                    ASSERT_TRUE(album);
                    ASSERT_TRUE(album->backWeChatButton() && !album->backWeChatButton()->isHidden());
                    album->backWeChatButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
                    advance(0.5);
                }},
            {"ad page: weixin://",
                [this, navigation] {
                    auto browser = AdWebViewController::initWithNibName();
                    navigation->pushViewController(browser, false);
                    advance(0.5);
                    EXPECT_FALSE(browser->webViewShouldStartLoad(*browser->adWebView(),
                        NSURLRequest {"weixin://"}, UIWebViewNavigationType::LinkClicked));
                    advance(0.5);
                    navigation->popToRootViewControllerAnimated(false);
                }},
        };
    }

    std::shared_ptr<AppDelegate> m_delegate;
    std::vector<std::string> m_browserOpened;
};

TEST_F(ZepaProgramLaunchTests, UpdateNoticeDownloadOpensTheStorePageInTheBrowser) {
    AppSettings::setOverride("AppUpdatePageURL", Value("https://zepa.example/update"));
    AppSettings::setOverride("AppStoreAppID", Value("1"));
    const struct {
        const char* link;
        const char* opened;
    } cases[] = {
        // This app's own product page is its update page; another app's is the store's web page.
        {"itms-apps://store.example/us/app/id1?mt=8", "https://zepa.example/update"},
        {"itms://store.example/app/zepa/id1", "https://zepa.example/update"},
        {"itms-apps://store.example/us/app/id12?mt=8", "https://store.example/us/app/id12?mt=8"},
        {"itms://store.example/app/id777", "https://store.example/app/id777"},
        {"https://dl.example/zepa", "https://dl.example/zepa"},
    };
    int version = 90;
    for (const auto& c : cases) {
        m_browserOpened.clear();
        auto notice = updateNotice(std::string(R"({"updatedata":{"version":")") + std::to_string(version++)
            + R"(.0","updatetype":1,"url":")" + c.link + R"("}})");
        ASSERT_TRUE(notice) << c.link;
        ASSERT_EQ(notice->buttons().size(), 2u);
        EXPECT_EQ(notice->buttons()[1]->titleForState(UIControlStateNormal), "下载");
        notice->buttons()[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);
        advance(PXAlertView::kCloseDuration + 0.5);
        EXPECT_EQ(m_browserOpened, (std::vector<std::string> {c.opened})) << c.link;
    }
    EXPECT_EQ(takeHudText(), "");
}

TEST_F(ZepaProgramLaunchTests, LinksNothingCanOpenSaySo) {
    auto& application = UIApplication::sharedApplication();
    // No store page set: the store link opens nothing and the person is told.
    AppSettings::setOverride("AppStoreAppID", Value("42"));
    auto notice = updateNotice(
        R"({"updatedata":{"version":"99.0","updatetype":1,"url":"itms-apps://s.example/id42"}})");
    ASSERT_TRUE(notice);
    notice->buttons()[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(PXAlertView::kCloseDuration + 0.5);
    EXPECT_TRUE(m_browserOpened.empty());
    EXPECT_EQ(takeHudText(), SystemLinks::kNoStorePageText);

    // A link of another scheme than the web's is refused, and the notice says so.
    int version = 100;
    for (const char* link : {"ftp://dl.example/zepa", "javascript:alert(1)"}) {
        notice = updateNotice(std::string(R"({"updatedata":{"version":")") + std::to_string(version++)
            + R"(.0","updatetype":1,"url":")" + link + R"("}})");
        ASSERT_TRUE(notice) << link;
        notice->buttons()[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);
        advance(PXAlertView::kCloseDuration + 0.5);
        EXPECT_TRUE(m_browserOpened.empty()) << link;
        EXPECT_EQ(takeHudText(), SystemLinks::kRefusedLinkText) << link;
    }

    // A desktop without a browser: the web link is said not to open.
    DesktopOpener::setLauncherForTesting(
        [](const std::string&) -> Result<void> { return makeError("opener", "no browser"); });
    EXPECT_FALSE(application.openURL("https://example.org/"));
    EXPECT_EQ(takeHudText(), SystemLinks::kNoBrowserText);

    // Other schemes never leave the app: no handler, no browser, no notice.
    for (const char* link :
        {"file:///etc/passwd", "javascript:alert(1)", "ishopping2://open", "smb://host/x"}) {
        EXPECT_FALSE(application.canOpenURL(link)) << link;
        EXPECT_FALSE(application.openURL(link)) << link;
    }
    EXPECT_EQ(takeHudText(), "");
    EXPECT_TRUE(application.canOpenURL("https://example.org/"));
}

TEST_F(ZepaProgramLaunchTests, AWebLinkReachesTheBrowserInItsAsciiFormOrTheLogSaysWhyNot) {
    // The road of every outside web link (ad actions, store pages): the program's opener.
    auto& application = UIApplication::sharedApplication();
    EXPECT_TRUE(application.openURL("https://пример.рф/путь?q=ж"));
    EXPECT_EQ(m_browserOpened,
        std::vector<std::string> {"https://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C?q=%D0%B6"});
    EXPECT_EQ(takeHudText(), "");

    // A link longer than a program's argument may be: said so in the log, not a missing opener.
    m_browserOpened.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(application.openURL("https://example.org/" + std::string(2 << 20, 'a')));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(takeHudText(), SystemLinks::kRefusedLinkText);
    EXPECT_TRUE(m_browserOpened.empty());
    EXPECT_EQ(log,
        "zepa warning [opener] the link is too long to hand to the desktop (2097172 bytes, at most "
        "131071)\n");
}

TEST_F(ZepaProgramLaunchTests, AdStoreFallbackOpensThePageAndReportsThePartnersOwnApp) {
    FixtureServer partner;
    ASSERT_TRUE(partner.start());
    partner.addRoute("/ad/pexilo_ios_app_click.php", FixtureResponse::json("{}"));
    AppSettings::setOverride("KouDaiServerBaseURL", Value(partner.baseUrl()));
    AppSettings::setOverride("KouDaiAppId", Value("555000111"));
    AppSettings::setOverride("AdDeviceInfoKey", Value("k3y4desk"));
    AppSettings::setOverride("AppStoreHost", Value("store.example"));
    AppSettings::setOverride("AppUpdatePageURL", Value("https://zepa.example/apps"));

    AppSettings::setOverride("AppStoreAppID", Value("1000000001"));
    // The partner's app opens its own store page, not this app's.
    m_delegate->openAppInStoreWithAppId("555000111");
    EXPECT_EQ(m_browserOpened, (std::vector<std::string> {"https://store.example/us/app/id555000111?mt=8"}));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return partner.requestCount("/ad/pexilo_ios_app_click.php") == 1; }, 5.0));

    // Another app's page opens too, without a partner report; this app's id opens its page.
    m_delegate->openAppInStoreWithAppId("123");
    m_delegate->openAppInStoreWithAppId("1000000001");
    EXPECT_EQ(m_browserOpened,
        (std::vector<std::string> {"https://store.example/us/app/id555000111?mt=8",
            "https://store.example/us/app/id123?mt=8", "https://zepa.example/apps"}));
    RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(partner.requestCount("/ad/pexilo_ios_app_click.php"), 1u);

    // Without a store host the tap says so.
    AppSettings::setOverride("AppStoreHost", Value(""));
    m_delegate->openAppInStoreWithAppId("123");
    EXPECT_EQ(m_browserOpened.size(), 3u);
    EXPECT_EQ(takeHudText(), SystemLinks::kNoStorePageText);
    partner.stop();
}

TEST_F(ZepaProgramLaunchTests, SettingsRoadsWhoseSettingsAreEmptySaySo) {
    // The bundle's defaults: no update server, no QQ login page, no official Weibo account.
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    auto navigation = m_delegate->navigationController();
    auto settings = SettingViewController::initWithNibName("SettingViewController");
    navigation->pushViewController(settings, false);
    advance(1);
    auto tapRow = [&](int type) {
        auto path = settings->indexPathOfType(type);
        ASSERT_TRUE(path) << type;
        settings->tableViewDidSelectRowAtIndexPath(*settings->tableView(), *path);
        advance(0.5);
    };

    tapRow(SettingViewController::kRowUpdateCheck);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), PXPushAndUpdateController::kNoUpdateServerText);
    EXPECT_EQ(takeHudText(), ""); // the check's own HUD is gone
    alert->buttons()[0]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(PXAlertView::kCloseDuration + 0.5);

    // 发送 with no feedback server set: the form says so and keeps the text.
    tapRow(SettingViewController::kRowFeedback);
    auto feedback = std::dynamic_pointer_cast<FeedbackViewController>(navigation->topViewController());
    ASSERT_TRUE(feedback);
    feedback->contentTextView()->setText("很好用");
    feedback->textViewDidChange(*feedback->contentTextView());
    feedback->send();
    advance(0.5);
    EXPECT_EQ(takeHudText(), FeedbackViewController::kNoFeedbackServerText);
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(feedback->contentTextView()->text(), "很好用");
    EXPECT_FALSE(feedback->sendSuccess());
    feedback->contentTextView()->setText("");
    navigation->popViewControllerAnimated(false);
    advance(0.5);

    tapRow(SettingViewController::kRowQQ);
    EXPECT_EQ(takeHudText(), "QQ登录暂不可用");
    EXPECT_FALSE(settings->presentedViewController()); // no blank login page

    auto about = AboutViewController::initWithNibName("AboutViewController");
    navigation->pushViewController(about, false);
    advance(1);
    about->tableViewDidSelectRowAtIndexPath(
        *about->tableView(), NSIndexPath::indexPathForRow(AboutViewController::kRowFollowWeibo, 0));
    advance(0.5);
    EXPECT_EQ(takeHudText(), AboutViewController::kNoOfficialAccountText);
    EXPECT_FALSE(about->presentedViewController()); // no login for an account that is not set
    EXPECT_FALSE(shownAlert());

    // 去评分 with no store set.
    about->tableViewDidSelectRowAtIndexPath(
        *about->tableView(), NSIndexPath::indexPathForRow(AboutViewController::kRowRate, 0));
    advance(0.5);
    EXPECT_EQ(takeHudText(), SystemLinks::kNoStorePageText);
    EXPECT_TRUE(m_browserOpened.empty());
}

TEST_F(ZepaProgramLaunchTests, WeChatOpensThroughTheDesktopOrTheTapSaysWhyNot) {
    AppSettings::setOverride(WXApi::kInstalledSetting, Value(true));
    bool desktopOpensWeChat = false;
    DesktopOpener::setHandlerQueryForTesting(
        [&](const std::string& scheme) { return scheme == "weixin" && desktopOpensWeChat; });
    const auto roads = weChatRoads();
    for (const bool handler : {true, false})
        for (const auto& [name, road] : roads) {
            SCOPED_TRACE(std::string(name) + (handler ? ", with a handler" : ", without one"));
            desktopOpensWeChat = handler;
            m_browserOpened.clear();
            road();
            auto alert = shownAlert();
            if (handler) {
                EXPECT_EQ(m_browserOpened, std::vector<std::string> {"weixin://"});
                EXPECT_FALSE(alert);
            } else if (std::string_view(name).starts_with("album")) {
                // WeChat asked for the album: going back to it ends the request, alert or not.
                EXPECT_TRUE(m_browserOpened.empty());
                EXPECT_FALSE(alert);
            } else {
                EXPECT_TRUE(m_browserOpened.empty());
                ASSERT_TRUE(alert);
                EXPECT_EQ(alert->title(), "安装微信");
                alert->dismissWithClickedButtonIndex(0, false);
                advance(PXAlertView::kCloseDuration + 0.5);
            }
        }
    DesktopOpener::setHandlerQueryForTesting(nullptr);
}

TEST_F(ZepaProgramLaunchTests, ADesktopThatNeverSaysWhatOpensWeChatLeadsToTheInstallAlertAtItsDeadline) {
    // A FIFO as the desktop's list of default applications: reading it waits for a writer for
    // ever. GIO reads the desktop's folders once per process, so the taps run in a process
    // started with these (the one that re-runs this test may make its own; both hold a FIFO).
    TempDir desktop;
    std::filesystem::create_directories(desktop / "data" / "applications");
    std::filesystem::create_directories(desktop / "config");
    const auto list = desktop / "config" / "mimeapps.list";
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    ScopedEnvironment dataHome("XDG_DATA_HOME", (desktop / "data").string());
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", (desktop / "none").string());
    ScopedEnvironment configHome("XDG_CONFIG_HOME", (desktop / "config").string());
    ScopedEnvironment configDirs("XDG_CONFIG_DIRS", (desktop / "none").string());
    AppSettings::setOverride(WXApi::kInstalledSetting, Value(true));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A window held for good ends this process, not the test run.
            ::alarm(120);
            std::string seen;
            for (const auto& [name, road] : weChatRoads()) {
                road(); // a second or less after the tap
                seen += std::string(name) + ": " + (shownAlert() ? "alert at once" : "waits");
                advance(DesktopOpener::kHandlerDeadline);
                auto alert = shownAlert();
                seen += std::string(", then ") + (alert ? alert->title().value_or("") : "nothing") + "; ";
                if (alert) alert->dismissWithClickedButtonIndex(0, false);
                advance(PXAlertView::kCloseDuration + 0.5);
            }
            seen += m_browserOpened.empty() ? "nothing opened; " : "opened; ";
            // Still held by the list, the one lookup of all three taps: a writer lets it go.
            int writer = -1;
            RunLoop::main().runUntil(
                [&] { return (writer = ::open(list.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
            seen += writer >= 0 ? "the lookup waited on the list" : "nobody read the list";
            std::fprintf(stderr, "%s\n", seen.c_str());
            const std::string expected = "about: 去微信: waits, then 安装微信; "
                                         "album in WeChat mode: 回到微信: waits, then nothing; "
                                         "ad page: weixin://: waits, then 安装微信; "
                                         "nothing opened; the lookup waited on the list";
            std::_Exit(seen == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ZepaProgramLaunchTests, TheInstallPromptsDownloadSaysSoWhenNoInstallPageIsSet) {
    // The bundle's defaults: WeChat not installed and no install page for it.
    auto navigation = m_delegate->navigationController();
    auto about = AboutViewController::initWithNibName("AboutViewController");
    navigation->pushViewController(about, false);
    advance(1);
    about->tableViewDidSelectRowAtIndexPath(
        *about->tableView(), NSIndexPath::indexPathForRow(AboutViewController::kRowFollowWechat, 0));
    advance(0.5);
    auto popup = findShown<WechatAlertView>({about->view()});
    ASSERT_TRUE(popup);
    popup->otherButton()->sendActionsForControlEvents(UIControlEventTouchUpInside); // 去微信
    advance(1);
    auto prompt = shownAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title(), "安装微信");
    UIApplication::sharedApplication().tapView(*prompt->otherButton()); // 下载
    advance(PXAlertView::kCloseDuration + 0.5);
    EXPECT_TRUE(m_browserOpened.empty());
    EXPECT_EQ(takeHudText(), SystemLinks::kNoStorePageText);
}

/// A session bus that takes connections and never says a word; it lets them go after a while
/// so that a caller that waits for it still ends.
class SilentBus {
public:
    SilentBus() {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_TRUE(m_address && m_address->bind(m_fd));
        EXPECT_EQ(::listen(m_fd, 4), 0);
        m_thread = std::thread([this] {
            std::vector<int> held;
            std::unique_lock lock(m_mutex);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!m_stop && std::chrono::steady_clock::now() < giveUp) {
                lock.unlock();
                pollfd entry {m_fd, POLLIN, 0};
                if (::poll(&entry, 1, 20) > 0) {
                    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd >= 0) held.push_back(fd);
                    m_accepted = int(held.size());
                }
                lock.lock();
            }
            for (int fd : held)
                ::close(fd);
        });
    }
    ~SilentBus() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_thread.join();
        ::close(m_fd);
    }
    /// The bus is reached from this process only: its short path fits where the full one may not.
    std::string address() const { return "unix:path=" + m_address->shortPath(); }
    int accepted() const { return m_accepted; }

private:
    TempDir m_folder;
    Result<UnixSocketAddress> m_address {UnixSocketAddress::at(m_folder / "bus")};
    int m_fd {-1};
    std::mutex m_mutex;
    bool m_stop {false};
    std::atomic<int> m_accepted {0};
    std::thread m_thread;
};

TEST_F(ZepaProgramLaunchTests, WithNoOpenerTheSilentBusHoldsNothingUpAndTheLinkIsSaidNotToOpen) {
    TempDir noPrograms;
    SilentBus bus;
    ScopedEnvironment path("PATH", noPrograms.path().string());
    ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address());
    DesktopOpener::setLauncherForTesting(nullptr);
    // The tap returns at once: the portal is asked on another thread.
    EXPECT_TRUE(UIApplication::sharedApplication().openURL("https://example.org/"));
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return bus.accepted() > 0; }, 5.0));
    // The window goes on drawing while the bus says nothing; once the deadline passes, the
    // person is told.
    advance(DesktopOpener::kPortalDeadline - 0.5);
    EXPECT_FALSE(ProgressHUD::isVisible());
    advance(1);
    EXPECT_TRUE(RunLoop::main().runUntil([] { return ProgressHUD::isVisible(); }, 5.0));
    EXPECT_EQ(takeHudText(), SystemLinks::kNoBrowserText);
}

TEST_F(ZepaProgramLaunchTests, OfflineCheckThatAsksForTheAlertShowsTheStyledOne) {
    ScopedReachability offline(ReachabilityStatus::NotReachable);
    EXPECT_FALSE(Net_Interface::isNetworkCanUse());
    EXPECT_FALSE(Net_Interface::isNetworkCanUse(false));
    EXPECT_FALSE(shownAlert());

    EXPECT_FALSE(Net_Interface::isNetworkCanUse(true));
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), LocalizedStrings::text(Net_Interface::kOfflineTitleKey));
    EXPECT_EQ(alert->message(), LocalizedStrings::text(Net_Interface::kOfflineMessageKey));
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_EQ(alert->buttons()[0]->titleForState(UIControlStateNormal),
        LocalizedStrings::text(Net_Interface::kOfflineButtonKey));
    ASSERT_TRUE(alert->alertWindow());
    EXPECT_TRUE(alert->alertWindow()->isKeyWindow());

    // Its one button closes it and gives the app's window back.
    alert->buttons()[0]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(PXAlertView::kCloseDuration + 0.5);
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(m_delegate->window()->isKeyWindow());
}

} // namespace
