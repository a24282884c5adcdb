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
#include "kit/media/SystemInfo.h"
#include "kit/sdk/AppSettings.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIWindow.h"
#include "services/DeviceVersion.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/SandboxTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

class ServicesTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        UIApplication::sharedApplication().resetForTesting();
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
        RunLoop::main().runUntilIdle();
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

    ScopedManualClock m_clock;
    FixtureServer m_server;
};
