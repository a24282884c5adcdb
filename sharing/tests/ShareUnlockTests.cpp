/*
 * Covers the share-to-unlock feature for sticker packs. ShareUnlockManager reads each unlock id's
 * share type and tip image from the bundle's StickerPacketUnlock.plist, keeps unlocked ids in a
 * property-list store and reloads both on demand. The manager tests check how types are matched,
 * that broken files read as empty, and that a sticker's lock follows the store. The popup tests
 * show ShareUnlockPopupView in a navigation root against a fixture content server with WeChat
 * marked installed. They follow each share to the SDK outbox or to the Weibo share endpoint, and
 * check that only that share's own explicit success unlocks and stores the id. The attach-bar
 * popup test checks that it opens the tips page through its delegate.
 */
#include "ui/Palette.h"

#include "sharing/PXDocumentRequest.h"
#include "sharing/ShareUnlockManager.h"
#include "sharing/ShareUnlockPopupView.h"
#include "sharing/WeChatAttachBarUnlockPopupView.h"
#include "sharing/tests/SharingTestSupport.h"

#include "Utilities/LocalizedStrings.h"
#include "content/AdWebViewController.h"
#include "content/ContentServer.h"
#include "content/PXAdSystem.h"
#include "content/Sticker.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/net/Reachability.h"
#include "kit/render/Snapshot.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "sharing/PXShareClientSina.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/PictureWorkByThread.h"
#include "tests/support/SnapshotReference.h"
#include "tests/support/SocialNetworkFixture.h"
#include "tests/support/VisibleViews.h"
#include "ui/PXPopupView.h"
#include "ui/ZEPAAlertView.h"

namespace {

// These ids come from the bundle's unlock table; the tests expect kWeiboId to read as share type
// 3.
constexpr const char* kTimelineId = "unlock_daily_timeline";
constexpr const char* kWeiboId = "unlock_cute_weibo";

// Records each unlocked id in order, so a test can tell one unlock from none or two.
struct UnlockListener : ShareUnlockPopupViewDelegate {
    std::vector<std::string> unlocked;
    void shareUnlockSuccess(ShareUnlockPopupView&, const std::string& id) override { unlocked.push_back(id); }
};

// A missing or unreadable store gives an empty Value, which compares unequal to any stored
// dictionary.
Value storedUnlocks() {
    auto read = PropertyList::readFile(ShareUnlockManager::storePath());
    return read ? *read : Value();
}

} // namespace

class ShareUnlockManagerTests : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        // Reloading drops what an earlier test left in the shared manager.
        ShareUnlockManager::reload();
    }
    void TearDown() override {
        // Clears sticker unlock tables a test installed, before reloading the manager.
        StickerUnlockTables::install(nullptr);
        ShareUnlockManager::reload();
        SharingTest::TearDown();
    }
};

TEST_F(ShareUnlockManagerTests, TypesAnyCaseAndStickersLockUntilAnUnlockIsStored) {
    Value table = Value::dict();
    // The type strings differ in case, and one is not a known type.
    table["a"] = Value(Value::Dict {{"Type", Value("TimeLine")}, {"TipImage", Value("tip_a.png")}});
    table["b"] = Value(Value::Dict {{"Type", Value("WEIBO")}});
    table["c"] = Value(Value::Dict {{"Type", Value("fax")}});
    ASSERT_TRUE(PropertyList::writeFile(bundle() / "StickerPacketUnlock.plist", table));
    // The table is written into the bundle before install, so the manager reads it.
    ShareUnlockManager::install();
    auto store = ShareUnlockManager::sharedManager();
    // "TimeLine" gives 2 and "WEIBO" gives 3 whatever their case; the unknown "fax" and a missing
    // id both give 0.
    EXPECT_EQ(store->shareTypeForId("a"), 2);
    EXPECT_EQ(store->shareTypeForId("b"), 3);
    EXPECT_EQ(store->shareTypeForId("c"), 0);
    EXPECT_EQ(store->shareTypeForId("missing"), 0);
    EXPECT_EQ(store->tipImageForId("a"), "tip_a.png");

    // The sticker takes its share type from its UnlockID and stays locked until the manager holds
    // an unlock for it.
    Sticker sticker(Value(Value::Dict {{"File", Value("x.efc")}, {"UnlockID", Value("a")}}));
    EXPECT_EQ(sticker.shareType(), StickerShareType::Timeline);
    EXPECT_TRUE(sticker.hasShareLock());
    // The store file is created only by the first unlock, not by reading.
    EXPECT_FALSE(FileUtil::fileExists(ShareUnlockManager::storePath()));
    ASSERT_TRUE(store->setUnlockID("a", true));
    EXPECT_FALSE(sticker.hasShareLock());
    // The store holds a dictionary from unlock id to true.
    EXPECT_EQ(storedUnlocks(), Value(Value::Dict {{"a", Value(true)}}));

    // A new run reads the store back.
    ShareUnlockManager::reload();
    EXPECT_TRUE(ShareUnlockManager::sharedManager()->isUnlocked("a"));
    EXPECT_FALSE(ShareUnlockManager::sharedManager()->isUnlocked("b"));
}

