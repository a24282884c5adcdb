#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "app/ClickIds.h"
#include "app/HomeBlockButton.h"
#include "app/SecondLaunchSocket.h"
#include "app/SystemLinks.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "app/tests/ProgramOnHome.h"
#include "content/AdWebViewController.h"
#include "content/PXAdSystem.h"
#include "content/PXDefaultView.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerCameraViewController.h"
#include "kit/coregraphics/CGGeometry.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/Sandbox.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/net/Reachability.h"
#include "kit/render/ViewRenderer.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/sdk/RemoteNotifications.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/NSIndexPath.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UIViewController.h"
#include "services/AboutViewController.h"
#include "services/FeedbackViewController.h"
#include "services/PXPushAlertView.h"
#include "services/SettingViewController.h"
#include "services/WechatAlertView.h"
#include "sharing/PXDocumentRequest.h"
#include "sharing/PXShareDataSourceManager.h"
#include "sharing/ShareUnlockManager.h"
#include "sharing/ShareUnlockPopupView.h"
#include "tests/support/AclAttribute.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/ExecList.h"
#include "tests/support/FileFedOnceMainAnswers.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SnapshotReference.h"
#include "tests/support/TempDir.h"
#include "tests/support/VisibleViews.h"
#include "ui/PXBackgroundView.h"
#include "ui/PXPopupView.h"
#include "ui/ZEPAAlertView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <grp.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using testsupport::execList;

