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
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIButton.h"
#include "tests/support/SnapshotReference.h"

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
        UIScreen::setMainScreenHeight(screenHeight());
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
        ASSERT_TRUE(m_server.start());
        pointAccountClientsAt(m_networks);
        AppSettings::setOverride(PXShareClientSina::kRedirectURIKey, Value(kSinaRedirect));
        AppSettings::setOverride(PXShareToTencentClient::kWebRedirectKey, Value(kQQRedirect));
    }
    void TearDown() override {
        runOutMainQueue(*m_clock); // what the screens started ends in this test
        ProgressHUD::dismiss();
        runOutMainQueue(*m_clock);
        if (auto sina = PXShareClientSina::clientFromType(kShareClientTypeSina)) {
            sina->cancelShareRequest();
            sina->cleanAuthentication();
        }
        m_networks.releaseHeld();
        m_server.stop();
        // A text box left editing would blink its caret for good.
        if (auto editing = UIApplication::sharedApplication().firstResponder())
            editing->resignFirstResponder();
        UIApplication::sharedApplication().resetForTesting();
        UIKeyboard::shared().resetForTesting();
        settleWorkers();
        AppSettings::reload();
        NSUserDefaults::resetStandardUserDefaults();
        UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
        expectNothingLeftBehind();
    }
    /// The screen the test runs on.
    virtual double screenHeight() const { return UIScreen::kTallHeight; }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    /// Runs the main queue until the condition holds (network answers arrive on their own time).
    bool waitFor(const std::function<bool()>& condition) { return runClockUntil(*m_clock, condition); }
    void tap(const UIView& view) { UIApplication::sharedApplication().tapView(view); }
    /// The title's colour against the bar drawn behind it, down the title's left end (where a
    /// centred title leaves the bar bare): at least 4.5 : 1 everywhere.
    static void expectReadableOnItsBar(const UIButton& title) {
        auto screen = ViewRenderer::renderScreen(1);
        ASSERT_TRUE(screen);
        auto colour = title.titleColorForState(UIControlStateNormal);
        ASSERT_TRUE(colour);
        const uint32_t ink = (uint32_t(std::lround(colour->red() * 255)) << 16)
            | (uint32_t(std::lround(colour->green() * 255)) << 8)
            | uint32_t(std::lround(colour->blue() * 255));
        const CGRect frame = title.convertRectToView(title.bounds(), nullptr);
        for (int y = int(frame.origin.y) + 1; y < int(CGRectGetMaxY(frame)) - 1; ++y) {
            const uint32_t bar = screen->cgImage()->pixelAt(int(frame.origin.x) + 1, y) & 0xffffff;
            EXPECT_GE(contrastRatio(ink, bar), 4.5)
                << std::hex << ink << " on " << bar << " at " << std::dec << y;
        }
    }
    void snapshot(UIView& view, const std::string& name) { EXPECT_TRUE(viewMatchesReference(view, name)); }

    ScopedManualClock m_clock;
    TempDir m_home;
    FixtureServer m_server;
    SocialNetworkFixture m_networks {m_server};
    std::shared_ptr<UIWindow> m_window;
};
