#include "app/SecondLaunchSocket.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "app/tests/LaunchSocketPeers.h"
#include "app/tests/ProgramOnHome.h"
#include "app/tests/ProgramRun.h"
#include "app/tests/UnlockPopup.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/net/Reachability.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/sdk/WXApi.h"
#include "services/PXPushAlertView.h"
#include "sharing/PXDocumentRequest.h"
#include "sharing/PXShareDataSourceManager.h"
#include "sharing/ShareUnlockManager.h"
#include "sharing/ShareUnlockPopupView.h"
#include "tests/support/VisibleViews.h"
#include "ui/PXPopupView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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
        const auto run = launchAgainOnHome(m_home.path(), extra, !busy);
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
    auto popup = showUnlockPopup(screen, kTimelineId);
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
    advance(3); // the unlock's notice hides itself
}

TEST_F(ZepaProgramSecondLaunchTests, AHandedURLThatNothingOpensIsLoggedOnOneEscapedLine) {
    const std::string url = "nohandler://a\nzepa: forged line\x1b[2Jb\r\x7f";
    // A NUL never reaches the app: the listener would refuse the message whole.
    const auto withNul = SecondLaunchSocket::send({{std::string("nohandler://a\0b", 15)}, {}});
    ASSERT_FALSE(withNul);
    EXPECT_EQ(
        withNul.error().message, "what was given holds a NUL byte, which the running zepa does not take");
    testing::internal::CaptureStderr();
    // The app takes the message on its main queue, which runs while another thread sends it.
    auto sent = std::async(std::launch::async, [&] { return SecondLaunchSocket::send({{url}, {}}); });
    RunLoop::main().runUntil(
        [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10.0);
    const auto answer = sent.get();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 1u);
    ASSERT_FALSE(answer->front());
    EXPECT_EQ(answer->front().error().code, SecondLaunchSocket::kNotHandled);
    advance(0.5);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("zepa: not handled: nohandler://a\\nzepa: forged line\\x1b[2Jb\\r\\x7f\n"),
        std::string::npos)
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

/// The program running on a home whose path is far longer than a socket's address holds.
class ZepaProgramLongHomeTests : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        m_longHome = m_home.path();
        while (m_longHome.string().size() < kHomeLength)
            m_longHome /= std::string(std::min<size_t>(kHomeLength - m_longHome.string().size(), 60), 'h');
        std::filesystem::create_directories(m_longHome);
        std::filesystem::permissions(m_longHome, std::filesystem::perms::owner_all);
        ASSERT_NO_FATAL_FAILURE(startProgramOnHome(m_longHome, m_lock, m_listener));
    }

    void TearDown() override {
        m_listener.reset();
        ::close(m_lock);
        AppTestFixture::TearDown();
    }

    static constexpr size_t kHomeLength = 200;
    std::filesystem::path m_longHome;
    int m_lock {-1};
    std::unique_ptr<SecondLaunchSocket> m_listener;
};

TEST_F(ZepaProgramLongHomeTests, ASecondLaunchReachesTheAppRunningThere) {
    ASSERT_GE(m_longHome.string().size(), kHomeLength);
    ASSERT_TRUE(std::filesystem::is_socket(m_longHome / SecondLaunchSocket::kSocketName));
    // A push message that shows an alert: the running app shows it.
    const auto taken = launchAgainOnHome(
        m_longHome, {"--open-push", R"({"d":{"id":9,"t":"新消息","c":"新表情上线","b":["知道了"],"ib":1}})"});
    EXPECT_EQ(taken.status, 0) << taken.errors;
    advance(1);
    auto alert = firstVisibleView<PXPushAlertView>();
    ASSERT_TRUE(alert);
    alert->dismissWithClickedButtonIndex(0, false);
    advance(1);
    // What nothing takes is answered so by the running app, not by a launch that never reached it.
    const auto untaken = launchAgainOnHome(m_longHome, {"nohandler://x"});
    EXPECT_EQ(untaken.status, ZepaProgram::kExitHomeInUse);
    EXPECT_NE(untaken.errors.find("nothing in it handles"), std::string::npos) << untaken.errors;
    EXPECT_EQ(untaken.errors.find("too long"), std::string::npos) << untaken.errors;
}