TEST(ZepaProgramTests, CommandLine) {
    auto options
        = ZepaProgram::parse({"--home", "/tmp/h", "--short", "--zoom", "2", "wx01://req/getmessage"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->home, std::filesystem::path("/tmp/h"));
    EXPECT_EQ(options->screenHeight, 480);
    EXPECT_EQ(options->zoom, 2);
    EXPECT_EQ(options->urls, std::vector<std::string> {"wx01://req/getmessage"});

    auto defaults = ZepaProgram::parse({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->screenHeight, 568);
    EXPECT_FALSE(defaults->home);

    auto pushed = ZepaProgram::parse({"--open-push", R"({"d":{"ot":4,"u":"https://example.org/"}})"});
    ASSERT_TRUE(pushed);
    ASSERT_EQ(pushed->openedPushes.size(), 1u);
    EXPECT_EQ(pushed->openedPushes[0]["d"]["u"], Value("https://example.org/"));

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {{"--home"},
             {"--zoom", "x"}, {"--zoom", "100"}, {"--quit-after", "-1"}, {"--frobnicate"}, {"plainword"},
             {"--open-push"}, {"--open-push", "[1]"}, {"--open-push", "{"}})
        EXPECT_FALSE(ZepaProgram::parse(bad)) << bad.front();
}

TEST(ZepaProgramTests, SecondInstanceOnOneHomeStopsWithAMessage) {
    TempDir home;
    // The first instance: a lock on the home's lock file through another open file.
    int first = ::open((home / Sandbox::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(first, 0);
    ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
    std::vector<std::string> arguments {"zepa", "--home", home.path().string(), "--quit-after", "1"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    testing::internal::CaptureStderr();
    int status = ZepaProgram::run(static_cast<int>(argv.size()), argv.data());
    std::string message = testing::internal::GetCapturedStderr();
    ::close(first);
    EXPECT_EQ(status, ZepaProgram::kExitHomeInUse);
    EXPECT_NE(message.find("in use by another zepa"), std::string::npos) << message;
    EXPECT_NE(message.find(home.path().string()), std::string::npos) << message;
}

/// A virtual display of its own, for a program started here; stopped when it goes.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> arguments {
            "Xvfb", "-displayfd", "3", "-screen", "0", "640x1136x24", "-nolisten", "tcp"};
        auto argv = execList(arguments);
        const bool started = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (!started) m_pid = 0;
        // The server writes its display number once it takes clients.
        std::string number;
        pollfd ready {pipeFds[0], POLLIN, 0};
        char c = 0;
        while (m_pid && ::poll(&ready, 1, 20000) == 1 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipeFds[0]);
        if (!number.empty()) m_name = ":" + number;
    }
    ~VirtualDisplay() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
    /// Empty when no display started.
    const std::string& name() const { return m_name; }

private:
    pid_t m_pid {0};
    std::string m_name;
};

/// This process's environment without its display (and no Wayland), `display` first when given.
std::vector<std::string> environmentOnDisplay(const std::string& display) {
    std::vector<std::string> environment;
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY="))
            environment.push_back(text);
    }
    return environment;
}

/// Starts the zepa program with the arguments in this environment with DISPLAY set to
/// `display` and no Wayland; returns what posix_spawn does.
int spawnOnDisplay(pid_t& pid, const std::string& display, std::vector<std::string> arguments,
    const posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<std::string> environment = environmentOnDisplay(display);
    auto argv = execList(arguments);
    auto envp = execList(environment);
    return posix_spawn(&pid, ZEPA_PROGRAM, actions, nullptr, argv.data(), envp.data());
}

TEST(ZepaProgramTests, UnderQuitAfterASIGTERMStillEndsTheProgram) {
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to open a window in";
    TempDir home;
    pid_t pid = 0;
    ASSERT_EQ(spawnOnDisplay(
                  pid, display.name(), {ZEPA_PROGRAM, "--home", home.path().string(), "--quit-after", "600"}),
        0);
    // Its window is open once it listens for later launches.
    int status = 0;
    bool ended = false;
    const auto socket = home / SecondLaunchSocket::kSocketName;
    bool listening = false;
    RunLoop::main().runUntil(
        [&] {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            listening = std::filesystem::exists(socket);
            return ended || listening;
        },
        60);
    if (!ended) {
        ::kill(pid, SIGTERM);
        ended = RunLoop::main().runUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }
    ASSERT_TRUE(listening) << "the program did not start";
    ASSERT_TRUE(ended) << "SIGTERM did not end a program started with --quit-after";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ZepaProgramTests, ADisplayThatDoesNotAnswerEndsWithAClearError) {
    TempDir home;
    const auto errors = home / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // A display name no X server serves, and no Wayland to fall back to.
    ASSERT_EQ(spawnOnDisplay(pid, ":9876",
                  {ZEPA_PROGRAM, "--home", (home / "h").string(), "--quit-after", "3"}, &actions),
        0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string message = FileUtil::readTextFile(errors).valueOr("");
    EXPECT_NE(message.find("does not answer"), std::string::npos) << message;
    EXPECT_NE(message.find(":9876"), std::string::npos) << message;
}

/// What a run of the program said and how it ended.
struct ProgramRun {
    int status {-1};
    std::string errors;
};

/// Runs the zepa program with the arguments; the main queue of this process runs meanwhile
/// when `runMainQueue` (the app a second launch hands over to lives here).
ProgramRun runProgram(const std::vector<std::string>& extra, bool runMainQueue) {
    TempDir scratch;
    const auto errors = scratch / "stderr.txt";
    std::vector<std::string> arguments {ZEPA_PROGRAM};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto argv = execList(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, ZEPA_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    if (runMainQueue) {
        RunLoop::main().runUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30.0);
    } else {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileUtil::readTextFile(errors).valueOr("")};
}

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
    EXPECT_EQ(takeHudText(), SystemLinks::kNoBrowserText);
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
                                         "album in WeChat mode: 回到微信: waits, then 安装微信; "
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
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = (m_folder / "bus").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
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
    std::string address() const { return "unix:path=" + (m_folder / "bus").string(); }
    int accepted() const { return m_accepted; }

private:
    TempDir m_folder;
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

/// The program started on a second launch, online, with the push-and-update check done a
/// moment ago, so that the home screen offers its cross-promotion once its blocks are in.
class ZepaProgramPromotionTests : public AppTestFixture {
protected:
    void startProgram(std::vector<Value> openedPushes) {
        m_online = true;
        setWelcomeVersion(HomeViewController::kWelcomeVersion);
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setInteger(1, "AppRunNumber");
        defaults->setObject(
            Value(Value::Date {Clock::current().wallNow()}), PXPushAndUpdateController::kLastCheckKey);
        defaults->synchronize();
        ZepaProgram::Options options;
        options.openedPushes = std::move(openedPushes);
        launchProgram(std::move(options));
    }

    void TearDown() override {
        Net_Interface::setOfflineAlertPresenter(nullptr);
        AppTestFixture::TearDown();
    }

    /// The alerts whose windows are open, back to front.
    static std::vector<std::shared_ptr<ZEPAAlertView>> openAlerts() {
        std::vector<std::shared_ptr<ZEPAAlertView>> alerts;
        for (const auto& window : UIApplication::sharedApplication().visibleWindows())
            if (auto alert = findShown<ZEPAAlertView>({window})) alerts.push_back(alert);
        return alerts;
    }

    static Value pushPayload() {
        return Value(Value::Dict {{"d",
            Value(Value::Dict {{"id", Value(7)}, {"t", Value("新消息")}, {"c", Value("新表情上线")},
                {"b", Value(Value::Array {Value("知道了")})}, {"ib", Value(1)}})}});
    }
};

TEST_F(ZepaProgramPromotionTests, APushMessageAndTheLaunchPromotionShowOneAfterTheOther) {
    struct Case {
        const char* name;
        bool pushOpensTheApp; // else it is opened once the promotion is up
    };
    for (const Case c : {Case {"push opened later", false}, Case {"push opened the app", true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startProgram(c.pushOpensTheApp ? std::vector<Value> {pushPayload()} : std::vector<Value> {});
        advance(3); // the cover goes, the blocks come in, the home screen offers the promotion
        auto home = AppTestFixture::home(*AppDelegate::shared());
        if (!c.pushOpensTheApp) {
            ASSERT_TRUE(home->promotionAlert());
            RemoteNotifications::injectOpenedNotification(pushPayload());
            advance(1);
        }
        auto promotion = home->promotionAlert();
        ASSERT_TRUE(promotion);
        auto open = openAlerts();
        ASSERT_EQ(open.size(), 1u);
        auto first = open.front();
        const bool promotionFirst = first == promotion;
        EXPECT_EQ(promotionFirst, !c.pushOpensTheApp);
        EXPECT_TRUE(first->alertWindow()->isKeyWindow());

        // Closing the first brings the second; the screen stays dimmed through the change.
        auto background = PXBackgroundView::sharedBackground();
        first->buttons().front()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        for (int step = 0; step < 10; ++step) {
            advance(PXAlertView::kCloseDuration / 5);
            ASSERT_TRUE(background->window()) << "step " << step;
            EXPECT_EQ(background->alpha(), 1) << "step " << step;
        }
        open = openAlerts();
        ASSERT_EQ(open.size(), 1u);
        auto second = open.front();
        EXPECT_NE(second, first);
        EXPECT_EQ(second == promotion, !promotionFirst);
        EXPECT_EQ(
            second->title(), promotionFirst ? std::optional<std::string>("新消息") : promotion->title());
        EXPECT_TRUE(second->alertWindow()->isKeyWindow());

        // The last one takes the dimming with it and gives the app its window back.
        advance(1);
        second->buttons().front()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        advance(PXAlertView::kCloseDuration + 0.5);
        EXPECT_TRUE(openAlerts().empty());
        EXPECT_FALSE(background->window());
        EXPECT_TRUE(AppDelegate::shared()->window()->isKeyWindow());
    }
}

/// The program running on a home whose settings a person wrote, holding the home as run() does,
/// with later launches on the home handed to it.
class ZepaProgramSecondLaunchTests : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        setWelcomeVersion("1.2.0");
        m_pushServer.addFile(
            "thumb.png", std::filesystem::path(ZEPA_BUNDLE_DIR) / "img_shareunlock_timeline.png");
        m_pushServer.addRoute(PXDocumentRequest::kDocumentPath,
            FixtureResponse::json(R"({"title":"新表情","link":"http://127.0.0.1/p","thumbnail":")"
                + m_pushServer.url("thumb.png") + "\"}"));
        Value settings = Value::dict();
        settings["WeChatAppId"] = Value(kWeChatAppId);
        settings[WXApi::kInstalledSetting] = Value(true);
        settings["ContentServerBaseURL"] = Value(m_pushServer.baseUrl());
        ASSERT_TRUE(PropertyList::writeFile(AppSettings::userSettingsPath(), settings));
        ASSERT_NO_FATAL_FAILURE(startProgramOnHome(m_home.path(), m_lock, m_listener));
    }

    void TearDown() override {
        m_listener.reset();
        PXPopupView::dismiss();
        ::close(m_lock);
        ShareUnlockManager::reload();
        AppTestFixture::TearDown();
    }

    /// Starts the program again on the same home, as a browser or another app would, and
    /// returns its exit status; the app's main queue runs meanwhile unless it is `busy`.
    int secondLaunch(const std::vector<std::string>& extra, bool busy = false) {
        std::vector<std::string> arguments {"--home", m_home.path().string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto run = runProgram(arguments, !busy);
        m_lastErrors = run.errors;
        return run.status;
    }

    std::string m_lastErrors;
    static constexpr const char* kWeChatAppId = "wx0123456789abcdef";
    ScopedReachability m_online {ReachabilityStatus::ViaWiFi};
    int m_lock {-1};
    std::unique_ptr<SecondLaunchSocket> m_listener;
};

TEST_F(ZepaProgramSecondLaunchTests, WeChatsAnswerGivenToASecondLaunchUnlocksTheSticker) {
    constexpr const char* kTimelineId = "unlock_daily_timeline";
    advance(2); // the launch cover goes
    auto screen = AppDelegate::shared()->navigationController()->topViewController();
    auto popup = ShareUnlockPopupView::create();
    popup->setUnlockId(kTimelineId);
    popup->setViewController(screen);
    PXPopupView::showPopupView(popup, ShareUnlockPopupView::kPopupMaskType);
    screen->view()->addSubview(PXPopupView::sharedView());
    advance(1);
    UIApplication::sharedApplication().tapView(*popup->shareButton());
    const auto sent = SDKOutbox::folder() / "1-wechat.json";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return FileUtil::fileExists(sent); }, 5.0));
    const Value message = *JSON::parse(*FileUtil::readTextFile(sent));
    const std::string transaction = message["transaction"].asString();
    ASSERT_FALSE(transaction.empty());
    EXPECT_FALSE(ShareUnlockManager::sharedManager()->isUnlocked(kTimelineId));

    // Another share's answer unlocks nothing; this share's answer does.
    EXPECT_EQ(
        secondLaunch({std::string(kWeChatAppId) + "://resp/sendmessage?errCode=0&transaction=other"}), 0);
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(ShareUnlockManager::sharedManager()->isUnlocked(kTimelineId));
    EXPECT_EQ(secondLaunch(
                  {std::string(kWeChatAppId) + "://resp/sendmessage?errCode=0&transaction=" + transaction}),
        0);
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return ShareUnlockManager::sharedManager()->isUnlocked(kTimelineId); }, 5.0));
    auto stored = PropertyList::readFile(ShareUnlockManager::storePath());
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[kTimelineId], Value(true));
}