TEST_F(ShareUnlockManagerTests, BrokenFilesReadAsEmptyTables) {
    // The parent folder is created so the truncated store can be written there.
    std::filesystem::create_directories(ShareUnlockManager::storePath().parent_path());
    ASSERT_TRUE(
        FileUtil::writeFileAtomically(ShareUnlockManager::storePath(), std::string("<plist><dict><key>")));
    // The unlock table is an array, not a dictionary, so it reads as empty.
    ASSERT_TRUE(
        PropertyList::writeFile(bundle() / "StickerPacketUnlock.plist", Value(Value::Array {Value(1)})));
    auto store = ShareUnlockManager::sharedManager();
    // The truncated store reads as no unlocks, and the table still reads as a dictionary, with no
    // entries.
    EXPECT_EQ(store->unlockDict().size(), 0u);
    EXPECT_TRUE(store->unlockTypeDict().isDict());
    EXPECT_EQ(store->unlockTypeDict().size(), 0u);
    // A new unlock replaces the broken store with a dictionary holding only x.
    ASSERT_TRUE(store->setUnlockID("x", true));
    EXPECT_EQ(storedUnlocks(), Value(Value::Dict {{"x", Value(true)}}));
}

class ShareUnlockPopupViewTests : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        // Popups load their images from the built bundle.
        NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
        ShareUnlockManager::reload();
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(screenHeight());
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->setBackgroundColor(Palette::cloud());
        m_root = std::make_shared<UIViewController>();
        // The root sits inside a navigation controller, so presented screens may hang off either.
        m_window->setRootViewController(UINavigationController::create(m_root));
        m_window->makeKeyAndVisible();
        // The content server and the Weibo share endpoint are served by the fixture server.
        ContentServer::setBaseUrl(m_server.baseUrl());
        WXApi::registerApp("wx0123456789abcdef");
        // WeChat is registered and reported installed, so shares are written to the SDK outbox.
        AppSettings::setOverride(WXApi::kInstalledSetting, Value(true));
        m_sina->cleanAuthentication();
    }
    void TearDown() override {
        // The popup is released before the shared popup view and HUD are dismissed, and then the
        // main queue is run out.
        m_popup.reset();
        PXPopupView::dismiss();
        ProgressHUD::dismiss();
        runOutMainQueue(*m_clock); // what the screens started ends in this test
        m_sina->cleanAuthentication();
        ShareUnlockManager::reload();
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
        SharingTest::TearDown();
    }
    /// The screen the test runs on.
    virtual double screenHeight() const { return UIScreen::kTallHeight; }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    // The shared popup view is added to the root's view so the popup is in the window and can be
    // tapped and pictured; one second lets it appear.
    void show(const std::string& unlockId) {
        m_popup = ShareUnlockPopupView::create();
        m_popup->setUnlockId(unlockId);
        m_popup->setDelegate(m_listener);
        m_popup->setViewController(m_root);
        PXPopupView::showPopupView(m_popup, ShareUnlockPopupView::kPopupMaskType);
        m_root->view()->addSubview(PXPopupView::sharedView());
        advance(1);
    }
    // Taps through the application, so the button must be on screen and hit.
    void tapShare() { UIApplication::sharedApplication().tapView(*m_popup->shareButton()); }
    void logInToSina() {
        m_sina->setUserId("42");
        m_sina->setAccessToken("tok-secret");
        m_sina->setUserName("小明");
        m_sina->saveAuthentication();
    }
    /// The newest WeChat message in the outbox.
    static Value lastWeChatMessage() {
        // Outbox files are numbered from 1 with no gaps. The loop stops at the first missing
        // number and keeps the last one read, which is the newest. With no file it returns an
        // empty Value.
        Value newest;
        for (int n = 1; FileUtil::fileExists(SDKOutbox::folder() / (std::to_string(n) + "-wechat.json")); ++n)
            newest = *JSON::parse(
                *FileUtil::readTextFile(SDKOutbox::folder() / (std::to_string(n) + "-wechat.json")));
        return newest;
    }
    /// WeChat answering a share, as the app delegate passes it on.
    static void weChatAnswers(const std::string& transaction, bool success) {
        // The notification carries the share's transaction, so the popup can tell its own answer
        // from another share's.
        Value info = Value::dict();
        info[PXShareDataSourceManager::kTransactionKey] = transaction;
        NSNotificationCenter::defaultCenter().postNotificationName(success
                ? PXShareDataSourceManager::kShareSuccessNotification
                : PXShareDataSourceManager::kShareCancelNotification,
            nullptr, info);
    }

    ScopedManualClock m_clock;
    // Reachability reports WiFi for the whole test.
    ScopedReachability m_online {ReachabilityStatus::ViaWiFi};
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UIViewController> m_root;
    std::shared_ptr<ShareUnlockPopupView> m_popup;
    std::shared_ptr<UnlockListener> m_listener = std::make_shared<UnlockListener>();
    // The shared Sina client; SetUp and TearDown log it out.
    std::shared_ptr<PXShareBaseClient> m_sina = PXShareBaseClient::clientFromType(kShareClientTypeSina);
};

