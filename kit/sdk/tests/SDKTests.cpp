/*
 * Tests the SDK layer: how answer URLs decode into delegate callbacks, how sends are gated by
 * settings and numbered into outbox files, analytics lines, and how the apps are opened or
 * returned to. The fixture points the sandbox home at a fresh temporary folder and reloads
 * AppSettings, so each test starts with no user settings and an empty outbox. Recorder turns every
 * delegate callback into a string, so one vector comparison checks both which callbacks ran and
 * their order.
 */
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/sdk/AWApi.h"
#include "kit/sdk/AnalyticsLog.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/AppSwitch.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/sdk/QQApiInterface.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/UIApplication.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Implements all three delegate interfaces and records one string per callback; a decoded URL that
// yields no callback leaves `seen` unchanged.
struct Recorder : WXApiDelegate, QQApiInterfaceDelegate, AWApiDelegate {
    std::vector<std::string> seen;
    void onReq(const BaseReq& r) override {
        // The dynamic_cast records a GetMessageFromWXReq as "wx-get" and any other request kind as
        // "wx-req".
        seen.push_back(dynamic_cast<const GetMessageFromWXReq*>(&r) ? "wx-get" : "wx-req");
    }
    void onResp(const BaseResp& r) override {
        seen.push_back(
            "wx-resp " + std::to_string(r.errCode) + (r.transaction.empty() ? "" : " " + r.transaction));
    }
    void onReq(const QQBaseReq&) override { seen.push_back("qq-req"); }
    void onResp(const QQBaseResp& r) override {
        // The string is the type, then " err" only when hasErrorDescription is set, then the
        // transaction when it is non-empty; for example type 2 with a description gives "qq-resp 2
        // err".
        seen.push_back("qq-resp " + std::to_string(r.type) + (r.hasErrorDescription ? " err" : "")
            + (r.transaction.empty() ? "" : " " + r.transaction));
    }
    void onReq(const AWBaseReq&) override { seen.push_back("aw-req"); }
    void onResp(const AWBaseResp&) override { seen.push_back("aw-resp"); }
};

class SDKTests : public ::testing::Test {
protected:
    // Setting the home before the reload makes AppSettings read the user settings path under this
    // test's temporary folder.
    void SetUp() override {
        Sandbox::setHome(m_dir.path());
        AppSettings::reload();
    }
    void TearDown() override { AppSettings::reload(); }
    TempDir m_dir;
};

// Only the two recognised forms produce callbacks; errStr is decoded but not recorded, so the
// second entry is just "wx-resp -2".
TEST_F(SDKTests, WeChatAnswersDecodeOnlyKnownForms) {
    Recorder r;
    const std::string s = "wx0123456789abcdef";
    EXPECT_TRUE(WXApi::handleOpenURL(s + "://req/getmessage", r));
    EXPECT_TRUE(WXApi::handleOpenURL(s + "://resp/sendmessage?errCode=-2&errStr=cancel", r));
    // A non-numeric errCode makes the whole URL rejected with no callback, not a response with a
    // default code.
    EXPECT_FALSE(WXApi::handleOpenURL(s + "://resp/sendmessage?errCode=x", r));
    EXPECT_FALSE(WXApi::handleOpenURL(s + "://resp/other", r));
    EXPECT_FALSE(WXApi::handleOpenURL("not a url", r));
    EXPECT_EQ(r.seen, (std::vector<std::string> {"wx-get", "wx-resp -2"}));
}

TEST_F(SDKTests, QQAnswerTellsWhetherItCarriesAnErrorDescription) {
    Recorder r;
    EXPECT_TRUE(QQApiInterface::handleOpenURL("qq0000abcd://resp/sendmessage?type=2&result=0", r));
    EXPECT_TRUE(
        QQApiInterface::handleOpenURL("qq0000abcd://resp/sendmessage?type=2&errorDescription=no%20net", r));
    // An answer with no query parameters is refused and records nothing.
    EXPECT_FALSE(QQApiInterface::handleOpenURL("qq0000abcd://resp/sendmessage", r));
    EXPECT_EQ(r.seen, (std::vector<std::string> {"qq-resp 2", "qq-resp 2 err"}));
}

