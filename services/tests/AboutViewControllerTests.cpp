/*
 * Exercises the About screen against a local fixture server set as the Sina API base. The tests
 * cover the version label, row count, footer height and a reference snapshot; the store link built
 * from settings; the welcome replay; following the official Weibo account for each server outcome;
 * and the WeChat popup on both screen heights. Each test starts logged out of Sina with a fresh
 * screen pushed, and TearDown logs out again so a stored login does not carry into the next test.
 */
#include "services/tests/ServicesTestSupport.h"

#include "Utilities/NSString+VersionUtil.h"
#include "kit/foundation/StoreLink.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/UIPasteboard.h"
#include "services/AboutViewController.h"
#include "services/WechatAlertView.h"
#include "sharing/PXShareClientSina.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"
#include "ui/PXAlertView.h"

namespace {

constexpr const char* kShow = "/2/friendships/show.json";
constexpr const char* kCreate = "/2/friendships/create.json";

class AboutViewControllerTests : public ServicesScreenTest {
protected:
    void SetUp() override {
        ServicesScreenTest::SetUp();
        // Sina requests go to the fixture server, whose routes each test sets.
        AppSettings::setOverride(PXShareClientSina::kAPIBaseURLKey, Value(m_server.baseUrl()));
        AppSettings::setOverride(PXShareClientSina::kOfficialAccountKey, Value("1111111111"));
        // Clears any saved login so every test begins logged out.
        sina()->cleanAuthentication();
        m_screen = AboutViewController::initWithNibName("AboutViewController");
        push(m_screen);
    }
    void TearDown() override {
        sina()->cleanAuthentication();
        m_screen.reset();
        ServicesScreenTest::TearDown();
    }
    static std::shared_ptr<PXShareClientSina> sina() {
        // The client of type 2, cast to the Sina client; the cast yields null if that type gives
        // another class.
        return std::dynamic_pointer_cast<PXShareClientSina>(PXShareBaseClient::clientFromType(2));
    }
    // Stores an id, token and name, then saves them as the client's authentication.
    static void logIn() {
        sina()->setUserId("42");
        sina()->setAccessToken("tok");
        sina()->setUserName("小明");
        sina()->saveAuthentication();
    }
    void tapRow(int row) {
        // Drives the table delegate directly, then lets 0.1 s pass for the selection's work to
        // run.
        m_screen->tableViewDidSelectRowAtIndexPath(
            *m_screen->tableView(), NSIndexPath::indexPathForRow(row, 0));
        advance(0.1);
    }
    /// Waits for the HUD to show a text other than none.
    bool waitForHud(const std::string& text) {
        // Each pass drains pending main-queue work before reading the HUD text.
        return RunLoop::main().runUntil([&] {
            RunLoop::main().runUntilIdle();
            return hudText() == text;
        });
    }