// The popups pictured on both screens.
class ShareUnlockPopupScreenTests : public ShareUnlockPopupViewTests,
                                    public ::testing::WithParamInterface<double> {
protected:
    double screenHeight() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(BothScreens, ShareUnlockPopupScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(ShareUnlockPopupScreenTests, TypeChoosesTheBackgroundAndTip) {
    show(kWeiboId);
    // The Weibo id gives type 3, with a tip image and a button background.
    EXPECT_EQ(m_popup->shareUnlockType(), 3);
    EXPECT_TRUE(m_popup->unlockTipImageView()->image());
    EXPECT_TRUE(m_popup->shareButton()->backgroundImageForState(UIControlStateNormal));
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("share_unlock_weibo.png")));

    // An id without an entry: no type, no tip, and the share button does nothing.
    auto plain = ShareUnlockPopupView::create();
    plain->setUnlockId("unknown");
    EXPECT_EQ(plain->shareUnlockType(), 0);
    EXPECT_FALSE(plain->unlockTipImageView()->image());
    // The share button's action with no type shows no HUD and creates no outbox folder.
    plain->share();
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(FileUtil::fileExists(SDKOutbox::folder()));
}

TEST_P(ShareUnlockPopupScreenTests, MomentsShareUnlocksOnlyOnItsOwnSuccess) {
    // The document gives a title, a thumbnail address on the fixture server and a link.
    m_server.addRoute(PXDocumentRequest::kDocumentPath,
        FixtureResponse::json(R"({"title":"新表情","thumbnail":")" + m_server.url("thumb.png")
            + R"(","link":"http://127.0.0.1/p"})"));
    std::string png;
    {
        // The thumbnail is served as PNG bytes re-encoded from a bundled image.
        auto image = UIImage::imageNamed("img_shareunlock_timeline.png");
        ASSERT_TRUE(image);
        auto bytes = UIImagePNGRepresentation(*image);
        png.assign(bytes.begin(), bytes.end());
    }
    m_server.addRoute("thumb.png", FixtureResponse::text(png, 200, "image/png"));
    show(kTimelineId);
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("share_unlock_timeline.png")));
    tapShare();
    // The outbox folder appears with the first message, so this waits for the share to be sent.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return FileUtil::fileExists(SDKOutbox::folder()); }));
    const Value message = lastWeChatMessage();
    // The message is a webpage carrying the document's title and link, for scene 1, with a
    // non-empty thumbnail.
    EXPECT_EQ(message["kind"].asString(), "webpage");
    EXPECT_EQ(message["title"].asString(), "新表情");
    EXPECT_EQ(message["url"].asString(), "http://127.0.0.1/p");
    EXPECT_EQ(message["scene"].toInteger(), 1);
    EXPECT_GT(message["thumbnailBytes"].toInteger(), 0);

    // Another share's success, and a cancel of this one, unlock nothing.
    auto other = PXShareDataSourceManager::create();
    // A second manager sends an emoticon; its transaction differs from the popup's.
    ASSERT_TRUE(other->customMessageShareToWechet(WXMediaMessage::emoticon({'G'}), false));
    weChatAnswers(lastWeChatMessage()["transaction"].asString(), true);
    weChatAnswers(message["transaction"].asString(), false);
    EXPECT_TRUE(m_listener->unlocked.empty());
    EXPECT_FALSE(ShareUnlockManager::sharedManager()->isUnlocked(kTimelineId));

    // A cancelled share can be tried again; its success unlocks.
    advance(1);
    tapShare();
    // The wait ends on a new webpage message, not on the emoticon or on the first share.
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        return lastWeChatMessage()["transaction"].asString() != message["transaction"].asString()
            && lastWeChatMessage()["kind"].asString() == "webpage";
    }));
    weChatAnswers(lastWeChatMessage()["transaction"].asString(), true);
    // The retried share's success unlocks once and stores the id.
    EXPECT_EQ(m_listener->unlocked, (std::vector<std::string> {kTimelineId}));
    EXPECT_EQ(storedUnlocks(), Value(Value::Dict {{kTimelineId, Value(true)}}));
}

