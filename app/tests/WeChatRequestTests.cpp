// WeChat asking this app for a sticker on a desktop where WeChat may be missing, and WeChat's
// late answers: each road starts from the program's own launch on a home whose settings a person
// wrote, with later launches on the home handed to it.
#include "app/tests/SavedSticker.h"

#include "Utilities/PXAppState.h"
#include "app/HomeBlockButton.h"
#include "app/tests/AppTestFixture.h"
#include "app/tests/ProgramOnHome.h"
#include "app/tests/UnlockPopup.h"
#include "content/AdWebViewController.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/ShareTip.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerFrameSource.h"
#include "creation/UserStickerManager.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/helpers/PagedGridView.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/net/Reachability.h"
#include "kit/sdk/AnalyticsLog.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UILabel.h"
#include "services/SettingViewController.h"
#include "sharing/ShareUnlockManager.h"
#include "sharing/ShareUnlockPopupView.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/SnapshotReference.h"
#include "tests/support/VisibleViews.h"
#include "ui/PXPopupView.h"
#include "ui/TrickPopupView.h"
#include "ui/ZEPAAlertView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {

constexpr const char* kWeChatId = "wx0123456789abcdef";
constexpr const char* kMomentsUnlockId = "unlock_daily_timeline";
// Real seconds to wait for work on other threads (the share popup writes its GIF on a worker).
constexpr double kWorkerPatience = 60;

class WeChatRequestTests : public ProgramOnHomeTest {
protected:
    void SetUp() override {
        ProgramOnHomeTest::SetUp();
        DesktopOpener::setLauncherForTesting([this](const std::string& url) -> Result<void> {
            m_opened.push_back(url);
            return {};
        });
        DesktopOpener::setHandlerQueryForTesting([this](const std::string& scheme) {
            return scheme == WXApi::kAppScheme && m_desktopOpensWeChat;
        });
    }

    void TearDown() override {
        endProgram();
        DesktopOpener::setHandlerQueryForTesting(nullptr);
        ShareUnlockManager::reload();
        ProgramOnHomeTest::TearDown();
    }

    /// Writes the person's settings and starts the program on the home, handed `urls` as a first
    /// launch by another app would be; later launches reach it.
    void start(bool weChatInstalled, std::vector<std::string> urls = {}) {
        Value settings = Value::dict();
        settings["WeChatAppId"] = Value(kWeChatId);
        settings[WXApi::kInstalledSetting] = Value(weChatInstalled);
        // No content server: a Moments unlock shares the built-in page.
        settings[ShareUnlockPopupView::kFallbackPageSetting] = Value(m_pushServer.url("unlock.html"));
        ASSERT_TRUE(PropertyList::writeFile(AppSettings::userSettingsPath(), settings));
        ZepaProgram::Options options;
        options.urls = std::move(urls);
        ASSERT_NO_FATAL_FAILURE(startOnHome(std::move(options)));
    }

    /// Starts the program again on the same home with `url`, as WeChat would.
    void secondLaunch(const std::string& url) { ProgramOnHomeTest::secondLaunch({url}); }
    static std::string request() { return std::string(kWeChatId) + "://req/getmessage"; }

