/*
 * Tests PXShareDataSourceManager against test doubles: a window with a navigation stack rooted at
 * m_root, a manual clock, and factory hooks that hand out FakeCompose screens and record web-login
 * clients. Each share writes a JSON file to the SDK outbox folder, and newestMessage reads the
 * highest-numbered one back to learn the share's transaction id. Results come back as posted
 * notifications that carry that id under kTransactionKey. The tests check that each result reaches
 * only the sender recorded for its share, that login and upload flows follow network and outcome,
 * and that a missing app shows an install alert instead of sending.
 */
#include "sharing/PXShareDataSourceManager.h"
#include "sharing/tests/SharingTestSupport.h"

#include "content/ContentServer.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/net/Reachability.h"
#include "kit/sdk/QQApiInterface.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "sharing/PXShareClientRenRen.h"
#include "tests/support/VisibleViews.h"
#include "ui/ZEPAAlertView.h"

namespace {

// App id registered with WXApi in SetUp; no test checks its value, and WeChat counts as installed
// only after installWeChat.
constexpr const char* kWeChatId = "wx0123456789abcdef";

// Logs each callback as "success N" or "cancel N", where N is the platform code the manager
// passes, so a test compares the whole ordered history with one vector equality.
struct Recorder : PXShareDataSourceManagerDelegate {
    std::vector<std::string> seen;
    void shareSuccess(int platform) override { seen.push_back("success " + std::to_string(platform)); }
    void shareCancel(int platform) override { seen.push_back("cancel " + std::to_string(platform)); }
};

/// Only the required callback, as a popup that does not care for cancels.
struct SuccessOnly : PXShareDataSourceManagerDelegate {
    std::vector<int> seen;
    // Only successes are stored, so a cancel that reached this delegate as a success would show up
    // in seen.
    void shareSuccess(int platform) override { seen.push_back(platform); }
};

// Compose screen that only stores what the manager sets on it, so tests can read back the client
// type, topic flag, image and delegate; m_type starts at -1 so a screen the manager never
// configured differs from type 0.
class FakeCompose : public ShareComposeScreen {
public:
    void setShareClientType(int type) override { m_type = type; }
    int shareClientType() const override { return m_type; }
    void setIsNeedToSaveTopicText(bool save) override { saveTopic = save; }
    void setTopicText(const std::string& text) override { topic = text; }
    void setGifImage(std::vector<uint8_t> data) override { image = std::move(data); }
    // Held weakly, so comparing delegate.lock() with m_manager checks that the manager set itself
    // as delegate without the screen keeping it alive.
    void setDelegate(std::weak_ptr<ShareViewControllerDelegate> d) override { delegate = std::move(d); }

    bool saveTopic {false};
    std::string topic;
    std::vector<uint8_t> image;
    std::weak_ptr<ShareViewControllerDelegate> delegate;

private:
    int m_type {-1};
};

/// An account client whose sign-on result the test chooses.
class FakeClient : public PXShareBaseClient {
public:
    // The constructor is private, so make is the only way to build one; the type set here is what
    // the manager sees through the client's type.
    static std::shared_ptr<FakeClient> make(int type) {
        auto client = std::shared_ptr<FakeClient>(new FakeClient());
        client->setType(type);
        return client;
    }
    // The sign-on entry points only count calls; the report methods below decide when and how a
    // sign-on finishes.
    void loginBySSO() override { ++ssoLogins; }
    void getCurrentUserInfo() override { ++userInfoReads; }
    void logOutSSO() override { ++ssoLogouts; }
    // The report methods call whichever login delegate the client holds, so they reach the manager
    // only after loginToClient has taken this client.
    void reportSuccess() { loginDelegate()->loginSuccessWithClient(*this, Value::dict()); }
    // The domain "refused" is what the login log line shows for this failure.
    void reportFailure() { loginDelegate()->loginFailedWithClient(*this, PXShareError {"refused", 7}); }
    void reportCancel() { loginDelegate()->loginCanceledWithClient(*this); }
    void reportNoApp() { loginDelegate()->applicationDidFailedOpenSSOClient(*this); }
    void reportUserInfo(bool ok) {
        // Returns without reporting when no user-info delegate is set, so a client the manager has
        // moved past can still be asked to report.
        if (!userInfoDelgate()) return;
        if (ok)
            userInfoDelgate()->getUserInfoSuccessWithClient(*this, Value::dict());
        else
            userInfoDelgate()->getUserInfoFailWithClient(*this, PXShareError {"no name", 3});
    }

