#pragma once

// A fresh sandbox and bundle per services test, app version 1.5, a fixed phone model and
// system version, the manual clock, the fixture server set as the push and feedback server, and
// helpers to read click counts and the alerts on screen.

#include "Utilities/ClickCount.h"
#include "content/ContentServer.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/SystemInfo.h"
#include "kit/sdk/AppSettings.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIKeyboard.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "services/DeviceVersion.h"
#include "services/NetworkCheck.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/SandboxTest.h"
#include "tests/support/TempDir.h"
#include "ui/PXPopupView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

class ServicesTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        UIApplication::sharedApplication().resetForTesting();
        // A keyboard an earlier screen left up would not show again for this one.
        UIKeyboard::shared().resetForTesting();
        ASSERT_TRUE(PropertyList::writeFile(
            bundle() / "Info.plist", Value(Value::Dict {{"CFBundleVersion", Value("1.5")}})));
        NSBundle::setMainBundlePath(bundle());
        AppSettings::reload();
        SystemInfo::setValueForName("hw.machine", "iPhone5,2");
        SystemInfo::setValueForName(DeviceVersion::kSystemVersionName, "7.0");
        ASSERT_TRUE(m_server.start());
    }
    void TearDown() override {
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        SystemInfo::setValueForName("hw.machine", "");
        SystemInfo::setValueForName(DeviceVersion::kSystemVersionName, "");
        UIApplication::sharedApplication().resetForTesting();
        AppSettings::reload();
        SandboxTest::TearDown();
    }

    static std::map<std::string, int64_t> clickCounts() {
        std::map<std::string, int64_t> counts;
        auto stored = PropertyList::readFile(ClickCount::countDataPath());
        if (stored && stored->isDict())
            for (const auto& [key, value] : stored->asDict())
                counts[key] = value.toInteger();
        return counts;
    }

    /// The first view of the type in the visible windows, depth first.
    template <typename T> static std::shared_ptr<T> findView() {
        std::function<std::shared_ptr<T>(const std::shared_ptr<UIView>&)> search
            = [&](const std::shared_ptr<UIView>& view) -> std::shared_ptr<T> {
            if (auto found = std::dynamic_pointer_cast<T>(view)) return found;
            for (const auto& sub : view->subviews())
                if (auto found = search(sub)) return found;
            return nullptr;
        };
        for (const auto& window : UIApplication::sharedApplication().visibleWindows())
            if (auto found = search(window)) return found;
        return nullptr;
    }

    /// Records the names of the notifications posted while it lives.
    struct Posted {
        explicit Posted(std::initializer_list<const char*> names) {
            for (const char* name : names)
                ids.push_back(NSNotificationCenter::defaultCenter().addObserverForName(
                    name, nullptr, [this](const NSNotification& n) { seen.push_back(n.name); }));
        }
        ~Posted() {
            for (auto id : ids)
                NSNotificationCenter::defaultCenter().removeObserver(id);
        }
        std::vector<std::string> seen;
        std::vector<NSNotificationCenter::ObserverId> ids;
    };

    /// Moves the clock in small steps, so that delays scheduled by earlier steps fall due too.
    void advance(double seconds) {
        const double step = 0.05;
        for (double done = 0; done + 1e-9 < seconds; done += step) {
            m_clock->advance(std::min(step, seconds - done));
            RunLoop::main().runUntilIdle();
        }
    }

    ScopedManualClock m_clock;
    FixtureServer m_server;
};

/// A screen test: the built bundle (art, the settings list), a window whose navigation
/// controller holds a plain root screen, the network as the test says, and the HUD and popup
/// closed afterwards.
class ServicesScreenTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        NSBundle::setMainBundlePath(testBundleDir());
        UIView::setAnimationsEnabled(true);
        NetworkCheck::setCheck([this](bool) { return m_online; });
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_navigation = UINavigationController::create(std::make_shared<UIViewController>("Root"));
        m_navigation->setNavigationBarHidden(true);
        m_window->setRootViewController(m_navigation);
        m_window->makeKeyAndVisible();
    }
    void TearDown() override {
        ProgressHUD::dismiss();
        PXPopupView::dismiss();
        runOutMainQueue(*m_clock); // what the screens started ends in this test
        NetworkCheck::setCheck({});
        m_navigation.reset();
        m_window.reset();
        ServicesTest::TearDown();
    }
    void push(const std::shared_ptr<UIViewController>& screen) {
        m_navigation->pushViewController(screen, false);
        m_window->layoutIfNeeded();
        advance(0.5);
    }
    static std::string hudText() {
        return ProgressHUD::isVisible() ? ProgressHUD::sharedView()->status() : std::string("<none>");
    }

    bool m_online {true};
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UINavigationController> m_navigation;
};
