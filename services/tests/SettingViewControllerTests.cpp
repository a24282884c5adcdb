/*
 * Tests the settings screen on the screen fixture: sections and headers drawn from the bundle's
 * settings list, the Weibo account row's login and logout, the offline check, the update-check
 * HUD, the auto-save switch against album permission, and rows that open other screens. Each test
 * pushes a fresh screen after clearing the Weibo authentication and resetting the push-and-update
 * singleton. Teardown closes any app alert and removes the injected authorization source and tips
 * factory before the base fixture closes the HUD and popup. tapRow drives the table's selection
 * method directly by row type, then advances the manual clock so delayed work runs.
 */
#include "Utilities/LocalizedStrings.h"
#include "Utilities/SettingManager.h"
#include "kit/render/Snapshot.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SinaWeibo.h"
#include "services/AboutViewController.h"
#include "services/AccountCell.h"
#include "services/FeedbackViewController.h"
#include "services/PXAuthoriedAccessAlbum.h"
#include "services/PXPushAndUpdateController.h"
#include "services/SettingViewController.h"
#include "services/SwitchCell.h"
#include "services/tests/ServicesTestSupport.h"
#include "sharing/PXShareClientSina.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"
#include "ui/ZEPAAlertView.h"

namespace {

class SettingViewControllerTests : public ServicesScreenTest {
protected:
    void SetUp() override {
        ServicesScreenTest::SetUp();
        PXPushAndUpdateController::resetForTesting();
        sina()->cleanAuthentication();
        m_screen = SettingViewController::initWithNibName("SettingViewController");
        push(m_screen);
    }
    void TearDown() override {
        if (auto alert = findView<PXAlertView>()) alert->dismissWithClickedButtonIndex(0, false);
        sina()->cleanAuthentication();
        PXAuthoriedAccessAlbum::setAuthorizationSource({});
        SettingViewController::setTipsPageFactory({});
        m_screen.reset();
        PXPushAndUpdateController::resetForTesting();
        ServicesScreenTest::TearDown();
    }
    // The registered client for that type, cast to the Sina class. It is null if the cast fails.
    static std::shared_ptr<PXShareClientSina> sina() {
        return std::dynamic_pointer_cast<PXShareClientSina>(PXShareBaseClient::clientFromType(2));
    }
    void tapRow(int type) {
        auto path = m_screen->indexPathOfType(type);
        // An ASSERT in a helper returns only from the helper, so the calling test goes on after
        // the failure is recorded.
        ASSERT_TRUE(path) << type;
        m_screen->tableViewDidSelectRowAtIndexPath(*m_screen->tableView(), *path);
        advance(0.5);
    }
    template <typename Cell> std::shared_ptr<Cell> cellOfType(int type) {
        auto path = m_screen->indexPathOfType(type);
        // Null when the screen has no row of that type or the cell is not of the requested class.
        return path ? std::dynamic_pointer_cast<Cell>(m_screen->tableView()->cellForRowAtIndexPath(*path))
                    : nullptr;
    }
    /// Touches a button of the app alert on screen by its title.
    void touchAlertButton(const std::string& title) {
        auto alert = findView<PXAlertView>();
        ASSERT_TRUE(alert);
        for (size_t i = 0; i < alert->buttons().size(); ++i)
            if (alert->buttons()[i]->titleForState(UIControlStateNormal) == title) {
                // Calls the alert's button action as a tap would, then advances a second so the
                // alert's close and callback run.
                alert->actionButton(alert->buttons()[i].get());
                advance(1);
                return;
            }
        // Reached only when no title matched. It fails the test and returns from the helper.
        FAIL() << "no button " << title;
    }

    std::shared_ptr<SettingViewController> m_screen;
};

TEST_F(SettingViewControllerTests, RowsComeFromTheBundleListWithHeadersAndAccountStates) {
    // Three sections with headers of 48 and 36 points. Section 0's single header subview sits at y
    // 22 and section 2's at y 10.
    ASSERT_EQ(m_screen->numberOfSectionsInTableView(*m_screen->tableView()), 3);
    EXPECT_DOUBLE_EQ(m_screen->tableViewHeightForHeaderInSection(*m_screen->tableView(), 0), 48);
    EXPECT_DOUBLE_EQ(m_screen->tableViewHeightForHeaderInSection(*m_screen->tableView(), 1), 36);
    auto header = m_screen->tableViewViewForHeaderInSection(*m_screen->tableView(), 0);
    ASSERT_EQ(header->subviews().size(), 1u);
    EXPECT_DOUBLE_EQ(header->subviews()[0]->frame().origin.y, 22);
    EXPECT_DOUBLE_EQ(
        m_screen->tableViewViewForHeaderInSection(*m_screen->tableView(), 2)->subviews()[0]->frame().origin.y,
        10);

    auto weibo = cellOfType<AccountCell>(SettingViewController::kRowSinaWeibo);
    ASSERT_TRUE(weibo);
    EXPECT_EQ(weibo->detailLabel()->text(), "未登录");
    ASSERT_TRUE(RunLoop::main().runUntil([] { return true; }));
    EXPECT_TRUE(screenMatchesReference("settings.png"));
}

using SettingViewControllerScreenTests = OnBothScreens<SettingViewControllerTests>;
// Runs each TEST_P below once for each screen height given by bothScreenHeights.
INSTANTIATE_TEST_SUITE_P(
    BothScreens, SettingViewControllerScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(SettingViewControllerScreenTests, LogoutAsksFirstAndALoginMadeElsewhereShowsOnAppearing) {
    auto client = sina();
    client->setUserId("42");
    client->setAccessToken("tok");
    client->setUserName("小明");
    client->saveAuthentication();
    // The login was saved outside the screen, so only the appearing pass can bring the name into
    // the row.
    m_screen->viewWillAppear(false); // coming back to the screen
    auto weibo = cellOfType<AccountCell>(SettingViewController::kRowSinaWeibo);
    ASSERT_TRUE(weibo);
    EXPECT_EQ(weibo->detailLabel()->text(), "小明");
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("settings_logged_in.png")));