    int ssoLogins {0};
    int userInfoReads {0};
    int ssoLogouts {0};

private:
    FakeClient() = default;
};

} // namespace

class PXShareDataSourceManagerTests : public SharingTest {
protected:
    // The app is reset before the window is built, and the window is made key and visible so
    // alerts and pushed screens have somewhere to appear.
    void SetUp() override {
        SharingTest::SetUp();
        UIApplication::sharedApplication().resetForTesting();
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_root = std::make_shared<UIViewController>();
        m_navigation = UINavigationController::create(m_root);
        m_window->setRootViewController(m_navigation);
        m_window->makeKeyAndVisible();
        WXApi::registerApp(kWeChatId);
        m_manager = PXShareDataSourceManager::create();
        // m_recorder is the default delegate; tests that pass their own sender expect it to stay
        // empty.
        m_manager->setDelegate(m_recorder);
        m_manager->setViewController(m_root);
        // Each compose screen the manager opens replaces m_compose, so tests reset m_compose first
        // to tell whether a new screen opened.
        PXShareDataSourceManager::setComposeScreenFactory([this] {
            m_compose = std::make_shared<FakeCompose>();
            return m_compose;
        });
        // Records each client sent to web login and returns a bare controller; tests count
        // m_webLoginClients to see whether web login was chosen.
        PXShareDataSourceManager::setLoginScreenFactory([this](std::shared_ptr<PXShareBaseClient> client,
                                                            std::weak_ptr<ShareLoginViewControllerDelegate>) {
            m_webLoginClients.push_back(client);
            return std::make_shared<UIViewController>();
        });
    }
    void TearDown() override {
        // The static factories capture this, so they are cleared before the fixture is destroyed
        // to keep them from calling into a dead object.
        PXShareDataSourceManager::setComposeScreenFactory(nullptr);
        PXShareDataSourceManager::setLoginScreenFactory(nullptr);
        // The manager is released before the clock moves five seconds, so delayed work still
        // queued runs while the app and window exist; the app is reset afterwards.
        m_manager.reset();
        advance(5);
        UIApplication::sharedApplication().resetForTesting();
        SharingTest::TearDown();
    }
    void advance(double seconds) {
        // Moves the manual clock, then drains the main run loop, so timers that became due run
        // within the call.
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    static void post(const char* name, Value userInfo) {
        // Posts to the default center with no sender object; the manager must match results by the
        // transaction in userInfo alone.
        NSNotificationCenter::defaultCenter().postNotificationName(name, nullptr, std::move(userInfo));
    }
    static Value result(const std::string& transaction, Value userInfo = Value::dict()) {
        // userInfo arrives by value, so the transaction is added to a copy that keeps any other
        // keys such as Type.
        userInfo[PXShareDataSourceManager::kTransactionKey] = transaction;
        return userInfo;
    }
    /// The transaction of the newest message in the outbox.
    static Value newestMessage() {
        std::string newest;
        int best = 0;
        auto names = FileUtil::contentsOfDirectory(SDKOutbox::folder());
        // No outbox folder means nothing was sent, and an empty Value comes back.
        if (!names) return Value();
        for (const auto& name : *names)
            if (name.ends_with(".json") && std::atoi(name.c_str()) > best) {
                best = std::atoi(name.c_str());
                newest = name;
            }
        auto json = JSON::parse(*FileUtil::readTextFile(SDKOutbox::folder() / newest));
        // An unparsable file also yields an empty Value.
        return json ? *json : Value();
    }
    // Called right after each send, since the id exists only in the outbox file that send just
    // wrote.
    static std::string lastTransaction() { return newestMessage()["transaction"].asString(); }
    static std::shared_ptr<ZEPAAlertView> shownAlert() { return firstVisibleView<ZEPAAlertView>(); }
    // The manager's WeChat checks read this override, so setting it makes WeChat count as
    // installed.
    void installWeChat() { AppSettings::setOverride(WXApi::kInstalledSetting, Value(true)); }

    // Time moves only through advance, so alert fades and delays happen exactly when a test steps
    // the clock.
    ScopedManualClock m_clock;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UIViewController> m_root;
    std::shared_ptr<UINavigationController> m_navigation;
    std::shared_ptr<PXShareDataSourceManager> m_manager;
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    std::shared_ptr<FakeCompose> m_compose;
    std::vector<std::shared_ptr<PXShareBaseClient>> m_webLoginClients;
};

// Three shares to different platforms, each with its own sender, are answered in a different order
// than sent.
TEST_F(PXShareDataSourceManagerTests, EachResultGoesToTheSenderOfItsShareAndNamesWhereThatShareWent) {
    installWeChat();
    AppSettings::setOverride(QQApiInterface::kInstalledSetting, Value(true));
    AppSettings::setOverride(QQApiInterface::kSupportsApiSetting, Value(true));
    auto chatSender = std::make_shared<Recorder>();
    auto momentsSender = std::make_shared<Recorder>();
    auto qqSender = std::make_shared<Recorder>();
    auto sentBy = [](const std::shared_ptr<Recorder>& sender) {
        ShareRecord record;
        record.sender = sender;
        return record;
    };
    ASSERT_TRUE(
        m_manager->customMessageShareToWechet(WXMediaMessage::emoticon({'G'}), false, sentBy(chatSender)));
    const std::string chat = lastTransaction();
    ASSERT_TRUE(m_manager->customMessageShareToTimeLine(
        WXMediaMessage::webpage("http://127.0.0.1/p", "t"), false, sentBy(momentsSender)));
    const std::string moments = lastTransaction();
    // This QQ share is checked through the transaction it wrote to the outbox.
    m_manager->shareToThirdPlatform(kSharePlatformQQ, {'J'}, nullptr, sentBy(qqSender));
    const std::string qq = lastTransaction();
    // The awaiting entry keeps the platform chosen at send: the chat share is kSharePlatformWeChat
    // and the timeline share kSharePlatformTimeline.
    ASSERT_EQ(m_manager->awaitingTransaction(chat)->platform, kSharePlatformWeChat);
    ASSERT_EQ(m_manager->awaitingTransaction(moments)->platform, kSharePlatformTimeline);

    // Answered in another order than sent, with whatever else the answer carries, and with
    // another delegate taking the façade meanwhile: each goes to its own sender only.
    auto later = std::make_shared<Recorder>();
    m_manager->setDelegate(later);
    Value noise = Value::dict();
    // Type is an extra key an answer may carry; it must not change which sender hears the result.
    noise["Type"] = 6;
    post(PXShareDataSourceManager::kShareSuccessNotification, result(moments, noise));
    post(PXShareDataSourceManager::kShareCancelNotification, result(qq));
    post(PXShareDataSourceManager::kShareSuccessNotification, result(chat));
    // The numbers are platform codes: 3 for the WeChat chat share, 4 for the timeline, 1 for QQ.
    EXPECT_EQ(chatSender->seen, (std::vector<std::string> {"success 3"}));
    EXPECT_EQ(momentsSender->seen, (std::vector<std::string> {"success 4"}));
    EXPECT_EQ(qqSender->seen, (std::vector<std::string> {"cancel 1"}));
    EXPECT_TRUE(later->seen.empty());
    EXPECT_TRUE(m_recorder->seen.empty());

    // Without a sender of its own a share is the delegate's at its send; a delegate without
    // shareCancel hears nothing of a cancel.
    ASSERT_TRUE(m_manager->customMessageShareToWechet(WXMediaMessage::emoticon({'G'}), false));
    // No ShareRecord is passed, so this share belongs to later, the delegate at send time; setting
    // m_recorder afterwards must not redirect it.
    const std::string plain = lastTransaction();
    m_manager->setDelegate(m_recorder);
    post(PXShareDataSourceManager::kShareSuccessNotification, result(plain));
    EXPECT_EQ(later->seen, (std::vector<std::string> {"success 3"}));
    EXPECT_TRUE(m_recorder->seen.empty());
    auto quiet = std::make_shared<SuccessOnly>();
    m_manager->setDelegate(quiet);
    ASSERT_TRUE(m_manager->customMessageShareToWechet(WXMediaMessage::emoticon({'G'}), false));
    post(PXShareDataSourceManager::kShareCancelNotification, result(lastTransaction()));
    EXPECT_TRUE(quiet->seen.empty());
}

// The Recorder made in sendFrom goes out of scope when sendFrom returns, so when results arrive
// the test expects the share to have no sender and to fall back to successWithoutSender.
TEST_F(PXShareDataSourceManagerTests, ASuccessWhoseSenderIsGoneBringsWhatItsOwnRecordSays) {
    installWeChat();
    std::vector<std::string> brought;
    auto sendFrom = [&](ShareRecord::Content content, const std::string& name) {
        auto sender = std::make_shared<Recorder>();
        ShareRecord record;
        record.content = content;
        record.sender = sender;
        // name is captured by value so each action reports its own label; brought is captured by
        // reference and outlives every call.
        record.successWithoutSender = [&brought, name](const ShareRecord& share) {
            brought.push_back(name + " " + std::to_string(share.platform));
        };
        EXPECT_TRUE(m_manager->customMessageShareToWechet(WXMediaMessage::emoticon({'G'}), false, record));
        return lastTransaction();
    };
    const std::string sticker = sendFrom(ShareRecord::Content::Sticker, "sticker");
    const std::string comic = sendFrom(ShareRecord::Content::Comic, "comic");
    // A cancel for a share whose sender is gone runs no action.
    post(PXShareDataSourceManager::kShareCancelNotification, result(comic));
    post(PXShareDataSourceManager::kShareSuccessNotification, result(sticker));
    // A cancel brings nothing; the success brings its own share's action, once.
    post(PXShareDataSourceManager::kShareSuccessNotification, result(sticker));
    // One entry: the repeated success finds the transaction already answered, and 3 is the WeChat
    // platform code handed to the action.
    EXPECT_EQ(brought, (std::vector<std::string> {"sticker 3"}));
    EXPECT_TRUE(m_recorder->seen.empty());
}

// Two managers hear the same notifications; each must claim only the transactions it sent.
TEST_F(PXShareDataSourceManagerTests, EachFacadeHearsOnlyTheResultsOfItsOwnShares) {
    installWeChat();
    auto other = PXShareDataSourceManager::create();
    auto otherRecorder = std::make_shared<Recorder>();
    other->setDelegate(otherRecorder);

    ASSERT_TRUE(m_manager->customMessageShareToWechet(WXMediaMessage::emoticon({'G'}), false));
    const std::string mine = lastTransaction();
    ASSERT_TRUE(
        other->customMessageShareToTimeLine(WXMediaMessage::webpage("http://127.0.0.1/p", "t"), false));
    const std::string theirs = lastTransaction();
    // Ids must differ across managers, or the routing below could not tell the two shares apart.
    EXPECT_NE(mine, theirs);

    post(PXShareDataSourceManager::kShareSuccessNotification, result(theirs));
    post(PXShareDataSourceManager::kShareSuccessNotification, result(mine));
    // Unrelated results: none, an unknown one, and a repeat of one already answered.
    post(PXShareDataSourceManager::kShareSuccessNotification, Value());
    // A well-formed id neither manager sent.
    post(PXShareDataSourceManager::kShareSuccessNotification, result("zepa-1-0000000000000000"));
    post(PXShareDataSourceManager::kShareSuccessNotification, result(mine));
    EXPECT_EQ(m_recorder->seen, (std::vector<std::string> {"success 3"}));
    EXPECT_EQ(otherRecorder->seen, (std::vector<std::string> {"success 4"}));
}

TEST_F(PXShareDataSourceManagerTests, WeChatMissingShowsTheInstallAlertAndSendsNothing) {
    // The install URL points at a local port and an http handler records opens, so tapping install
    // is observed without leaving the test.
    AppSettings::setOverride(WXApi::kInstallURLSetting, Value("http://127.0.0.1:9/wechat"));
    std::vector<std::string> opened;
    UIApplication::sharedApplication().registerURLHandler("http", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Without the installed override WeChat is missing; the check fails and shows the install
    // alert as it does.
    EXPECT_FALSE(m_manager->checkSupportWechat());
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "安装微信");
    EXPECT_EQ(alert->message(), "目前您的微信版本过低或未安装微信，请在App Store下载最新版本的微信。");
    ASSERT_EQ(alert->buttons().size(), 2u);
    // The clock steps let the alert finish appearing before the tap, and let the tapped action run
    // after it.
    advance(1);
    UIApplication::sharedApplication().tapView(*alert->otherButton());
    advance(1);
    EXPECT_EQ(opened, (std::vector<std::string> {"http://127.0.0.1:9/wechat"}));
    // A share while WeChat is missing returns false and does not create the outbox folder at all.
    EXPECT_FALSE(m_manager->customMessageShareToWechet(WXMediaMessage::emoticon({'G'}), false));
    EXPECT_FALSE(FileUtil::fileExists(SDKOutbox::folder()));

    installWeChat();
    // The timeline check reads the same install state, so it now passes.
    EXPECT_TRUE(m_manager->checkSupportTimeLine());
}

TEST_F(PXShareDataSourceManagerTests, QQSendCarriesATransactionOnlyWhenQQTakesIt) {
    // Neither QQ override is set, so the send only shows the install alert.
    m_manager->shareToThirdPlatform(kSharePlatformQQ, {'J'});
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->title(), "安装QQ");
    EXPECT_FALSE(FileUtil::fileExists(SDKOutbox::folder()));
    advance(5);