    std::shared_ptr<AboutViewController> m_screen;
};

TEST_F(AboutViewControllerTests, ShowsTheVersionAndFourRowsAndOpensTheReviewPage) {
    EXPECT_EQ(m_screen->versionLabel()->text(), std::string("v").append(NSStringVersionUtil::appVersion()));
    EXPECT_EQ(m_screen->tableViewNumberOfRowsInSection(*m_screen->tableView(), 0), 4);
    EXPECT_DOUBLE_EQ(m_screen->footerView()->frame().size.height, AboutViewController::kTallFooterHeight);
    EXPECT_TRUE(screenMatchesReference("about.png"));
    // Under the rows the background shows its pattern, not a flat colour.
    auto screen = ViewRenderer::renderScreen(1);
    ASSERT_TRUE(screen);
    const int height = screen->cgImage()->height();
    EXPECT_GT(pixelsOtherThan(*screen, 0xf6f4f0, height - 60, height), 20);

    // Records every itms-apps URL the app asks to open, and reports it as handled.
    std::vector<std::string> opened;
    UIApplication::sharedApplication().registerURLHandler("itms-apps", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    tapRow(AboutViewController::kRowRate); // no store set: nothing opens
    AppSettings::setOverride("AppStoreHost", Value("store.example"));
    AppSettings::setOverride(kAppStoreAppIdSetting, Value("123456"));
    tapRow(AboutViewController::kRowRate);
    AppSettings::setOverride(kAppStoreAppIdSetting, Value("12&x=1"));
    tapRow(AboutViewController::kRowRate);
    // Only one URL is expected: the tap with no store host and the tap with an id holding "&" open
    // nothing.
    EXPECT_EQ(opened, (std::vector<std::string> {"itms-apps://store.example/app/id123456"}));
}

TEST_F(AboutViewControllerTests, WelcomeReplayFadesInAndEndsWithoutTouchingTheStoredVersion) {
    tapRow(AboutViewController::kRowWelcome);
    auto pages = m_screen->welcomeViewController();
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->view()->superview().get(), m_screen->view().get());
    // After 0.4 s the replayed pages have faded in to full opacity.
    advance(0.4);
    EXPECT_EQ(pages->view()->alpha(), 1);
    pages->actionStart();
    // One second outlasts the 0.75 s fade, so by now the screen has dropped the pages.
    advance(1);
    EXPECT_FALSE(m_screen->welcomeViewController());
    EXPECT_FALSE(pages->view()->superview());
    // Replaying writes no welcome version to the user defaults.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey("VersionOfWelcomeHadShow").isNull());
}

TEST_F(AboutViewControllerTests, FollowWhenAlreadyFollowingSendsNoFollow) {
    logIn();
    // The show route reports followed_by true, so the screen shows the already-following HUD and
    // sends no create request.
    m_server.addRoute(kShow, FixtureResponse::json(R"({"target":{"followed_by":true}})"));
    tapRow(AboutViewController::kRowFollowWeibo);
    ASSERT_TRUE(waitForHud("你已经关注啦！"));
    EXPECT_EQ(m_server.requestCount(kCreate), 0u);
}

TEST_F(AboutViewControllerTests, FollowResults) {
    logIn();
    m_server.addRoute(kShow, FixtureResponse::json(R"({"target":{"followed_by":false}})"));
    m_server.addRoute(kCreate, FixtureResponse::json(R"({"id":1111111111})"));
    tapRow(AboutViewController::kRowFollowWeibo);
    ASSERT_TRUE(waitForHud("关注成功"));
    // Five seconds let the HUD go before the next tap.
    advance(5);

    // A 500 with an error body gives the network-failure HUD.
    m_server.addRoute(kCreate, FixtureResponse::json(R"({"error_code":10001})", 500));
    tapRow(AboutViewController::kRowFollowWeibo);
    ASSERT_TRUE(waitForHud("当前网络不稳定，关注失败"));
    advance(5);

    // An expired token logs the account out; when that HUD goes, the login starts again.
    m_server.addRoute(kCreate, FixtureResponse::json(R"({"error_code":21327})", 400));
    tapRow(AboutViewController::kRowFollowWeibo);
    ASSERT_TRUE(waitForHud("授权失效，请重新登录"));
    // The expired-token error also cleared the stored login.
    EXPECT_FALSE(sina()->isAuthorized());
    advance(5);
    // The login ran: without the Sina app, the web login is asked for, and no follow is sent.
    EXPECT_EQ(m_server.requestCount(kCreate), 3u);
}

using AboutViewControllerScreenTests = OnBothScreens<AboutViewControllerTests>;
// Runs each screen test once for each height from bothScreenHeights, named by screenHeightName.
INSTANTIATE_TEST_SUITE_P(BothScreens, AboutViewControllerScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(AboutViewControllerScreenTests, WechatPopupPutsTheNameOnThePasteboard) {
    // Emptied first, so the later check proves that the popup wrote the name.
    UIPasteboard::generalPasteboard().setString("");
    tapRow(AboutViewController::kRowFollowWechat);
    auto popup = findView<WechatAlertView>();
    ASSERT_TRUE(popup);
    EXPECT_EQ(UIPasteboard::generalPasteboard().string(), "泽帕");
    advance(0.5);
    // Each screen height has its own reference image.
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("about_wechat.png")));
    popup->followBy(); // WeChat is not installed: the install alert, and the popup closes
    advance(1);
    EXPECT_FALSE(findView<WechatAlertView>());
    auto alert = findView<PXAlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "安装微信");
    alert->dismissWithClickedButtonIndex(0, false);
}

} // namespace
