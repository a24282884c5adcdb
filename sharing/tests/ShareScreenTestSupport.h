#pragma once

// A manual clock, a fresh sandbox home over the built bundle, a clean application with a key
// window, the fixture server with the social networks on it and the account settings that point
// every client at them.

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/render/Snapshot.h"
#include "kit/sdk/AppSettings.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIKeyboard.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "sharing/PXShareClientSina.h"
#include "sharing/PXShareToTencentClient.h"
#include "sharing/tests/SocialNetworkSettings.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

class ShareScreenTest : public ::testing::Test {
protected:
    static constexpr const char* kSinaRedirect = "http://127.0.0.1:9/sina/back";
    static constexpr const char* kQQRedirect = "http://127.0.0.1:9/qq/back";

    void SetUp() override {
        RunLoop::main().runUntilIdle();
        std::filesystem::create_directories(m_home.path() / "Documents");
        Sandbox::setHome(m_home.path());
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
        AppSettings::reload();
        UIApplication::sharedApplication().resetForTesting();
        UIKeyboard::shared().resetForTesting();
        UIScreen::setMainScreenHeight(568);
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
        ASSERT_TRUE(m_server.start());
        pointAccountClientsAt(m_networks);
        AppSettings::setOverride(PXShareClientSina::kRedirectURIKey, Value(kSinaRedirect));
        AppSettings::setOverride(PXShareToTencentClient::kWebRedirectKey, Value(kQQRedirect));
    }
    void TearDown() override {
        advance(5);
        ProgressHUD::dismiss();
        advance(1);
        if (auto sina = PXShareClientSina::clientFromType(kShareClientTypeSina)) {
            sina->cancelShareRequest();
            sina->cleanAuthentication();
        }
        m_networks.releaseHeld();
        m_server.stop();
        UIApplication::sharedApplication().resetForTesting();
        UIKeyboard::shared().resetForTesting();
        RunLoop::main().runUntilIdle();
        AppSettings::reload();
        NSUserDefaults::resetStandardUserDefaults();
    }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    /// Runs the main queue until the condition holds (network answers arrive on their own time).
    bool waitFor(const std::function<bool()>& condition) {
        return RunLoop::main().runUntil([&] {
            m_clock->advance(0.05);
            return condition();
        });
    }
    void tap(const UIView& view) { UIApplication::sharedApplication().tapView(view); }
    void snapshot(UIView& view, const std::string& name) {
        auto written = Snapshot::writePNG(view, snapshotDir() / name);
        EXPECT_TRUE(written) << name;
    }

    ScopedManualClock m_clock;
    TempDir m_home;
    FixtureServer m_server;
    SocialNetworkFixture m_networks {m_server};
    std::shared_ptr<UIWindow> m_window;
};
