#pragma once

#include "Utilities/ClickCount.h"
#include "app/AppDelegate.h"
#include "app/HomeBlockButton.h"
#include "app/HomeViewController.h"
#include "app/ZepaProgram.h"
#include "content/LoadingPageAdManager.h"
#include "content/PXAdSystem.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/media/SystemSoundPlayer.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/AppSwitch.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UIView.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWindow.h"
#include "services/FeedbackViewController.h"
#include "services/PXPushAndUpdateController.h"
#include "services/SettingViewController.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

/// A fresh sandbox, settings, application and manual clock for each test; a test fails when it
/// leaves work for the main queue behind.
class AppTestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::setHome(m_home.path());
        NSUserDefaults::resetStandardUserDefaults();
        resetSharedServices();
        AppSettings::reload();
        AppSettings::setOverride("WeChatAppId", Value("wx0123456789abcdef"));
        AppSettings::setOverride("TencentAppId", Value("100000000"));
        AppSettings::setOverride("TencentLoginScheme2", Value("tencentlogin2"));
        UIApplication::sharedApplication().resetForTesting();
        AppSwitch::setPlayer(nullptr);
        UIView::setAnimationsEnabled(true);
        HomeViewController::resetForTesting();
        HomeViewController::setNetworkCheck([this] { return m_online; });
        PXPushAndUpdateController::resetForTesting();
        m_pushServer.clearRequests();
        ASSERT_TRUE(m_pushServer.start());
        m_pushServer.addRoute("/push/rediv.json", FixtureResponse::json("{}"));
        AppSettings::setOverride(PXPushAndUpdateRequest::kServerBaseUrlKey, Value(m_pushServer.baseUrl()));
        SystemSoundPlayer::resetForTesting();
    }

    void TearDown() override {
        // Workers and fades that the screens of this test left behind end in its clock, not in
        // the next test's; a longer delay is the test's own to end, and the check names it.
        runOutMainQueue(*m_clock);
        m_pushServer.stop();
        PXPushAndUpdateController::resetForTesting();
        UIApplication::sharedApplication().resetForTesting();
        AppSwitch::setPlayer(nullptr);
        HomeViewController::setNetworkCheck({});
        resetProcessHooks();
        resetSharedServices();
        AppSettings::reload();
        // What the steps above ended (requests, the screens' timers) ends now, in this test.
        runOutMainQueue(*m_clock);
        expectNothingLeftBehind();
    }

    /// What the program's start or a test set for the whole process.
    static void resetProcessHooks() {
        DesktopOpener::setLauncherForTesting(nullptr);
        UIViewController::setViewDidLoadHook(nullptr);
        UINavigationController::setNavigationBarHook(nullptr);
        UIImage::setPrefersTallScreenVariants(false);
    }

    /// The shared services that keep what a home holds (ads, pictures): each test starts
    /// without the last one's, and its own end with it.
    static void resetSharedServices() {
        PXAdSystem::setSystem(nullptr);
        LoadingPageAdManager::resetSharedManager();
        WebImageDownloader::resetShared();
    }

    /// Marks the welcome pages as seen (or sets another stored version).
    void setWelcomeVersion(const char* version) {
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(std::string(version)), "VersionOfWelcomeHadShow");
        NSUserDefaults::standardUserDefaults()->synchronize();
    }

    /// The program's own start on this test's home (prepare, then launch), as run() makes it.
    void launchProgram(ZepaProgram::Options options = {}) {
        options.home = m_home.path();
        ZepaProgram::prepare(options);
        ZepaProgram::launch(options);
        RunLoop::main().runUntilIdle();
    }
    void launchProgram(double screenHeight) {
        ZepaProgram::Options options;
        options.screenHeight = screenHeight;
        launchProgram(std::move(options));
    }

    std::shared_ptr<AppDelegate> launch() {
        auto delegate = std::make_shared<AppDelegate>();
        UIApplication::sharedApplication().launch(delegate);
        UIApplication::sharedApplication().becomeActive();
        RunLoop::main().runUntilIdle();
        return delegate;
    }

    /// Moves the clock in small steps, so that delays scheduled by earlier steps fall due too.
    void advance(double seconds) {
        const double step = 0.05;
        for (double done = 0; done + 1e-9 < seconds; done += step) {
            m_clock->advance(std::min(step, seconds - done));
            RunLoop::main().runUntilIdle();
        }
    }

    static int64_t clickCount(const std::string& id) {
        auto counts = PropertyList::readFile(ClickCount::countDataPath());
        if (!counts) return 0;
        return (*counts)[id].toInteger();
    }

    /// What the progress HUD says, or "" when none shows.
    static std::string hudText() {
        return ProgressHUD::isVisible() ? ProgressHUD::sharedView()->statusLabel()->text() : "";
    }

    static std::shared_ptr<HomeViewController> home(const AppDelegate& delegate) {
        return std::dynamic_pointer_cast<HomeViewController>(
            delegate.navigationController()->viewControllers().front());
    }

    /// From `delegate`'s home: 设置, then 意见反馈, whose text view takes the keys; null when a
    /// step does not show what it should.
    std::shared_ptr<FeedbackViewController> openFeedback(const AppDelegate& delegate) {
        auto& app = UIApplication::sharedApplication();
        auto navigation = delegate.navigationController();
        app.tapView(*home(delegate)->settingButton());
        advance(1);
        auto settings = std::dynamic_pointer_cast<SettingViewController>(navigation->topViewController());
        auto row = settings ? settings->indexPathOfType(SettingViewController::kRowFeedback) : std::nullopt;
        auto cell = row ? settings->tableView()->cellForRowAtIndexPath(*row) : nullptr;
        if (!cell) return nullptr;
        app.tapView(*cell);
        advance(1);
        return std::dynamic_pointer_cast<FeedbackViewController>(navigation->topViewController());
    }

    /// The push-and-update checks the push server has answered; waits for those in flight.
    size_t pushChecks() {
        RunLoop::main().runUntil(
            [] { return !PXPushAndUpdateController::shareController().isNeedToCheck(); }, 1.0);
        RunLoop::main().runUntilIdle();
        return m_pushServer.requestCount("/push/rediv.json");
    }
    /// Keeps a push message for later, as a check that found the home screen covered does.
    static void keepPushMessage(int id) {
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(Value::Dict {{"id", Value(id)}, {"title", Value("消息")}}),
            PXPushAndUpdateController::kSavedPushKey);
    }

    TempDir m_home;
    FixtureServer m_pushServer;
    ScopedManualClock m_clock;
    bool m_online {false};
};