TEST_F(ShareUnlockPopupViewTests, MomentsShareFallsBackToTheBuiltInPage) {
    // An empty title with a bare link is not used; the message takes the fallback page setting and
    // a fixed title.
    m_server.addRoute(PXDocumentRequest::kDocumentPath, FixtureResponse::json(R"({"title":"","link":"x"})"));
    AppSettings::setOverride(ShareUnlockPopupView::kFallbackPageSetting, Value("http://127.0.0.1/builtin"));
    show(kTimelineId);
    tapShare();
    ASSERT_TRUE(RunLoop::main().runUntil([] { return FileUtil::fileExists(SDKOutbox::folder()); }));
    const Value message = lastWeChatMessage();
    EXPECT_EQ(message["url"].asString(), "http://127.0.0.1/builtin");
    EXPECT_EQ(message["title"].asString(), "我在泽帕解锁了一个新表情，快来一起玩！");
    EXPECT_GT(message["thumbnailBytes"].toInteger(), 0);
}

TEST_F(ShareUnlockPopupViewTests, MomentsThumbnailOfAServerIsWorkedOnAwayFromTheWindow) {
    // A large picture in few bytes: encoding and decoding it on the main thread would hold the
    // window while the share is made.
    constexpr int kSide = 3000;
    std::string png;
    {
        auto bytes = UIImagePNGRepresentation(*UIImage::imageWithCGImage(
            CGImage::createWithPixels(std::vector<uint32_t>(kSide * kSide, 0xff3366ccu), kSide, kSide)));
        png.assign(bytes.begin(), bytes.end());
    }
    m_server.addRoute(PXDocumentRequest::kDocumentPath,
        FixtureResponse::json(R"({"title":"新表情","thumbnail":")" + m_server.url("large.png")
            + R"(","link":"http://127.0.0.1/p"})"));
    m_server.addRoute("large.png", FixtureResponse::text(png, 200, "image/png"));
    show(kTimelineId);

    // Counting starts just before the tap and stops once the message is sent, so only the share's
    // picture work is counted.
    PictureWorkByThread seen(int64_t(kSide) * kSide);
    tapShare();
    const bool sent = RunLoop::main().runUntil([] { return FileUtil::fileExists(SDKOutbox::folder()); });
    seen.stop();
    ASSERT_TRUE(sent);
    EXPECT_EQ(lastWeChatMessage()["title"].asString(), "新表情");
    EXPECT_GT(lastWeChatMessage()["thumbnailBytes"].toInteger(), 0);
    EXPECT_EQ(seen.onMain(), 0) << "the server's picture was encoded or decoded on the main thread";
    // Three pieces of work are expected: decoding on download, encoding for the document and
    // decoding for the thumbnail.
    EXPECT_GE(seen.onWorkers(), 3)
        << "decoded on download, encoded for the document, decoded for the thumbnail";
}