    AppSettings::setOverride(QQApiInterface::kInstalledSetting, Value(true));
    AppSettings::setOverride(QQApiInterface::kSupportsApiSetting, Value(true));
    // A 1x1 image whose PNG bytes serve as the expected preview.
    const auto thumbnail = UIImage::imageWithCGImage(CGImage::createWithPixels({0xff336699u}, 1, 1));
    // The data starts with the GIF89a signature; the attachment name is expected to end in .gif.
    const std::vector<uint8_t> gif {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    m_manager->shareToThirdPlatform(kSharePlatformQQ, gif, thumbnail);
    const std::string transaction = lastTransaction();
    EXPECT_TRUE(m_manager->isAwaitingTransaction(transaction));
    // QQ gets the GIF as a GIF, with the thumbnail's PNG as its preview.
    const auto sent = newestMessage();
    EXPECT_TRUE(sent["attachment"].asString().ends_with(".gif")) << sent["attachment"].asString();
    // The preview travels as base64 text and is compared after decoding.
    EXPECT_EQ(Base64::decode(sent["preview"].asString()), UIImagePNGRepresentation(*thumbnail));
    Value info = Value::dict();
    // Type 1 here and Type 6 in the first test: routing ignores it either way.
    info["Type"] = 1;
    post(PXShareDataSourceManager::kShareSuccessNotification, result(transaction, info));
    EXPECT_EQ(m_recorder->seen, (std::vector<std::string> {"success 1"}));
}

TEST_F(PXShareDataSourceManagerTests, ComposeScreenGetsItsNetworkAndReportsByTheMapping) {
    const struct {
        int platform;
        int clientType;
    } opens[] = {{kSharePlatformQzone, 0}, {kSharePlatformSina, 2}, {kSharePlatformTencentWeibo, 1}};
    for (const auto& o : opens) {
        // Cleared so ASSERT_TRUE below proves this send opened a new screen.
        m_compose.reset();
        m_manager->shareToThirdPlatform(o.platform, {'G', 'I', 'F'});
        ASSERT_TRUE(m_compose);
        EXPECT_EQ(m_compose->shareClientType(), o.clientType);
        EXPECT_EQ(m_compose->image, (std::vector<uint8_t> {'G', 'I', 'F'}));
        EXPECT_TRUE(m_compose->saveTopic); // no campaign runs
        EXPECT_EQ(m_compose->delegate.lock(), m_manager);
        EXPECT_EQ(m_navigation->topViewController(), m_compose);
    }
    // WeChat targets and unknown codes push nothing.
    const size_t depth = m_navigation->viewControllers().size();
    // Codes 0, 3, 4, 7 and -1 open no compose screen; 3 and 4 are the WeChat and timeline codes
    // seen above.
    for (int platform : {0, 3, 4, 7, -1})
        m_manager->shareToThirdPlatform(platform, {'G'});
    EXPECT_EQ(m_navigation->viewControllers().size(), depth);

    const struct {
        int clientType;
        bool success;
        int expected;
    } backs[] = {{2, true, 5}, {1, true, 6}, {0, true, 2}, {3, true, 0}, {2, false, 0}};
    for (const auto& b : backs) {
        // shareToSns takes the client type directly, whereas shareToThirdPlatform maps a platform
        // code to one.
        m_manager->shareToSns(b.clientType, nullptr, {'G'});
        ASSERT_TRUE(m_compose);
        // Cleared after the open so only the close is compared.
        m_recorder->seen.clear();
        m_manager->shareViewControllerWillBack(*m_compose, b.success);
        EXPECT_EQ(m_recorder->seen, (std::vector<std::string> {"success " + std::to_string(b.expected)}));
    }
    // A screen answers once, and only one the façade opened answers at all; each answer goes
    // to the sender of the share that opened that screen.
    m_recorder->seen.clear();
    // This screen already answered in the loop, so closing it again reports nothing.
    m_manager->shareViewControllerWillBack(*m_compose, true);
    // A screen the manager never opened; its close must report nothing.
    FakeCompose stranger;
    stranger.setShareClientType(2);
    m_manager->shareViewControllerWillBack(stranger, true);
    EXPECT_TRUE(m_recorder->seen.empty());
    auto first = std::make_shared<Recorder>();
    ShareRecord record;
    record.sender = first;
    m_manager->shareToThirdPlatform(kSharePlatformSina, {'G'}, nullptr, record);
    auto firstScreen = m_compose;
    m_manager->shareToThirdPlatform(kSharePlatformQzone, {'G'});
    // Closing in reverse of opening still sends each answer to the sender of the share that opened
    // that screen.
    m_manager->shareViewControllerWillBack(*firstScreen, true);
    m_manager->shareViewControllerWillBack(*m_compose, true);
    EXPECT_EQ(first->seen, (std::vector<std::string> {"success 5"}));
    EXPECT_EQ(m_recorder->seen, (std::vector<std::string> {"success 2"}));
}

TEST_F(PXShareDataSourceManagerTests, LoginRoutesByNetworkAndOutcome) {
    // Online, so a login failure need not end on the offline path.
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    std::vector<std::string> log;
    auto login = [&](const std::shared_ptr<FakeClient>& client) {
        m_manager->loginToClient(
            client,
            [&](const std::optional<PXShareError>& error, bool web) {
                // Entries read "login <domain or -> [web]", "info <domain or ->" and "cancelled",
                // so one vector captures order and outcome.
                log.push_back("login " + (error ? error->domain : std::string("-")) + (web ? " web" : ""));
            },
            [&](const std::optional<PXShareError>& error) {
                log.push_back("info " + (error ? error->domain : std::string("-")));
            },
            [&] { log.push_back("cancelled"); });
    };

    // RenRen has no app: straight to the web login screen.
    auto renren = FakeClient::make(kShareClientTypeRenRen);
    login(renren);
    // RenRen's sign-on is still tried once; the no-app report is what turns it to web login.
    EXPECT_EQ(renren->ssoLogins, 1);
    renren->reportNoApp();
    // Falling to the web screen reports no error with web set.
    EXPECT_EQ(log, (std::vector<std::string> {"login - web"}));
    ASSERT_EQ(m_webLoginClients.size(), 1u);
    EXPECT_EQ(m_webLoginClients[0], renren);
    // The web screen's success comes through the manager's login-screen callback and ends in a
    // user-info answer.
    m_manager->shareLoginSuccessWithClient(*renren, Value::dict());
    EXPECT_EQ(log.back(), "info -");
    // Dismisses the presented web screen before the next login.
    m_root->dismissViewControllerAnimated(false);

    // Sina through its app: account read, then the sign-on session ends.
    log.clear();
    auto sina = FakeClient::make(kShareClientTypeSina);
    login(sina);
    // The manager keeps the client being logged in as shareClient.
    EXPECT_EQ(m_manager->shareClient(), sina);
    sina->reportSuccess();
    // After a sign-on success the client's authorizedMethod reads 1, and its account is read once.
    EXPECT_EQ(sina->authorizedMethod(), 1);
    EXPECT_EQ(sina->userInfoReads, 1);
    sina->reportUserInfo(true);
    EXPECT_EQ(log, (std::vector<std::string> {"login -", "info -"}));
    // The sign-on session ends only after the user info arrives.
    EXPECT_EQ(sina->ssoLogouts, 1);

    // A failed Qzone login passes its error and opens no web login; a cancel is answered.
    log.clear();
    auto qzone = FakeClient::make(kShareClientTypeQzone);
    login(qzone);
    qzone->reportFailure();
    qzone->reportCancel();
    // The failure passes its domain "refused" and no web login follows; the cancel reaches the
    // cancel callback.
    EXPECT_EQ(log, (std::vector<std::string> {"login refused", "cancelled"}));
    EXPECT_EQ(m_webLoginClients.size(), 1u);
    // The old client no longer reports here.
    sina->reportUserInfo(false);
    // Nothing is logged, as the manager now serves qzone.
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(PXShareDataSourceManagerTests, OfflineWebLoginShowsNothingButTheOfflineNotice) {
    ScopedReachability offline(ReachabilityStatus::NotReachable);
    auto sina = FakeClient::make(kShareClientTypeSina);
    bool web = false;
    // Only the login callback is given; the other callbacks stay empty, and only the web flag is
    // checked.
    m_manager->loginToClient(sina, [&](const std::optional<PXShareError>&, bool w) { web = w; }, {});
    sina->reportFailure();
    // Offline, the failure still reports web, but no web screen is ever built.
    EXPECT_TRUE(web);
    EXPECT_TRUE(m_webLoginClients.empty());
}

TEST_F(PXShareDataSourceManagerTests, UploadShowsProgressAndHandsOnTheReply) {
    ContentServer::setBaseUrl(m_server.baseUrl());
    m_server.addRoute(
        "upload.php", FixtureResponse::json(R"({"error_code":0,"url":"http://127.0.0.1/g/7"})"));
    // The outer optional tells whether the callback ran, the inner one whether it carried a reply.
    std::optional<std::optional<Value>> answer;
    m_manager->upLoadGif(
        std::vector<uint8_t>(50000, 'G'), [&](const std::optional<Value>& reply) { answer = reply; });
    auto alert = m_manager->uploadAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "分享中...");
    ASSERT_TRUE(alert->progressView());
    // The progress bar on the upload alert is 258 points wide.
    EXPECT_EQ(alert->progressView()->frame().size.width, 258);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_EQ((**answer)["url"].asString(), "http://127.0.0.1/g/7");
    // A finished upload leaves the progress at 1.
    EXPECT_FLOAT_EQ(alert->progress(), 1.0f);
    // Two seconds let the progress alert close; no alert should remain.
    advance(2);
    EXPECT_FALSE(shownAlert());
}

TEST_F(PXShareDataSourceManagerTests, FailedUploadTellsTheUserCancelledOneDoesNot) {
    ContentServer::setBaseUrl(m_server.baseUrl());
    // A nonzero error_code makes the upload a failure.
    m_server.addRoute("upload.php", FixtureResponse::json(R"({"error_code":3})"));
    std::vector<bool> answers; // whether a reply came
    m_manager->upLoadGif({'G'}, [&](const std::optional<Value>& reply) { answers.push_back(bool(reply)); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !answers.empty(); }));
    // The failure alert is looked for only after the clock moves, past the progress alert's close.
    advance(2);
    auto failure = shownAlert();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "网络不稳定请稍后重试");
    failure->dismiss();
    advance(1); // the close begins
    advance(1); // and ends, so the next alert need not wait for it
    ASSERT_FALSE(shownAlert());

    // The gate holds the response, so the upload can be cancelled while the request waits.
    auto gate = std::make_shared<FixtureGate>();
    auto slow = FixtureResponse::json(R"({"error_code":0})");
    slow.gate = gate;
    m_server.addRoute("upload.php", slow);
    m_manager->upLoadGif({'G'}, [&](const std::optional<Value>& reply) { answers.push_back(bool(reply)); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter(); }));
    advance(1);
    auto uploading = m_manager->uploadAlert();
    ASSERT_TRUE(uploading);
    // The first button of the progress alert cancels the upload.
    UIApplication::sharedApplication().tapView(*uploading->buttons().front());
    // The response is released only after the cancel, so it arrives late.
    gate->open();
    advance(2);
    advance(2);
    // Both calls answer without a reply, the failure and then the cancel; the cancelled upload
    // shows no alert.
    EXPECT_EQ(answers, (std::vector<bool> {false, false}));
    EXPECT_FALSE(shownAlert());
}