TEST_F(ZepaProgramSecondLaunchTests, AHandedURLThatNothingOpensIsLoggedOnOneEscapedLine) {
    static constexpr char kURL[] = "nohandler://a\nzepa: forged line\0b\r\x7f";
    const std::string url(kURL, sizeof kURL - 1);
    testing::internal::CaptureStderr();
    // The app takes the message on its main queue, which runs while another thread sends it.
    auto sent = std::async(std::launch::async, [&] { return SecondLaunchSocket::send({{url}, {}}); });
    RunLoop::main().runUntil(
        [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10.0);
    const auto answer = sent.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, SecondLaunchSocket::kNotHandled);
    advance(0.5);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        log.find("zepa: not handled: nohandler://a\\nzepa: forged line\\0b\\r\\x7f\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("\nzepa: forged line"), std::string::npos) << log;
}

TEST_F(ZepaProgramSecondLaunchTests, ASecondLaunchWithNothingToHandOverSaysTheHomeIsInUse) {
    EXPECT_EQ(secondLaunch({}), ZepaProgram::kExitHomeInUse);
    // Nothing listens: what the launch was opened with is not lost in silence.
    m_listener.reset();
    EXPECT_EQ(secondLaunch({std::string(kWeChatAppId) + "://resp/sendmessage?errCode=0&transaction=x"}),
        ZepaProgram::kExitHomeInUse);
}

/// Peers that connect to the running app's socket and say nothing.
std::vector<int> silentPeers(int count) {
    std::vector<int> peers;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = SecondLaunchSocket::socketPath().string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        peers.push_back(fd);
    }
    return peers;
}

TEST_F(ZepaProgramSecondLaunchTests, SilentPeersHoldNobodyUpAndTheExitStatusSaysWhatTheAppDid) {
    int shares = 0;
    auto& center = NSNotificationCenter::defaultCenter();
    const auto observer = center.addObserverForName(PXShareDataSourceManager::kShareSuccessNotification,
        nullptr, [&](const NSNotification&) { ++shares; });
    const auto silent = silentPeers(10);
    EXPECT_EQ(secondLaunch({std::string(kWeChatAppId) + "://resp/sendmessage?errCode=0&transaction=t1"}), 0)
        << m_lastErrors;
    EXPECT_EQ(shares, 1);
    // A scheme no part of the app takes: the app says so, and so does the launch.
    EXPECT_EQ(secondLaunch({"nobodys-scheme://x"}), ZepaProgram::kExitHomeInUse);
    EXPECT_NE(m_lastErrors.find("nothing in it handles"), std::string::npos) << m_lastErrors;
    for (int fd : silent)
        ::close(fd);
    center.removeObserver(observer);
}