TEST_F(ShareUnlockPopupViewTests, WeiboServerShareUnlocksOnlyOnAnExplicitSuccess) {
    logInToSina();
    // Only error_code 0 with status 200 unlocks; an error code, no code, a 500 or a body that is
    // not JSON does not.
    const struct {
        const char* body;
        int status;
        bool unlocks;
    } cases[] = {
        {R"({"error_code":7,"error":"发送失败"})", 200, false},
        {R"({})", 200, false}, // no explicit code
        {R"({"error_code":0})", 500, false},
        {R"(not json)", 200, false},
        {R"({"error_code":0})", 200, true},
    };
    show(kWeiboId);
    for (const auto& c : cases) {
        // Each case routes a new answer, and the same popup shares again.
        m_server.addRoute(ShareUnlockPopupView::kServerSharePath, FixtureResponse::json(c.body, c.status));
        const size_t before = m_server.requestCount(ShareUnlockPopupView::kServerSharePath);
        m_popup->share();
        // The request count rising shows this case's request arrived; up to 0.3 seconds are then
        // given for an unlock to show.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return m_server.requestCount(ShareUnlockPopupView::kServerSharePath) > before; }));
        RunLoop::main().runUntil([&] { return !m_listener->unlocked.empty(); }, 0.3);
        EXPECT_EQ(!m_listener->unlocked.empty(), c.unlocks) << c.body << " " << c.status;
        // The failing cases come first, so the id is stored only after the last case.
        EXPECT_EQ(ShareUnlockManager::sharedManager()->isUnlocked(kWeiboId), c.unlocks) << c.body;
    }
    auto request = m_server.requestsFor(ShareUnlockPopupView::kServerSharePath).back();
    EXPECT_EQ(request.method, "POST");
    // The token goes in the POST form with id 1, and the query stays empty.
    EXPECT_EQ(request.formFields(),
        (std::map<std::string, std::string> {{"id", "1"}, {"access_token", "tok-secret"}}));
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(storedUnlocks(), Value(Value::Dict {{kWeiboId, Value(true)}}));
}