    /// The album WeChat's request shows at the window's root.
    std::shared_ptr<StickerAlbumController> requestAlbum() const {
        auto root = windowRoot();
        if (!root || root == m_delegate->navigationController()) return nullptr;
        return std::dynamic_pointer_cast<StickerAlbumController>(root->topViewController());
    }
    /// The request is over: the main screens are back at the root with `top` on top.
    void expectRequestEndedOn(const std::shared_ptr<UIViewController>& top) const {
        EXPECT_EQ(windowRoot(), m_delegate->navigationController());
        EXPECT_EQ(m_delegate->navigationController()->topViewController(), top);
        EXPECT_EQ(top->view()->window(), m_delegate->window().get());
        EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::Normal);
    }

    /// What a saved sticker sent from 相册 to a WeChat chat leaves behind.
    struct StickerShare {
        std::shared_ptr<StickerAlbumController> album;
        std::weak_ptr<ShareStickerPopupView> popup;
        std::string transaction;
    };
    /// Starts with one saved sticker, opens 相册 and its first sticker's popup, and sends it to a
    /// chat; WeChat has not answered yet.
    void shareASavedStickerToAChat(StickerShare& share) {
        setWelcomeVersion("1.2.0");
        ASSERT_NO_FATAL_FAILURE(start(true));
        ASSERT_NO_FATAL_FAILURE(saveSticker());
        share.album = openAlbum();
        ASSERT_TRUE(share.album);
        share.popup = openFirstAlbumSticker(*share.album);
        ASSERT_TRUE(share.popup.lock());
        share.transaction
            = shareToAWeChatChat(*share.popup.lock()->shareWeChatButton(), weChatOutbox, kWorkerPatience);
        ASSERT_FALSE(share.transaction.empty());
    }
    /// WeChat's answer to the share `transaction`.
    void weChatAnswers(const std::string& transaction) {
        ASSERT_NO_FATAL_FAILURE(secondLaunch(weChatShareAnswer(kWeChatId, transaction)));
    }

    static std::shared_ptr<ZEPAAlertView> shownAlert() { return firstVisibleView<ZEPAAlertView>(); }
    /// The WeChat messages in the outbox, in the order they went.
    static std::vector<Value> weChatOutbox() {
        std::vector<Value> messages;
        for (int n = 1;; ++n) {
            auto text = FileUtil::readTextFile(SDKOutbox::folder() / (std::to_string(n) + "-wechat.json"));
            if (!text) break;
            auto json = JSON::parse(*text);
            if (json) messages.push_back(*json);
        }
        return messages;
    }

    ScopedReachability m_reachable {ReachabilityStatus::ViaWiFi};
    std::vector<std::string> m_opened;
    bool m_desktopOpensWeChat {false};
};

} // namespace

TEST_F(WeChatRequestTests, AsTheFirstLaunchOnAnEmptyAlbumBackToWeChatLeavesTheRequestWithoutTheInstallAlert) {
    // No application opens weixin:// and the switch says WeChat is missing: its asking says
    // otherwise.
    ASSERT_NO_FATAL_FAILURE(start(false, {request()}));
    auto album = requestAlbum();
    ASSERT_TRUE(album);
    EXPECT_EQ(album->stickerGridView()->numberOfItems(), 0);
    ASSERT_FALSE(album->backWeChatButton()->isHidden());

    UIApplication::sharedApplication().tapView(*album->backWeChatButton());
    advance(1);
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(hudText(), "已切换到微信");
    expectRequestEndedOn(home(*m_delegate));
    EXPECT_FALSE(album->view()->window());
    // Back on the first launch's own screen: the welcome page, with the notice.
    EXPECT_TRUE(screenMatchesReference("wechat-request-back-on-first-launch.png"));
    // The desktop's answer comes and goes: no alert follows on the home screen.
    advance(DesktopOpener::kHandlerDeadline + 1);
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(WeChatRequestTests, BackToWeChatOpensItWhereTheDesktopCanAndComesBackOnTheScreensUnderTheRequest) {
    setWelcomeVersion("1.2.0");
    m_desktopOpensWeChat = true;
    ASSERT_NO_FATAL_FAILURE(start(true));
    UIApplication::sharedApplication().tapView(*home(*m_delegate)->settingButton());
    advance(1);
    auto settings = std::dynamic_pointer_cast<SettingViewController>(
        m_delegate->navigationController()->topViewController());
    ASSERT_TRUE(settings);

    ASSERT_NO_FATAL_FAILURE(secondLaunch(request()));
    auto album = requestAlbum();
    ASSERT_TRUE(album);
    UIApplication::sharedApplication().tapView(*album->backWeChatButton());
    advance(1);
    EXPECT_EQ(m_opened, std::vector<std::string> {"weixin://"});
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(hudText(), "已切换到微信");
    expectRequestEndedOn(settings);
}

TEST_F(WeChatRequestTests, SendingToAFriendAnswersTheRequestThoughTheInstalledSwitchIsOff) {
    setWelcomeVersion("1.2.0");
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_NO_FATAL_FAILURE(saveSticker());
    ASSERT_NO_FATAL_FAILURE(secondLaunch(request()));
    auto album = requestAlbum();
    ASSERT_TRUE(album);
    auto& app = UIApplication::sharedApplication();
    auto popup = openFirstAlbumSticker(*album);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->sendWeChatButton()->window());

    app.tapView(*popup->sendWeChatButton());
    ASSERT_TRUE(runClockUntil(
        *m_clock, [] { return !weChatOutbox().empty(); }, kWorkerPatience))
        << "nothing went to WeChat";
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(hudText(), "已发送到微信");
    expectRequestEndedOn(home(*m_delegate));
    const auto sent = weChatOutbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["exchange"].asString(), "answer");
    EXPECT_EQ(sent[0]["kind"].asString(), "emoticon");
}