TEST_F(SDKTests, SendingNeedsTheInstalledSettingAndWritesTheOutbox) {
    WXApi::registerApp("wx0123456789abcdef");
    SendMessageToWXReq request;
    request.message.title = "t";
    request.message.mediaKind = "emoticon";
    request.message.mediaData = {'G', 'I', 'F'};
    request.message.mediaExtension = "gif";
    // The installed setting is off until the user settings say otherwise, so nothing is numbered
    // or written.
    EXPECT_FALSE(WXApi::sendReq(request)); // not installed by default
    EXPECT_FALSE(FileUtil::fileExists(SDKOutbox::folder() / "1-wechat.json"));

    Value user = Value::dict();
    user[WXApi::kInstalledSetting] = true;
    // The new user setting is seen only after AppSettings::reload().
    ASSERT_TRUE(PropertyList::writeFile(AppSettings::userSettingsPath(), user));
    AppSettings::reload();
    ASSERT_TRUE(WXApi::sendReq(request));
    // The two sends take outbox numbers 1 and 2. The second's attachment name is built from its
    // number, the sender and mediaExtension, giving "2-wechat.gif", and it holds the three
    // mediaData bytes.
    ASSERT_TRUE(WXApi::sendReq(request));
    auto json = FileUtil::readTextFile(SDKOutbox::folder() / "2-wechat.json");
    ASSERT_TRUE(json);
    auto message = JSON::parse(*json);
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)["attachment"].asString(), "2-wechat.gif");
    EXPECT_EQ(FileUtil::fileSize(SDKOutbox::folder() / "2-wechat.gif"), 3u);
}

// Each event appends one JSON line to the log: the first keeps its non-ASCII label unchanged, and
// the second, which has no label, still carries its id.
TEST_F(SDKTests, AnalyticsEventsAppendJsonLines) {
    UsageAnalytics::event("recommend_no", "凯诺相机");
    UsageAnalytics::event("viewfromothers");
    std::ifstream in(AnalyticsLog::path());
    std::string line;
    std::vector<Value> events;
    while (std::getline(in, line))
        events.push_back(*JSON::parse(line));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["label"].asString(), "凯诺相机");
    EXPECT_EQ(events[1]["id"].asString(), "viewfromothers");
}

} // namespace

// The checks run in this order: installed, then API support, then empty content; only a message
// passing all three reaches the outbox.
TEST_F(SDKTests, QQSendResultsNameWhatStoodInTheWay) {
    QQApiMessage message {"t", "d", {'J'}, "jpg", "q1", {}};
    EXPECT_EQ(QQApiInterface::sendReqWithResult(message), EQQAPIQQNOTINSTALLED);
    AppSettings::setOverride(QQApiInterface::kInstalledSetting, Value(true));
    AppSettings::setOverride(QQApiInterface::kSupportsApiSetting, Value(false));
    EXPECT_EQ(QQApiInterface::sendReqWithResult(message), EQQAPIQQNOTSUPPORTAPI);
    AppSettings::setOverride(QQApiInterface::kSupportsApiSetting, Value(true));
    // Empty data is refused even when installed and supported. Refused sends take no outbox
    // number, so the later success writes 1-qq.json.
    EXPECT_EQ(QQApiInterface::sendReqWithResult({"t", "d", {}, "jpg", "q2", {}}), EQQAPIMESSAGECONTENTNULL);
    EXPECT_EQ(QQApiInterface::sendReqWithResult(message), EQQAPISENDSUCESS);
    EXPECT_TRUE(FileUtil::fileExists(SDKOutbox::folder() / "1-qq.json"));
}

TEST_F(SDKTests, AnswersCarryTheTransactionOfWhatWasSent) {
    Recorder r;
    // The transaction parameter is percent-decoded: "t%207" is recorded as "t 7".
    EXPECT_TRUE(WXApi::handleOpenURL("wx01://resp/sendmessage?errCode=0&transaction=t%207", r));
    EXPECT_TRUE(QQApiInterface::handleOpenURL("qq0000abcd://resp/sendmessage?type=2&transaction=q1", r));
    EXPECT_EQ(r.seen, (std::vector<std::string> {"wx-resp 0 t 7", "qq-resp 2 q1"}));
}