    tapRow(SettingViewController::kRowSinaWeibo);
    auto alert = findView<PXAlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "已登录新浪微博，是否注销？");
    // Refusing keeps the account logged in. The second tap below accepts, logs out, and returns
    // the row to the logged-out label.
    touchAlertButton("否");
    EXPECT_TRUE(client->isAuthorized());

    tapRow(SettingViewController::kRowSinaWeibo);
    touchAlertButton("是");
    EXPECT_FALSE(client->isAuthorized());
    weibo = cellOfType<AccountCell>(SettingViewController::kRowSinaWeibo);
    EXPECT_EQ(weibo->detailLabel()->text(), "未登录");
}

TEST_F(SettingViewControllerTests, SingleSignOnLoginShowsReadingThenReadSuccessAndTheName) {
    // These overrides send the Weibo API calls to the fixture server.
    AppSettings::setOverride(PXShareClientSina::kAPIBaseURLKey, Value(m_server.baseUrl()));
    AppSettings::setOverride(PXShareClientSina::kAppKeyKey, Value("1234567890"));
    AppSettings::setOverride(PXShareClientSina::kRedirectURIKey, Value("http://cb.example/"));
    // The name waits for the test: on a busy machine it could come before the reading text is seen.
    auto gate = std::make_shared<FixtureGate>();
    FixtureResponse name = FixtureResponse::json(R"({"screen_name":"小红"})");
    name.gate = gate;
    m_server.addRoute("/2/users/show.json", name);
    std::string asked;
    // Catches the URL the screen tries to open in the Weibo app. Returning true reports it as
    // handled, so the login waits for the callback below.
    UIApplication::sharedApplication().registerURLHandler(SinaWeibo::kAppScheme, [&](const std::string& url) {
        asked = url;
        return true;
    });
    tapRow(SettingViewController::kRowSinaWeibo);
    auto request = SDKIncomingURL::parse(asked);
    ASSERT_TRUE(request);
    EXPECT_EQ(hudText(), "<none>");
    ASSERT_TRUE(SinaWeibo::sharedInstance().handleOpenURL(
        "sinaweibosso.zepa://login?uid=7&access_token=tok&expires_in=3600&state=" + request->field("state")));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(hudText(), LocalizedStrings::text("GUI_TEXT_SHARE_LOGIN_READING"));
    gate->open();
    // Running the queue inside the predicate lets HUD updates posted after the name arrives be
    // applied before each check.
    ASSERT_TRUE(RunLoop::main().runUntil([] {
        RunLoop::main().runUntilIdle();
        return hudText() == LocalizedStrings::text("GUI_TEXT_SHARE_LOGIN_READSUCCESS");
    }));
    auto weibo = cellOfType<AccountCell>(SettingViewController::kRowSinaWeibo);
    ASSERT_TRUE(weibo);
    EXPECT_EQ(weibo->detailLabel()->text(), "小红");
    // Removed because the handler captures the local asked string.
    UIApplication::sharedApplication().unregisterURLHandler(SinaWeibo::kAppScheme);
}

TEST_F(SettingViewControllerTests, OfflineRowsStopAtTheOfflineCheck) {
    // A server that would answer, so that only the offline check can keep the request back.
    NSUserDefaults::standardUserDefaults()->setObject(
        Value(m_server.baseUrl()), PXPushAndUpdateRequest::kServerBaseUrlKey);
    m_server.addRoute("/push/rediv.json", FixtureResponse::json("{}"));
    m_online = false;
    // With the network reported offline, neither row shows a HUD or sends a request, even after
    // another second passes.
    tapRow(SettingViewController::kRowQQ);
    tapRow(SettingViewController::kRowUpdateCheck);
    EXPECT_EQ(hudText(), "<none>");
    advance(1);
    EXPECT_EQ(m_server.requestCount("/push/rediv.json"), 0u);
    EXPECT_EQ(clickCounts()["2220403"], 1); // counted before the check

    m_online = true;
    tapRow(SettingViewController::kRowUpdateCheck);
    // Once online, the same tap reaches the server exactly once.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return m_server.requestCount("/push/rediv.json") == 1; }));
}