/// Peers that connect to the running app's socket and say nothing.
std::vector<int> silentPeers(int count) {
    std::vector<int> peers;
    for (int i = 0; i < count; ++i) {
        const int fd = connectToLaunchSocket();
        if (fd >= 0) peers.push_back(fd);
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
        const char* appSays; // what the running app says of a link nothing takes; nullptr: nothing
    } cases[] = {
        {weChat + "://resp/sendmessage?transaction=secret-t1", ZepaProgram::kExitHomeInUse,
            "refused the link wx0123456789abcdef://resp/sendmessage this launch was opened with: WeChat's "
            "answer has no errCode",
            "refused wx0123456789abcdef://resp/sendmessage: WeChat's answer has no errCode", nullptr},
        {"zepa.alipay://aw/resp", ZepaProgram::kExitHomeInUse,
            "refused the link zepa.alipay://aw/resp this launch was opened with: the wallet app's link "
            "carries no payload",
            "refused zepa.alipay://aw/resp: the wallet app's link carries no payload", nullptr},
        {"nobodys-scheme://x?token=secret", ZepaProgram::kExitHomeInUse,
            "did not take the link nobodys-scheme://x this launch was opened with: nothing in it handles a "
            "link like this (its scheme belongs to no part of the app)",
            nullptr, "zepa: not handled: nobodys-scheme://x\n"},
        // What shows nothing is named, so that the link never reads as another one.
        {"https://ba\u200Dnk.example/\u202Egpj.exe?token=secret", ZepaProgram::kExitHomeInUse,
            "did not take the link https://ba<U+200D>nk.example/<U+202E>gpj.exe this launch was opened "
            "with: nothing in it handles",
            nullptr, "zepa: not handled: https://ba<U+200D>nk.example/<U+202E>gpj.exe\n"},
        {weChat + "://resp/sendmessage?errCode=0&transaction=t1", 0, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        testing::internal::CaptureStderr();
        EXPECT_EQ(secondLaunch({c.url}), c.status) << m_lastErrors;
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.launchSays) {
            EXPECT_NE(m_lastErrors.find(c.launchSays), std::string::npos) << m_lastErrors;
            // Nothing was taken, and the launch never says it was.
            EXPECT_EQ(m_lastErrors.find(" took "), std::string::npos) << m_lastErrors;
        } else {
            EXPECT_EQ(m_lastErrors, "");
        }
        // A refusal is not a scheme nobody takes, and the reverse.
        EXPECT_EQ(m_lastErrors.find("nothing in it handles") != std::string::npos, c.appSays != nullptr)
            << m_lastErrors;
        if (c.appLogs) {
            EXPECT_NE(log.find(std::string("zepa warning [zepa] ") + c.appLogs), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("refused"), std::string::npos) << log;
        }
        if (c.appSays) {
            EXPECT_NE(log.find(c.appSays), std::string::npos) << log;
        }
        // Where the link went, never what it carried.
        EXPECT_EQ(log.find("secret"), std::string::npos) << log;
        EXPECT_EQ(m_lastErrors.find("secret"), std::string::npos) << m_lastErrors;
    }
}

/// Connects to the app's socket again and again, as fast as it can, holding up to `held`
/// connections that say nothing; counts the connections it let go that heard "too many at once".
class Flooder {
public:
    explicit Flooder(size_t held)
        : m_flood(held, nullptr, [this](int fd) {
            char answer[32] {};
            if (::recv(fd, answer, sizeof answer - 1, MSG_DONTWAIT) > 0
                && std::string(answer) == "too many at once\n")
                ++m_toldTooMany;
        }) { }
    int toldTooMany() const { return m_toldTooMany; }

private:
    std::atomic<int> m_toldTooMany {0}; // before the flood, whose thread counts into it
    LaunchSocketFlooder m_flood;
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

} // namespace