// WXSceneTimeline is stored in the JSON as the integer 1. An emoticon with no data and a webpage
// with an empty URL are refused.
TEST_F(SDKTests, EachMessageKindReachesTheOutboxWithItsTransaction) {
    WXApi::registerApp("wx0123456789abcdef");
    AppSettings::setOverride(WXApi::kInstalledSetting, Value(true));
    struct Case {
        WXMediaMessage message;
        bool sent;
        std::string kind;
    } cases[] = {
        {WXMediaMessage::emoticon({'G', 'I', 'F'}), true, "emoticon"},
        {WXMediaMessage::image({'P'}, "png"), true, "image"},
        {WXMediaMessage::webpage("http://127.0.0.1/g", "标题", {'T'}), true, "webpage"},
        {WXMediaMessage::emoticon({}), false, ""}, // nothing to show
        {WXMediaMessage::webpage("", "标题"), false, ""},
    };
    // Counts only the accepted sends, so the expected file names run 1, 2, 3 even though refused
    // cases come between them.
    int written = 0;
    for (const auto& c : cases) {
        SendMessageToWXReq request;
        request.message = c.message;
        request.scene = WXSceneTimeline;
        request.transaction = "tx" + c.kind;
        EXPECT_EQ(WXApi::sendReq(request), c.sent) << c.kind;
        if (!c.sent) continue;
        auto json = JSON::parse(
            *FileUtil::readTextFile(SDKOutbox::folder() / (std::to_string(++written) + "-wechat.json")));
        ASSERT_TRUE(json);
        EXPECT_EQ((*json)["kind"].asString(), c.kind);
        EXPECT_EQ((*json)["transaction"].asString(), "tx" + c.kind);
        EXPECT_EQ((*json)["scene"].toInteger(), 1);
    }
    GetMessageFromWXResp answer;
    answer.message = WXMediaMessage::emoticon({'G'});
    answer.transaction = "from-wechat";
    ASSERT_TRUE(WXApi::sendResp(answer));
    // The three accepted sends took 1 to 3, so the answer sent with sendResp is number 4 and is
    // marked with exchange "answer".
    auto json = JSON::parse(*FileUtil::readTextFile(SDKOutbox::folder() / "4-wechat.json"));
    EXPECT_EQ((*json)["exchange"].asString(), "answer");
    EXPECT_EQ((*json)["transaction"].asString(), "from-wechat");
}