TEST_F(PXShareDataSourceManagerTests, AFailureWhileTheProgressAlertClosesIsStillShown) {
    ContentServer::setBaseUrl(m_server.baseUrl());
    auto gate = std::make_shared<FixtureGate>();
    auto failing = FixtureResponse::json(R"({"error_code":3})");
    failing.gate = gate;
    m_server.addRoute("upload.php", failing);
    std::vector<bool> answers;
    m_manager->upLoadGif({'G'}, [&](const std::optional<Value>& reply) { answers.push_back(bool(reply)); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter(); }));
    advance(1);
    auto uploading = m_manager->uploadAlert();
    ASSERT_TRUE(uploading);
    // Something closes the progress alert (an app taking the screen over); the failure comes
    // while it fades.
    uploading->dismiss();
    // Lets the close begin before the failure arrives.
    RunLoop::main().runUntilIdle();
    gate->open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !answers.empty(); }));
    // The answer came while the progress alert is still fading.
    EXPECT_TRUE(uploading->isOnScreen());
    advance(2);
    // Two seconds end the fade, and only then does the failure alert appear.
    EXPECT_FALSE(uploading->isOnScreen());
    auto failure = shownAlert();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "网络不稳定请稍后重试");
    EXPECT_EQ(answers, (std::vector<bool> {false}));
    failure->dismiss();
    advance(2);
}

TEST_F(PXShareDataSourceManagerTests, AnswerToWeChatAndTextOnlyMessages) {
    installWeChat();
    auto message = WXMediaMessage::emoticon({'G'});
    message.title = "你好";
    // An answer to an incoming request reuses the request's id as its transaction.
    ASSERT_TRUE(m_manager->returnMessageShareToWechet(message, false, "wx-request-7"));
    ASSERT_TRUE(m_manager->customMessageShareToWechet(message, true));
    // Files are numbered in send order, so the answer written first is 1-wechat.json and the text
    // share 2-wechat.json.
    auto answer = JSON::parse(*FileUtil::readTextFile(SDKOutbox::folder() / "1-wechat.json"));
    auto text = JSON::parse(*FileUtil::readTextFile(SDKOutbox::folder() / "2-wechat.json"));
    EXPECT_EQ((*answer)["exchange"].asString(), "answer");
    EXPECT_EQ((*answer)["kind"].asString(), "emoticon");
    EXPECT_EQ((*answer)["transaction"].asString(), "wx-request-7");
    // With the text-only flag the title goes out as plain text, and no media kind is written.
    EXPECT_EQ((*text)["text"].asString(), "你好");
    EXPECT_FALSE(text->find("kind"));
}