TEST_F(SettingViewControllerTests, UpdateCheckShowsItsHudUntilTheCheckEnds) {
    NSUserDefaults::standardUserDefaults()->setObject(
        Value(m_server.baseUrl()), PXPushAndUpdateRequest::kServerBaseUrlKey);
    // The gate holds the answer back, so the update HUD can be seen while the check is in
    // progress.
    auto gate = std::make_shared<FixtureGate>();
    FixtureResponse answer = FixtureResponse::json("{}");
    answer.gate = gate;
    m_server.addRoute("/push/rediv.json", answer);
    tapRow(SettingViewController::kRowUpdateCheck);
    EXPECT_EQ(hudText(), LocalizedStrings::text("GUI_TEXT_SETTING_UPDATE"));
    gate->open();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [] { return PXPushAndUpdateController::shareController().alertOnScreen() != nullptr; }));
    // After the alert appears, a second more lets the HUD close. The empty answer produces the
    // no-new-version alert.
    advance(1);
    EXPECT_EQ(hudText(), "<none>");
    EXPECT_EQ(PXPushAndUpdateController::shareController().alertOnScreen()->title(), "暂无新版");
}

TEST_F(SettingViewControllerTests, AutoSaveSwitchFollowsTheAlbumPermission) {
    auto settings = SettingManager::sharedManager();
    settings->setAutoSaveCameraPhoto(true);
    // With album access restricted, the switch is shown off on appearing while the stored
    // preference stays on.
    PXAuthoriedAccessAlbum::setAuthorizationSource([] { return PhotoAlbumAuthorization::Restricted; });
    m_screen->viewWillAppear(false);
    auto row = cellOfType<SwitchCell>(SettingViewController::kRowAutoSave);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->theSwitch()->isOn()); // shown off; the preference stays
    EXPECT_TRUE(settings->autoSaveCameraPhoto());

    settings->setAutoSaveCameraPhoto(false);
    PXAuthoriedAccessAlbum::setAuthorizationSource([] { return PhotoAlbumAuthorization::Denied; });
    // The user turns the switch on while access is denied. The preference is never set, an alert
    // explains, the switch goes back off once it is answered, and no click is counted.
    row->theSwitch()->setOn(true);
    m_screen->actionAutoSaveCameraPhoto(*row->theSwitch());
    EXPECT_FALSE(settings->autoSaveCameraPhoto()); // never YES, even before the alert is answered
    auto alert = findView<PXAlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "请在“系统设置--隐私--照片”中开启泽帕的相册权限");
    touchAlertButton("确定");
    EXPECT_FALSE(row->theSwitch()->isOn());
    EXPECT_EQ(clickCounts().count("2220401"), 0u);

    // With the injected source removed, the preference follows the switch both ways, and turning
    // it on and off each counts one click under its own key.
    PXAuthoriedAccessAlbum::setAuthorizationSource({});
    row->theSwitch()->setOn(true);
    m_screen->actionAutoSaveCameraPhoto(*row->theSwitch());
    EXPECT_TRUE(settings->autoSaveCameraPhoto());
    row->theSwitch()->setOn(false);
    m_screen->actionAutoSaveCameraPhoto(*row->theSwitch());
    EXPECT_FALSE(settings->autoSaveCameraPhoto());
    EXPECT_EQ(clickCounts()["2220401"], 1);
    EXPECT_EQ(clickCounts()["2220402"], 1);
}

TEST_F(SettingViewControllerTests, OtherRowsOpenTheirScreens) {
    tapRow(SettingViewController::kRowFeedback);
    EXPECT_TRUE(std::dynamic_pointer_cast<FeedbackViewController>(m_navigation->topViewController()));
    m_navigation->popViewControllerAnimated(false);
    advance(0.5);

    tapRow(SettingViewController::kRowAbout);
    EXPECT_TRUE(std::dynamic_pointer_cast<AboutViewController>(m_navigation->topViewController()));
    m_navigation->popViewControllerAnimated(false);
    advance(0.5);

    // The tips page comes from the injected factory and is presented rather than pushed.
    SettingViewController::setTipsPageFactory([] { return std::make_shared<UIViewController>("Tips"); });
    tapRow(SettingViewController::kRowTips);
    EXPECT_TRUE(m_navigation->presentedViewController());
    // The click map holds only the tips entry, so opening the feedback and about screens records
    // no click.
    EXPECT_EQ(clickCounts(), (std::map<std::string, int64_t> {{"2220404", 1}}));
}

} // namespace