TEST_F(ZepaProgramSecondLaunchTests, ALaunchToldTheAppDidNotTakeItIsNeverActedOnLater) {
    int shares = 0;
    auto& center = NSNotificationCenter::defaultCenter();
    const auto observer = center.addObserverForName(PXShareDataSourceManager::kShareSuccessNotification,
        nullptr, [&](const NSNotification&) { ++shares; });
    // The app's main queue stays busy for the whole second launch.
    EXPECT_EQ(secondLaunch({std::string(kWeChatAppId) + "://resp/sendmessage?errCode=0&transaction=t2"},
                  /*busy=*/true),
        ZepaProgram::kExitHomeInUse);
    EXPECT_NE(m_lastErrors.find("did not take"), std::string::npos) << m_lastErrors;
    advance(1);
    EXPECT_EQ(shares, 0);
    center.removeObserver(observer);
}

TEST_F(ZepaProgramSecondLaunchTests, ASecondLaunchSaysWhetherThePartItBelongsToRefusedItAndWhy) {
    const std::string weChat = kWeChatAppId;
    const struct {
        std::string url;
        int status;
        const char* launchSays; // what the second launch says; nullptr: nothing
        const char* appLogs; // what the running app logs at warning level; nullptr: nothing
    } cases[] = {
        {weChat + "://resp/sendmessage?transaction=secret-t1", ZepaProgram::kExitHomeInUse,
            "refused what this launch was opened with: WeChat's answer has no errCode",
            "refused wx0123456789abcdef://resp/sendmessage: WeChat's answer has no errCode"},
        {"zepa.alipay://aw/resp", ZepaProgram::kExitHomeInUse,
            "refused what this launch was opened with: the wallet app's link carries no payload",
            "refused zepa.alipay://aw/resp: the wallet app's link carries no payload"},
        {"nobodys-scheme://x", ZepaProgram::kExitHomeInUse,
            "nothing in it handles links like these (their scheme belongs to no part of the app)", nullptr},
        {weChat + "://resp/sendmessage?errCode=0&transaction=t1", 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        testing::internal::CaptureStderr();
        EXPECT_EQ(secondLaunch({c.url}), c.status) << m_lastErrors;
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.launchSays) {
            EXPECT_NE(m_lastErrors.find(c.launchSays), std::string::npos) << m_lastErrors;
        } else {
            EXPECT_EQ(m_lastErrors, "");
        }
        // A refusal is not a scheme nobody takes, and the reverse.
        EXPECT_EQ(m_lastErrors.find("nothing in it handles") != std::string::npos,
            c.url.starts_with("nobodys-scheme"))
            << m_lastErrors;
        if (c.appLogs) {
            EXPECT_NE(log.find(std::string("zepa warning [zepa] ") + c.appLogs), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("refused"), std::string::npos) << log;
        }
        // Where the link went, never what it carried.
        EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    }
}

/// Connects to the app's socket again and again, as fast as it can, holding up to `held`
/// connections that say nothing; counts the connections it let go that heard "too many at once".
class Flooder {
public:
    explicit Flooder(size_t held)
        : m_thread([this, held] { flood(held); }) { }
    ~Flooder() {
        m_stop = true;
        m_thread.join();
    }
    int toldTooMany() const { return m_toldTooMany; }

private:
    void flood(size_t held) {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = SecondLaunchSocket::socketPath().string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        std::deque<int> open;
        while (!m_stop) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                std::this_thread::yield(); // the backlog is full
                continue;
            }
            open.push_back(fd);
            if (open.size() > held) letGo(open);
        }
        while (!open.empty())
            letGo(open);
    }
    void letGo(std::deque<int>& open) {
        char answer[32] {};
        if (::recv(open.front(), answer, sizeof answer - 1, MSG_DONTWAIT) > 0
            && std::string(answer) == "too many at once\n")
            ++m_toldTooMany;
        ::close(open.front());
        open.pop_front();
    }

    std::atomic<bool> m_stop {false};
    std::atomic<int> m_toldTooMany {0};
    std::thread m_thread;
};

TEST_F(ZepaProgramSecondLaunchTests, UnderAFloodOfConnectionsEveryRealLaunchIsTakenAndTheLogStaysShort) {
    int shares = 0;
    auto& center = NSNotificationCenter::defaultCenter();
    const auto observer = center.addObserverForName(PXShareDataSourceManager::kShareSuccessNotification,
        nullptr, [&](const NSNotification&) { ++shares; });
    constexpr int kLaunches = 6;
    testing::internal::CaptureStderr();
    int toldTooMany = 0;
    {
        std::vector<std::unique_ptr<Flooder>> flooders;
        for (int i = 0; i < 4; ++i)
            flooders.push_back(std::make_unique<Flooder>(SecondLaunchSocket::kMaxConnections / 2));
        for (int i = 0; i < kLaunches; ++i)
            EXPECT_EQ(secondLaunch({std::string(kWeChatAppId) + "://resp/sendmessage?errCode=0&transaction=f"
                          + std::to_string(i)}),
                0)
                << m_lastErrors;
        for (const auto& flooder : flooders)
            toldTooMany += flooder->toldTooMany();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shares, kLaunches);
    // Those let go to make room were told why.
    EXPECT_GT(toldTooMany, 0);
    // A burst of warnings, then one a second, however many connections came.
    EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 80) << log.substr(0, 3000);
    center.removeObserver(observer);
}

TEST(ZepaProgramHomeTests, AHomeOtherUsersCanChangeIsRefusedBeforeAnythingIsMadeInIt) {
    const struct {
        const char* name;
        mode_t mode;
        const char* below; // the home inside the folder, or "" for the folder itself
    } cases[] = {
        {"writable by all", 0777, ""},
        {"shared like /tmp", 01777, ""},
        {"writable by its group", 0770, ""},
        {"new, in a folder anyone may rename in", 0777, "home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        ASSERT_EQ(::chmod(folder.path().c_str(), c.mode), 0);
        const auto home = *c.below ? folder / c.below : folder.path();
        const auto run = runProgram({"--home", home.string(), "--quit-after", "1"}, false);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("is not a private folder"), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(home / "Library"));
        EXPECT_FALSE(std::filesystem::exists(home / Sandbox::kLockFileName));
    }
}