TEST_F(ShareUnlockPopupViewTests, AWeiboServerShareAnsweredAfterItsPopupClosedStillUnlocks) {
    logInToSina();
    auto answer = FixtureResponse::json(R"({"error_code":0})");
    // The gate holds the answer until the test opens it.
    answer.gate = std::make_shared<FixtureGate>();
    m_server.addRoute(ShareUnlockPopupView::kServerSharePath, answer);
    show(kWeiboId);
    std::weak_ptr<ShareUnlockPopupView> watched = m_popup;
    m_popup->share();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answer.gate->hasWaiter(); }));
    // Another app's request closes the popup (and its HUD) before the server answers.
    PXPopupView::dismiss();
    ProgressHUD::dismiss();
    // The test's reference is dropped too, so only the pending share could keep the popup alive.
    m_popup.reset();
    advance(1);
    answer.gate->open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m_listener->unlocked.empty(); }));
    EXPECT_EQ(m_listener->unlocked, (std::vector<std::string> {kWeiboId}));
    // The held answer still unlocks and stores the id and shows the unlocked alert.
    EXPECT_TRUE(ShareUnlockManager::sharedManager()->isUnlocked(kWeiboId));
    auto alert = firstVisibleView<ZEPAAlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), ShareUnlockPopupView::kUnlockedTitle);
    alert->dismissWithClickedButtonIndex(0, false);
    advance(1);
    // Once the answer is handled and the alert dismissed, nothing keeps the popup.
    EXPECT_TRUE(watched.expired()) << "the popup is kept after its share was answered";
}

TEST_F(ShareUnlockPopupViewTests, APopupLeavesTheSinaClientsPostResultsToTheScreenThatPosts) {
    // Stands in for a compose screen listening for the Sina client's upload results.
    struct Poster : PXShareBaseClientUploadImageDelegate {
        int successes {0};
        void shareSuccessWithClient(PXShareBaseClient&, const std::string&) override { ++successes; }
        void shareFailedWithClient(PXShareBaseClient&, const std::string&) override { }
    };
    // A compose screen posts through the one Sina client; a lock's popup opens and goes meanwhile.
    logInToSina();
    m_networks.answer(SocialNetworkFixture::Endpoint::SinaUpload, FixtureResponse::json(R"({"id":1})"));
    auto poster = std::make_shared<Poster>();
    // The upload starts before the popup is shown, so its answer arrives while or after the popup
    // exists.
    m_sina->setUpLoadImageDelegate(poster);
    m_sina->shareWithStatusImageData("看看", {'G', 'I', 'F'});
    show(kWeiboId);
    m_popup.reset();
    PXPopupView::dismiss();
    // The post's success is the poster's, and unlocks nothing.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return poster->successes == 1; }));
    advance(1);
    EXPECT_EQ(poster->successes, 1);
    EXPECT_TRUE(m_listener->unlocked.empty());
    EXPECT_FALSE(ShareUnlockManager::sharedManager()->isUnlocked(kWeiboId));
    // The delegate is cleared so the shared client does not keep the poster.
    m_sina->setUpLoadImageDelegate({});
}

TEST_F(ShareUnlockPopupViewTests, AnUnlockThatCannotBeStoredSaysItHoldsForThisRunOnly) {
    logInToSina();
    m_server.addRoute(ShareUnlockPopupView::kServerSharePath, FixtureResponse::json(R"({"error_code":0})"));
    // A directory at the store's path makes the write fail, while the id is still unlocked for
    // this run.
    std::filesystem::create_directories(ShareUnlockManager::storePath()); // the store cannot be written
    show(kWeiboId);
    m_popup->share();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m_listener->unlocked.empty(); }));
    EXPECT_TRUE(ShareUnlockManager::sharedManager()->isUnlocked(kWeiboId));
    auto alert = firstVisibleView<ZEPAAlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), ShareUnlockPopupView::kUnlockedTitle);
    // The message states that the unlock was not stored.
    EXPECT_EQ(alert->message(), ShareUnlockPopupView::kUnlockNotStoredMessage);

    // At the next launch the sticker is locked again; stored, the alert says only that the
    // sticker is unlocked.
    std::filesystem::remove(ShareUnlockManager::storePath());
    // With the directory removed and the manager reloaded, the earlier unlock is gone; the second
    // share stores it.
    ShareUnlockManager::reload();
    alert->dismissWithClickedButtonIndex(0, false);
    advance(1);
    m_listener->unlocked.clear();
    show(kWeiboId);
    m_popup->share();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m_listener->unlocked.empty(); }));
    EXPECT_EQ(storedUnlocks(), Value(Value::Dict {{kWeiboId, Value(true)}}));
}