TEST_F(SDKTests, WeChatOpensOnlyWhenInstalledAndTaken) {
    // The handler query says no for every scheme; while the in-process "weixin" handler is
    // registered, that handler is used.
    DesktopOpener::setHandlerQueryForTesting([](const std::string&) { return false; });
    std::vector<std::string> opened;
    UIApplication::sharedApplication().registerURLHandler("weixin", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_FALSE(WXApi::openWXApp());
    AppSettings::setOverride(WXApi::kInstalledSetting, Value(true));
    EXPECT_TRUE(WXApi::openWXApp());
    EXPECT_EQ(opened, (std::vector<std::string> {"weixin://"}));
    UIApplication::sharedApplication().unregisterURLHandler("weixin");
    // Without a handler of the program's own, the application the desktop names for the scheme;
    // the desktop answers later, and with none the caller hears that nothing opened.
    DesktopOpener::setLauncherForTesting([&](const std::string& url) -> Result<void> {
        opened.push_back("desktop " + url);
        return {};
    });
    int notOpened = 0;
    // Once the in-process handler is gone, openWXApp still returns true at once. Because the query
    // names no application, the launcher is not called, and the not-opened callback runs later on
    // the main run loop, hence runUntilIdle before counting.
    EXPECT_TRUE(WXApi::openWXApp([&] { ++notOpened; }));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(notOpened, 1);
    EXPECT_EQ(opened.size(), 1u);
    DesktopOpener::setHandlerQueryForTesting([](const std::string& scheme) { return scheme == "weixin"; });
    EXPECT_TRUE(WXApi::openWXApp([&] { ++notOpened; }));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(notOpened, 1);
    EXPECT_EQ(opened.back(), "desktop weixin://");
    DesktopOpener::setLauncherForTesting(nullptr);
    DesktopOpener::setHandlerQueryForTesting(nullptr);
    // The WXApi install URL is empty here, while QQ's is taken from kInstallURLSetting.
    EXPECT_EQ(WXApi::getWXAppInstallUrl(), "");
    AppSettings::setOverride(QQApiInterface::kInstallURLSetting, Value("http://127.0.0.1/qq"));
    EXPECT_EQ(QQApiInterface::getQQInstallUrl(), "http://127.0.0.1/qq");
}

// sendResp is allowed without the installed setting only after a "getmessage" request has decoded;
// a URL that fails to decode grants nothing.
TEST_F(SDKTests, AWeChatThatAskedIsAnsweredAndGoneBackToWithoutTheInstalledSwitch) {
    const std::string id = "wx0123456789abcdef";
    WXApi::registerApp(id);
    GetMessageFromWXResp answer;
    answer.message = WXMediaMessage::emoticon({'G', 'I', 'F'});
    EXPECT_FALSE(WXApi::sendResp(answer));
    // A link that does not read is no sign of WeChat.
    Recorder r;
    EXPECT_FALSE(WXApi::handleOpenURL(id + "://req/other", r));
    EXPECT_FALSE(WXApi::sendResp(answer));

    ASSERT_TRUE(WXApi::handleOpenURL(id + "://req/getmessage", r));
    EXPECT_TRUE(WXApi::sendResp(answer));
    EXPECT_TRUE(FileUtil::fileExists(SDKOutbox::folder() / "1-wechat.json"));

    // Going back always switches to WeChat; the desktop opens it only when it names an
    // application for the scheme, and says nothing otherwise.
    std::vector<std::string> played, opened;
    // The player records the app name of each switch, so the test can tell that a switch happened
    // even when the desktop opens nothing.
    AppSwitch::setPlayer([&](const AppSwitch& appSwitch) { played.push_back(appSwitch.app); });
    DesktopOpener::setLauncherForTesting([&](const std::string& url) -> Result<void> {
        opened.push_back(url);
        return {};
    });
    // First with no desktop application for the scheme, then with one. Each round is drained on
    // the run loop because the opening is done there.
    for (const bool desktopHasWeChat : {false, true}) {
        DesktopOpener::setHandlerQueryForTesting([&](const std::string&) { return desktopHasWeChat; });
        WXApi::returnToWXApp();
        RunLoop::main().runUntilIdle();
    }
    EXPECT_EQ(played, (std::vector<std::string> {"wechat", "wechat"}));
    // Only the round whose query answered yes reached the launcher, yet both rounds played a
    // switch.
    EXPECT_EQ(opened, std::vector<std::string> {"weixin://"});
    AppSwitch::setPlayer(nullptr);
    DesktopOpener::setLauncherForTesting(nullptr);
    DesktopOpener::setHandlerQueryForTesting(nullptr);

    // Only for this run: the settings read again forget it.
    AppSettings::reload();
    // After the reload, the earlier permission from the decoded request no longer holds.
    EXPECT_FALSE(WXApi::sendResp(answer));
}

// The next outbox number is one past the largest leading number among names of the form
// "N-sender.ext", whatever the sender or extension. Other names, such as "readme.txt" or
// "-3-qq.json", are ignored. For example, {"7-qq.json", "99999999999-wx.json", "12-wx.png"} gives
// 100000000000. At the signed 64-bit maximum, or with a number too large to read, the write is
// refused instead of wrapping.
TEST_F(SDKTests, OutboxNumbersGoOnPastTheRangeOfAnInt) {
    struct Case {
        std::vector<std::string> present;
        std::string next; // empty: refused
    };
    const std::vector<Case> cases {
        {{}, "1-wx.json"},
        {{"readme.txt", "-3-qq.json"}, "1-wx.json"},
        {{"2147483647-wx.json"}, "2147483648-wx.json"},
        {{"7-qq.json", "99999999999-wx.json", "12-wx.png"}, "100000000000-wx.json"},
        {{"9223372036854775807-wx.json"}, ""},
        {{"99999999999999999999999-wx.json"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        // Each case starts from an empty outbox folder holding only its `present` files.
        std::filesystem::remove_all(SDKOutbox::folder());
        std::filesystem::create_directories(SDKOutbox::folder());
        for (const auto& name : c.present)
            std::ofstream(SDKOutbox::folder() / name) << "{}";
        // Returns the path written, or nothing when refused; the files already present must not be
        // touched either way.
        auto written = SDKOutbox::write("wx", Value::dict());
        if (c.next.empty()) {
            EXPECT_FALSE(written);
            continue;
        }
        ASSERT_TRUE(written);
        EXPECT_EQ(written->filename(), c.next);
        // What was there stays as it was.
        for (const auto& name : c.present)
            EXPECT_EQ(FileUtil::readTextFile(SDKOutbox::folder() / name).valueOr(""), "{}") << name;
    }
}