/// Two throwaway accounts (only root can make them): the person who runs the program, and
/// another user who is in the person's own group.
class ZepaProgramOtherUserTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as a person beside another user";
        const std::string stem = "zt" + std::to_string(::getpid());
        m_person = stem + "p";
        m_other = stem + "o";
        if (!command({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", m_person})
            || !command(
                {"/usr/sbin/useradd", "-M", "-U", "-G", m_person, "-s", "/usr/sbin/nologin", m_other})) {
            TearDown();
            GTEST_SKIP() << "useradd could not make throwaway users";
        }
        const passwd* person = ::getpwnam(m_person.c_str());
        ASSERT_TRUE(person);
        m_personId = person->pw_uid;
        m_personGroup = person->pw_gid;
        const passwd* other = ::getpwnam(m_other.c_str()); // the same static entry as the person's
        ASSERT_TRUE(other);
        m_otherId = other->pw_uid;
        // A folder of root's that anyone may pass through, holding the person's folder.
        ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
        m_parent = m_dir / "parent";
        std::filesystem::create_directory(m_parent);
        ASSERT_EQ(::chown(m_parent.c_str(), m_personId, m_personGroup), 0);
        ASSERT_EQ(::chmod(m_parent.c_str(), 0755), 0);
    }

    void TearDown() override {
        // userdel takes each one's own group with it.
        for (const auto& name : {m_other, m_person}) {
            if (name.empty() || !::getpwnam(name.c_str())) continue;
            EXPECT_TRUE(command({"/usr/sbin/userdel", name}));
        }
    }

    static bool command(std::vector<std::string> arguments) {
        auto argv = execList(arguments);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    /// Runs the program as the person, with no display (a home it accepts ends there).
    ProgramRun runAsThePerson(const std::vector<std::string>& extra) const {
        TempDir scratch;
        const auto errors = scratch / "stderr.txt";
        const int errorsFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<std::string> arguments {ZEPA_PROGRAM};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<std::string> environment = environmentOnDisplay("");
        auto argv = execList(arguments);
        auto envp = execList(environment);
        const gid_t groups[] = {m_personGroup};
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::dup2(errorsFd, 2) < 0 || ::setgroups(1, groups) != 0 || ::setgid(m_personGroup) != 0
                || ::setuid(m_personId) != 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(errorsFd);
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileUtil::readTextFile(errors).valueOr("")};
    }

    TempDir m_dir;
    std::filesystem::path m_parent;
    std::string m_person, m_other;
    uid_t m_personId {0}, m_otherId {0};
    gid_t m_personGroup {0};
};