// WeChat tells its requests apart by their transaction: the answer names the request it
// answers, the later one when WeChat asked again before an answer went.
TEST_F(WeChatRequestTests, TheAnswerNamesTheRequestItAnswers) {
    setWelcomeVersion("1.2.0");
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_NO_FATAL_FAILURE(saveSticker());
    ASSERT_NO_FATAL_FAILURE(secondLaunch(request() + "?transaction=first-ask"));
    ASSERT_NO_FATAL_FAILURE(secondLaunch(request() + "?transaction=second-ask"));
    auto album = requestAlbum();
    ASSERT_TRUE(album);
    auto popup = openFirstAlbumSticker(*album);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->sendWeChatButton()->window());

    UIApplication::sharedApplication().tapView(*popup->sendWeChatButton());
    ASSERT_TRUE(runClockUntil(
        *m_clock, [] { return !weChatOutbox().empty(); }, kWorkerPatience))
        << "nothing went to WeChat";
    RunLoop::main().runUntilIdle();
    const auto sent = weChatOutbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["exchange"].asString(), "answer");
    EXPECT_EQ(sent[0]["transaction"].asString(), "second-ask");
    expectRequestEndedOn(home(*m_delegate));
}

TEST_F(WeChatRequestTests, AMomentsUnlockWhoseAnswerComesAfterThePopupClosedUnlocksTheSticker) {
    setWelcomeVersion("1.2.0");
    ASSERT_NO_FATAL_FAILURE(start(true));
    auto& app = UIApplication::sharedApplication();
    auto screen = m_delegate->navigationController()->topViewController();
    std::weak_ptr<ShareUnlockPopupView> watched;
    std::string transaction;
    {
        auto popup = showUnlockPopup(screen, kMomentsUnlockId);
        watched = popup;
        advance(1);
        app.tapView(*popup->shareButton());
        ASSERT_TRUE(runClockUntil(
            *m_clock, [] { return !weChatOutbox().empty(); }, kWorkerPatience));
        transaction = weChatOutbox().back()["transaction"].asString();
        ASSERT_FALSE(transaction.empty());
        // Back from WeChat, the person closes the popup before WeChat answers.
        advance(3);
        EXPECT_FALSE(ProgressHUD::isVisible());
        app.tapView(*popup->closeButton());
        advance(1);
        EXPECT_FALSE(popup->window());
    }

    ASSERT_NO_FATAL_FAILURE(weChatAnswers(transaction));
    EXPECT_TRUE(ShareUnlockManager::sharedManager()->isUnlocked(kMomentsUnlockId));
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), ShareUnlockPopupView::kUnlockedTitle);
    EXPECT_TRUE(screenMatchesReference("moments-unlock-after-popup-closed.png"));
    // The popup stays closed, and is let go once its share is answered.
    EXPECT_FALSE(PXPopupView::sharedView()->contentView());
    alert->dismissWithClickedButtonIndex(0, false);
    advance(1);
    EXPECT_TRUE(watched.expired());
}