TEST_F(ShareUnlockPopupViewTests, WeiboTokenNeverGoesOverPlainHttpToAnotherMachine) {
    logInToSina();
    // Accepts https anywhere and plain http only to the loopback address. A host that merely
    // begins with the loopback digits, plain http elsewhere, and an empty string are refused.
    EXPECT_TRUE(ShareUnlockPopupView::isSafeTokenURL("https://example.com/weibo/share"));
    EXPECT_TRUE(ShareUnlockPopupView::isSafeTokenURL("http://127.0.0.1:8080/weibo/share"));
    EXPECT_FALSE(ShareUnlockPopupView::isSafeTokenURL("http://example.com/weibo/share"));
    EXPECT_FALSE(ShareUnlockPopupView::isSafeTokenURL("http://127.0.0.1.example.com/weibo/share"));
    EXPECT_FALSE(ShareUnlockPopupView::isSafeTokenURL(""));
    // Moving the content server to plain http on another host keeps the token from being sent: the
    // HUD shows, but no request reaches the fixture.
    ContentServer::setBaseUrl("http://192.0.2.1/");
    show(kWeiboId);
    m_popup->share();
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(m_server.requestCount(ShareUnlockPopupView::kServerSharePath), 0u);
}

TEST_F(ShareUnlockPopupViewTests, ExpiredWeiboLoginIsDroppedAndSignsInAgain) {
    logInToSina();
    // With this error code the popup drops the Sina login.
    m_server.addRoute(
        ShareUnlockPopupView::kServerSharePath, FixtureResponse::json(R"({"error_code":2001})"));
    std::vector<std::string> presented;
    // The factory records which platform's login screen would be shown, instead of presenting the
    // real one.
    PXShareDataSourceManager::setLoginScreenFactory(
        [&](std::shared_ptr<PXShareBaseClient> client, std::weak_ptr<ShareLoginViewControllerDelegate>) {
            presented.push_back(client->platformName());
            return std::make_shared<UIViewController>();
        });
    show(kWeiboId);
    m_popup->share();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m_sina->isAuthorized(); }));
    // No login screen appears while the notice is up.
    EXPECT_TRUE(presented.empty());
    // Once the notice has gone, the login starts again: Sina's app is not installed here, so the
    // web login screen takes over.
    advance(10);
    advance(1);
    // After the notice, exactly one login screen is requested; nothing is unlocked.
    EXPECT_EQ(presented.size(), 1u);
    EXPECT_TRUE(m_listener->unlocked.empty());
    // The factory is reset so later tests build real login screens.
    PXShareDataSourceManager::setLoginScreenFactory(nullptr);
}

TEST_P(ShareUnlockPopupScreenTests, AttachBarPopupOpensTheTipsPageOverItsDelegate) {
    auto popup = WeChatAttachBarUnlockPopupView::create();
    PXPopupView::showPopupView(popup, WeChatAttachBarUnlockPopupView::kPopupMaskType);
    m_root->view()->addSubview(PXPopupView::sharedView());
    advance(1);
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("share_unlock_attach_bar.png")));
    popup->actionShowSecret(); // no delegate: nothing
    EXPECT_FALSE(m_window->rootViewController()->presentedViewController());
    popup->setDelegate(m_root);
    // The button's touch-up-inside runs the same action as actionShowSecret, now with the root as
    // delegate.
    popup->button()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);
    auto presented = m_root->presentedViewController();
    // The browser may be presented by the root or by the navigation controller that holds it, so
    // both are checked.
    if (!presented) presented = m_window->rootViewController()->presentedViewController();
    // The ad browser, with the built-in tips record.
    auto browser = std::dynamic_pointer_cast<AdWebViewController>(presented);
    ASSERT_TRUE(browser);
    // The browser shows the built-in tips ad with a non-empty link.
    EXPECT_EQ(browser->adDict()["id"].asString(), PXAdSystem::kTipsAdId);
    EXPECT_FALSE(browser->adDict()["linkurl"].asString().empty());
    EXPECT_TRUE(PXPopupView::sharedView()->contentView()); // the popup stays
}