TEST_F(ZepaProgramOtherUserTests, AHomeAnotherUserCanMoveThroughAnACLTheGroupOrALinkIsRefused) {
    const auto link = m_dir / "link";
    const struct {
        const char* name;
        std::function<bool()> plant; // false: cannot be set up here
        std::filesystem::path home;
        std::string refusal;
    } cases[] = {
        {"a parent an ACL entry lets the other user write",
            [&] { return setUserAcl(m_parent, m_otherId, 7); }, m_parent / "home",
            "an ACL entry lets user " + std::to_string(m_otherId) + " write"},
        {"a parent writable by the person's own group, which the other user is in",
            [&] { return ::chmod(m_parent.c_str(), 0775) == 0; }, m_parent / "home",
            "not only you are in it"},
        {"the other user's link above the home",
            [&] {
                std::filesystem::create_symlink(m_parent, link);
                return ::lchown(link.c_str(), m_otherId, m_otherId) == 0;
            },
            link / "home", "is a link of another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.plant()) {
            std::cout << "[  SKIPPED ] " << c.name << ": the file system keeps no ACLs\n";
            continue;
        }
        const auto run = runAsThePerson({"--home", c.home.string(), "--quit-after", "1"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("is not a private folder"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.refusal), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(m_parent / "home"));
        ::removexattr(m_parent.c_str(), "system.posix_acl_access");
        ::chmod(m_parent.c_str(), 0755);
        std::filesystem::remove(link);
    }

    // The person's own link is fine: the home is made where it really is, and only the missing
    // display stops the start.
    std::filesystem::create_symlink(m_parent, link);
    ASSERT_EQ(::lchown(link.c_str(), m_personId, m_personGroup), 0);
    const auto run = runAsThePerson({"--home", (link / "home").string(), "--quit-after", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("no display found"), std::string::npos) << run.errors;
    struct stat info { };
    ASSERT_EQ(::lstat((m_parent / "home" / "Library").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, m_personId);
}

TEST(ZepaProgramHomeTests, ALockFileThatCannotBeUsedIsAnErrorNotAHomeInUse) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
    } cases[] = {
        {"a folder", [](const std::filesystem::path& lock) { std::filesystem::create_directory(lock); }},
        {"a link",
            [](const std::filesystem::path& lock) { std::filesystem::create_symlink("/dev/null", lock); }},
        {"another user's file",
            [](const std::filesystem::path& lock) {
                std::ofstream(lock.string()) << "";
                ::chmod(lock.c_str(), 0666);
                // Only root can give a file away; as another user the file is simply unwritable.
                if (::geteuid() == 0) {
                    ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
                } else {
                    ::chmod(lock.c_str(), 0400);
                }
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        c.plant(home / Sandbox::kLockFileName);
        const auto run = runProgram({"--home", home.path().string(), "--quit-after", "1",
                                        "wx0123456789abcdef://resp/sendmessage?errCode=0&transaction=x"},
            false);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("cannot use"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("in use by another zepa"), std::string::npos) << run.errors;
    }
}

TEST(ZepaProgramHomeTests, ASocketOfAnotherUserIsHandedNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a socket to another user";
    TempDir home;
    Sandbox::setHome(home.path());
    const int lock = ::open((home / Sandbox::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // Someone else's listener where the running app's would be.
    const int planted = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = SecondLaunchSocket::socketPath().string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(planted, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(planted, 4), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const auto run = runProgram({"--home", home.path().string(), "--quit-after", "1",
                                    "wx0123456789abcdef://resp/sendmessage?errCode=0&transaction=x"},
        false);
    EXPECT_EQ(run.status, ZepaProgram::kExitHomeInUse);
    EXPECT_NE(run.errors.find("not a socket of this user"), std::string::npos) << run.errors;
    EXPECT_LT(::accept4(planted, nullptr, nullptr, SOCK_CLOEXEC), 0);
    ::close(planted);
    ::close(lock);
}

constexpr uint32_t kWelcomeCoral = 0xff6b5b; // the first welcome page
constexpr uint32_t kHomeBackground = 0xf6f4f0;

/// Starts the program's way on the fixture's home and takes the snapshot --snapshot takes, with
/// frames that move the manual clock.
class ZepaProgramSnapshotTests : public AppTestFixture {
protected:
    std::shared_ptr<UIImage> snapshotFirstScreen(
        const std::string& name, double screenHeight = UIScreen::kTallHeight) {
        ZepaProgram::Options options;
        options.home = m_home.path();
        options.screenHeight = screenHeight;
        ZepaProgram::prepare(options);
        ZepaProgram::launch(options);
        const auto path = snapshotDir() / name;
        auto written = ZepaProgram::snapshotFirstScreen(path, 30, [this] {
            m_clock->advance(1.0 / 60);
            RunLoop::main().runUntilIdle();
        });
        EXPECT_TRUE(written) << (written ? "" : written.error().message);
        m_settledAt = m_clock->now();
        auto picture = UIImage::imageWithContentsOfFile(path);
        if (picture) {
            EXPECT_TRUE(matchesReference(*picture, name));
        }
        return picture;
    }

    /// The colour at a point of the 320-point-wide screen.
    static uint32_t colourAt(const UIImage& picture, double x, double y) {
        const auto& pixels = *picture.cgImage();
        const double scale = pixels.width() / 320.0;
        return pixels.pixelAt(int(x * scale), int(y * scale)) & 0xffffff;
    }

    std::shared_ptr<HomeViewController> homeScreen() const {
        auto delegate = AppDelegate::shared();
        return delegate ? home(*delegate) : nullptr;
    }

    double m_settledAt {0};
};

TEST_F(ZepaProgramSnapshotTests, OnTheShortScreenTheHomeScreenShowsEveryBlock) {
    setWelcomeVersion(HomeViewController::kWelcomeVersion);
    auto picture = snapshotFirstScreen("first-screen-home-480.png", UIScreen::kShortHeight);
    UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->cgImage()->height(), 960);
    auto screen = homeScreen();
    ASSERT_TRUE(screen);
    for (const auto& block : screen->blocks()) {
        EXPECT_FALSE(block->isHidden());
        EXPECT_LE(CGRectGetMaxY(block->convertRectToView(block->bounds(), nullptr)), 480);
    }
}

using ZepaProgramWelcomeTests = OnBothScreens<ZepaProgramSnapshotTests>;
INSTANTIATE_TEST_SUITE_P(BothScreens, ZepaProgramWelcomeTests, bothScreenHeights(), screenHeightName);

TEST_P(ZepaProgramWelcomeTests, AFreshHomeShowsTheWelcomePage) {
    auto picture = snapshotFirstScreen(atScreenHeight("first-screen-welcome.png", GetParam()), GetParam());
    ASSERT_TRUE(picture);
    auto screen = homeScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->welcomeViewController());
    // The launch cover has gone: the welcome page fills the screen.
    // The page is a JPEG: its flat colour may be a step off. Both points miss the page's
    // decorations on either screen.
    for (auto [x, y] : {std::pair {10, 200}, std::pair {300, 300}}) {
        const uint32_t colour = colourAt(*picture, x, y);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((colour >> shift) & 0xff), int((kWelcomeCoral >> shift) & 0xff), 3)
                << x << "," << y;
    }
}

TEST_F(ZepaProgramSnapshotTests, AHomeThatHasSeenTheWelcomeShowsTheHomeScreenOnceItsBlocksAreIn) {
    setWelcomeVersion(HomeViewController::kWelcomeVersion);
    auto picture = snapshotFirstScreen("first-screen-home.png");
    ASSERT_TRUE(picture);
    auto screen = homeScreen();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->welcomeViewController());
    // The cover fades for 0.5 s, then five blocks come in a tenth apart and pop for 0.35 s.
    EXPECT_GE(m_settledAt, 0.5 + 5 * HomeViewController::kBlockStep + HomeViewController::kPopInDuration);
    for (const auto& block : screen->blocks())
        EXPECT_FALSE(block->isHidden());
    EXPECT_EQ(colourAt(*picture, 20, 500), kHomeBackground);

    // Later frames show the same blocks (the flashing tip over the first one aside).
    advance(2);
    auto later = ViewRenderer::renderScreen(picture->scale());
    ASSERT_TRUE(later);
    const auto blocks = screen->blocks();
    for (size_t i = 1; i < blocks.size(); ++i) {
        const CGRect frame = blocks[i]->frame();
        const double x = CGRectGetMidX(frame), y = CGRectGetMidY(frame);
        EXPECT_NE(colourAt(*picture, x, y), kHomeBackground) << "block " << i;
        EXPECT_EQ(colourAt(*picture, x, y), colourAt(*later, x, y)) << "block " << i;
    }
}

/// A later launch of the program on a home whose earlier runs cached a launch ad: the ad
/// document in tmp and its picture in the image downloader's disk cache.
class ZepaProgramLaunchAdTests : public AppTestFixture {
protected:
    static constexpr const char* kPicture = "http://127.0.0.1:9/launch-ad-under-test.png";
    static constexpr double kTimeout = 2; // the cover starts to fade 3 s after it is made

    void SetUp() override {
        AppTestFixture::SetUp();
        setWelcomeVersion(HomeViewController::kWelcomeVersion);
        PXAdSystem::setSystem(nullptr);
        // What an earlier test decoded is not this run's.
        WebImageDownloader::shared().clearMemory();
        Value record = Value::dict();
        record["id"] = Value("launch");
        record["pic"] = Value(kPicture);
        record["timeout"] = Value(kTimeout);
        Value document = Value::dict();
        document["startup"] = Value(Value::Dict {{"info", Value(Value::Array {record})}});
        ASSERT_TRUE(PropertyList::writeFile((Sandbox::tmp() / PXAdSystem::kAdFileName).string(), document));
        m_clickedBefore = clickCount(ClickIds::kHomeStickerCamera);
    }

    void TearDown() override {
        m_coverAtLaunch.reset();
        PXAdSystem::setSystem(nullptr);
        Net_Interface::setOfflineAlertPresenter(nullptr);
        AppTestFixture::TearDown();
    }

    /// The ad picture of 320 x 100 points in one colour, as a PNG file holds it.
    static std::string adPicture() {
        auto picture = UIImage::imageWithCGImage(
            CGImage::createWithPixels(std::vector<uint32_t>(320 * 100, 0xffcc3366u), 320, 100));
        const auto png = UIImagePNGRepresentation(*picture);
        return std::string(png.begin(), png.end());
    }
    static std::filesystem::path cachedPicturePath() {
        return WebImageDownloader::shared().diskPathForURL(kPicture);
    }

    /// Leaves `picture` where an earlier run cached it, and launches.
    void launchWithCachedPicture(const std::string& picture) {
        std::filesystem::create_directories(cachedPicturePath().parent_path());
        std::filesystem::remove(cachedPicturePath());
        std::ofstream(cachedPicturePath(), std::ios::binary) << picture;
        launchWatchingTheCover();
    }

    /// Launches the program, then runs its main queue with the clock standing until the cover
    /// has its picture or knows it has none.
    void launchWatchingTheCover() {
        ZepaProgram::Options options;
        options.home = m_home.path();
        ZepaProgram::prepare(options);
        m_launchedAt = m_clock->now();
        ZepaProgram::launch(options);
        m_coverAtLaunch = firstVisibleView<PXDefaultView>();
        ASSERT_TRUE(m_coverAtLaunch);
        m_adAtLaunch = m_coverAtLaunch->adView() != nullptr;
        ASSERT_TRUE(RunLoop::main().runUntil([this] { return !m_coverAtLaunch->isWaitingForAdPicture(); }));
    }

    /// Runs the program until `seconds` after its launch.
    void runUntil(double seconds) {
        advance(m_launchedAt + seconds - m_clock->now() - 0.01);
        m_clock->advance(m_launchedAt + seconds - m_clock->now() + 1e-9);
        RunLoop::main().runUntilIdle();
    }

    /// A tap in the middle of the home screen's sticker camera block.
    void tapStickerCamera() {
        auto block = home(*AppDelegate::shared())->stickerCameraButton();
        ASSERT_TRUE(block);
        const CGRect bounds = block->bounds();
        const CGPoint centre
            = block->convertPointToView(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)), nullptr);
        auto& application = UIApplication::sharedApplication();
        application.touchDown(centre);
        application.touchUp(centre);
    }

    size_t screensShown() const {
        return AppDelegate::shared()->navigationController()->viewControllers().size();
    }

    double m_launchedAt {0};
    int64_t m_clickedBefore {0};
    std::shared_ptr<PXDefaultView> m_coverAtLaunch;
    bool m_adAtLaunch {false}; // whether the cover had its ad when the launch returned
};