TEST_F(WeChatRequestTests, AnAnswerForAnEarlierShareThatComesDuringARequestBringsItsTipOnceTheRequestEnds) {
    StickerShare share;
    ASSERT_NO_FATAL_FAILURE(shareASavedStickerToAChat(share));
    auto& app = UIApplication::sharedApplication();
    advance(3);

    // WeChat asks for a sticker before it answers the share: the request closes the popup.
    ASSERT_NO_FATAL_FAILURE(secondLaunch(request()));
    auto requestAlbum = this->requestAlbum();
    ASSERT_TRUE(requestAlbum);
    EXPECT_FALSE(share.popup.lock());
    ASSERT_NO_FATAL_FAILURE(weChatAnswers(share.transaction));
    // The request is answered first.
    EXPECT_FALSE(firstVisibleView<TrickPopupView>());
    EXPECT_EQ(windowRoot()->topViewController(), requestAlbum);

    app.tapView(*requestAlbum->backWeChatButton());
    advance(1);
    expectRequestEndedOn(share.album);
    EXPECT_TRUE(firstVisibleView<TrickPopupView>());
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey(ShareTip::kShownKey).isNull());
}

TEST_F(WeChatRequestTests, AStickersChatShareAnsweredAfterItsPopupClosedBringsTheTipThatOpensTheTipsPage) {
    StickerShare share;
    ASSERT_NO_FATAL_FAILURE(shareASavedStickerToAChat(share));
    auto& app = UIApplication::sharedApplication();
    // Back from WeChat, the person closes the popup before WeChat answers.
    advance(3);
    ASSERT_NO_FATAL_FAILURE(closeSharePopup(share.popup));

    ASSERT_NO_FATAL_FAILURE(weChatAnswers(share.transaction));
    auto tip = firstVisibleView<TrickPopupView>();
    ASSERT_TRUE(tip);
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey(ShareTip::kShownKey).isNull());

    // 看看怎么做 opens the tips page over the album, the screen shown under the tip.
    ASSERT_EQ(tip->buttons().size(), 1u);
    app.tapView(*tip->buttons()[0]);
    advance(1);
    EXPECT_FALSE(firstVisibleView<TrickPopupView>());
    auto page = std::dynamic_pointer_cast<AdWebViewController>(
        m_delegate->navigationController()->presentedViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->view()->window(), m_delegate->window().get());
    EXPECT_EQ(m_delegate->navigationController()->topViewController(), share.album);
    page->dismissViewControllerAnimated(false);
    advance(1);
}

TEST_F(WeChatRequestTests, TwoAnsweredSharesOfOneMomentsUnlockUnlockOnceWithOneAlert) {
    setWelcomeVersion("1.2.0");
    ASSERT_NO_FATAL_FAILURE(start(true));
    auto& app = UIApplication::sharedApplication();
    auto screen = m_delegate->navigationController()->topViewController();
    auto popup = showUnlockPopup(screen, kMomentsUnlockId);
    advance(1);
    // The person shares twice before WeChat answers either.
    std::vector<std::string> transactions;
    for (size_t share = 1; share <= 2; ++share) {
        app.tapView(*popup->shareButton());
        ASSERT_TRUE(runClockUntil(
            *m_clock, [&] { return weChatOutbox().size() == share; }, kWorkerPatience));
        transactions.push_back(weChatOutbox().back()["transaction"].asString());
        advance(3);
    }
    ASSERT_NE(transactions[0], transactions[1]);

    for (const auto& transaction : transactions)
        ASSERT_NO_FATAL_FAILURE(weChatAnswers(transaction));
    EXPECT_TRUE(ShareUnlockManager::sharedManager()->isUnlocked(kMomentsUnlockId));
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), ShareUnlockPopupView::kUnlockedTitle);
    alert->dismissWithClickedButtonIndex(0, false);
    advance(1);
    EXPECT_FALSE(shownAlert()) << "a second alert for the same unlock";
    const auto log = FileUtil::readTextFile(AnalyticsLog::path()).valueOr("");
    size_t successes = 0;
    for (size_t at = log.find("unlock_ill_success"); at != std::string::npos;
         at = log.find("unlock_ill_success", at + 1))
        ++successes;
    EXPECT_EQ(successes, 1u);
}