TEST_F(ZepaProgramLaunchAdTests, TheHomeScreenTakesATapAsSoonAsTheAdsTimeEnds) {
    launchWithCachedPicture(adPicture());
    const double end = PXDefaultView::hideDelayForTimeout(Value(kTimeout));
    auto screen = home(*AppDelegate::shared());
    ASSERT_TRUE(screen);
    // The ad has faded in at the bottom of the launch image.
    runUntil(1);
    EXPECT_TRUE(screenMatchesReference("launch-cover-ad.png"));
    // While the ad shows, the cover takes the taps and ends for none of them.
    runUntil(end - 0.2);
    tapStickerCamera();
    advance(0.1);
    EXPECT_EQ(screensShown(), 1u);
    EXPECT_EQ(clickCount(ClickIds::kHomeStickerCamera), m_clickedBefore);

    // The ad's time ends: the cover starts to fade over a home screen whose blocks are all in.
    runUntil(end);
    EXPECT_FALSE(screen->isDefaultViewShowed());
    for (const auto& block : screen->blocks())
        EXPECT_FALSE(block->isHidden());
    tapStickerCamera();
    advance(1);
    EXPECT_EQ(clickCount(ClickIds::kHomeStickerCamera), m_clickedBefore + 1);
    ASSERT_EQ(screensShown(), 2u);
    EXPECT_TRUE(dynamic_cast<StickerCameraViewController*>(
        AppDelegate::shared()->navigationController()->topViewController().get()));
    // The cover is gone after its fade, and says so.
    EXPECT_TRUE(screen->isDefaultViewShowed());

    // Back on the home screen, the blocks stay in place.
    AppDelegate::shared()->navigationController()->popViewControllerAnimated(false);
    advance(1);
    for (const auto& block : screen->blocks())
        EXPECT_FALSE(block->isHidden());
}

TEST_F(ZepaProgramLaunchAdTests, TheCoverFadesOverTheFinishedHomeScreen) {
    launchWithCachedPicture(adPicture());
    runUntil(PXDefaultView::hideDelayForTimeout(Value(kTimeout)) + PXDefaultView::kFadeDuration / 2);
    EXPECT_TRUE(screenMatchesReference("launch-cover-fading.png"));
}

// The cached picture came from the ad server: it is read and decoded while the launch goes on
// and the main thread keeps running, and the ad shows for its time as before. Its file gives its
// bytes only once the main queue has run while it is being read, which it cannot do while the
// main thread itself reads it.
TEST_F(ZepaProgramLaunchAdTests, TheCachedPictureIsReadAndDecodedOffTheMainThread) {
    FileFedOnceMainAnswers cached(cachedPicturePath(), adPicture());
    launchWatchingTheCover();
    EXPECT_FALSE(m_adAtLaunch) << "the picture was decoded during the launch";
    EXPECT_TRUE(cached.wasOpened());
    EXPECT_TRUE(cached.mainThreadRanWhileRead()) << "the main thread read the picture";
    ASSERT_TRUE(m_coverAtLaunch->adView());
    runUntil(1);
    EXPECT_EQ(m_coverAtLaunch->adView()->layer()->presentationOpacity(), 1);
    EXPECT_TRUE(screenMatchesReference("launch-cover-ad.png"));
    runUntil(PXDefaultView::hideDelayForTimeout(Value(kTimeout)) - 0.01);
    EXPECT_FALSE(home(*AppDelegate::shared())->isDefaultViewShowed());
    EXPECT_EQ(m_coverAtLaunch->alpha(), 1);
}

// A cached picture that claims 32000 x 32000 in a progressive JPEG of 144 bytes (gigabytes to
// decode) is refused from its header with the reason in the log; the launch goes on as it goes
// without an ad: the cover fades at once and the home screen's blocks come in and take taps.
TEST_F(ZepaProgramLaunchAdTests, AHostileCachedPictureIsRefusedAndTheLaunchGoesOnWithoutAnAd) {
    std::ifstream in(testDataDir() / "malformed" / "picture-progressive-32000x32000.jpg", std::ios::binary);
    const std::string hostile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(hostile.size(), 144u);
    testing::internal::CaptureStderr();
    launchWithCachedPicture(hostile);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("warning [webimage] stored picture refused: " + std::string(kPicture)
                  + " (image: jpeg: too large (32000 x 32000,"),
        std::string::npos)
        << log;
    EXPECT_EQ(m_coverAtLaunch->adView(), nullptr);

    auto screen = home(*AppDelegate::shared());
    ASSERT_TRUE(screen);
    runUntil(PXDefaultView::kFadeDuration + 5 * HomeViewController::kBlockStep
        + HomeViewController::kPopInDuration);
    EXPECT_FALSE(m_coverAtLaunch->superview());
    EXPECT_TRUE(screen->isDefaultViewShowed());
    for (const auto& block : screen->blocks())
        EXPECT_FALSE(block->isHidden());
    tapStickerCamera();
    advance(1);
    EXPECT_EQ(clickCount(ClickIds::kHomeStickerCamera), m_clickedBefore + 1);
    EXPECT_EQ(screensShown(), 2u);
}

/// The program's start-up with the camera source named in the home's settings, as a person sets it.
class ZepaProgramCameraTests : public AppTestFixture {
protected:
    void TearDown() override {
        AVCaptureDevice::removeAllCameras();
        Net_Interface::setOfflineAlertPresenter(nullptr);
        AppTestFixture::TearDown();
    }

    void prepareWithCameraSource(const std::filesystem::path& source) {
        std::filesystem::create_directories(AppSettings::userSettingsPath().parent_path());
        std::ofstream(AppSettings::userSettingsPath(), std::ios::trunc)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>CameraFrameSource</key><string>" << source.string() << "</string></dict></plist>\n";
        ZepaProgram::Options options;
        options.home = m_home.path();
        ZepaProgram::prepare(options);
    }

    static void writePicture(const std::filesystem::path& path) {
        auto image = UIImage::imageWithCGImage(
            CGImage::createWithPixels(std::vector<uint32_t>(48 * 64, 0xff3366ccu), 48, 64));
        const auto png = UIImagePNGRepresentation(*image);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }

    TempDir m_files;
};

TEST_F(ZepaProgramCameraTests, OnlyAPictureFileUnderTheCapOrAFolderOfThemBecomesTheCamera) {
    writePicture(m_files / "photo.png");
    // The same picture with a gigabyte after it: it would be read whole at every launch.
    writePicture(m_files / "huge.png");
    std::filesystem::resize_file(m_files / "huge.png", 1ull << 30);
    ASSERT_EQ(::mkfifo((m_files / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_directories(m_files / "frames");
    writePicture(m_files / "frames" / "b.png");
    writePicture(m_files / "frames" / "a.png");
    std::filesystem::resize_file(m_files / "frames" / "a.png", 1ull << 30);
    struct Case {
        const char* name;
        bool camera;
    };
    for (const auto& c :
        std::vector<Case> {{"photo.png", true}, {"huge.png", false}, {"pipe.png", false}, {"frames", true}}) {
        prepareWithCameraSource(m_files / c.name);
        EXPECT_EQ(AVCaptureDevice::devices().empty(), !c.camera) << c.name;
        if (c.camera) {
            EXPECT_TRUE(AVCaptureDevice::devices().front()->nextFrame()) << c.name;
        }
    }
}

} // namespace

namespace {

/// The user's settings file in the home is no regular file: the launch neither hangs on it nor
/// reads without end, and the first screen comes up with the bundle's settings.
class ZepaProgramOddSettingsTests : public OnBothScreens<ZepaProgramSnapshotTests> {
protected:
    void launchesDespite(const std::function<void(const std::filesystem::path&)>& make) {
        setWelcomeVersion(HomeViewController::kWelcomeVersion);
        const auto settings = Sandbox::preferences() / AppSettings::kFileName;
        make(settings);
        auto picture
            = snapshotFirstScreen(atScreenHeight("first-screen-odd-settings.png", GetParam()), GetParam());
        ASSERT_TRUE(picture);
        auto screen = homeScreen();
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->welcomeViewController());
        EXPECT_EQ(AppSettings::stringForKey("TencentAppId"), "100000000"); // from the bundle
        EXPECT_TRUE(FileUtil::fileExists(settings)); // left as it was
    }
};

INSTANTIATE_TEST_SUITE_P(BothScreens, ZepaProgramOddSettingsTests, bothScreenHeights(), screenHeightName);

TEST_P(ZepaProgramOddSettingsTests, AFifo) {
    launchesDespite([](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); });
}

TEST_P(ZepaProgramOddSettingsTests, ALinkToAnEndlessDevice) {
    launchesDespite(
        [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); });
}

} // namespace
