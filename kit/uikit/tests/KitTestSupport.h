#pragma once

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIView.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWindow.h"
#include "tests/support/QuietMainQueue.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

/// A view that writes down the touch phases it receives.
class TouchLogView : public UIView {
public:
    using UIView::UIView;
    void touchesBegan(const UITouchSet&, UIEvent*) override { log.push_back("began"); }
    void touchesEnded(const UITouchSet&, UIEvent*) override { log.push_back("ended"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { log.push_back("cancelled"); }
    std::vector<std::string> log;
};

/// A manual clock and a clean application for each test; advance() moves the clock and runs
/// what fell due on the main queue. A test fails when it leaves work for the main queue behind.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(568);
        UIView::setAnimationsEnabled(true);
    }
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        expectNothingLeftBehind();
    }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    void idle() { RunLoop::main().runUntilIdle(); }
    std::shared_ptr<UIWindow> makeKeyWindow() {
        auto window = UIWindow::create(UIScreen::mainScreen().bounds());
        window->makeKeyAndVisible();
        return window;
    }

    ScopedManualClock m_clock;
};

/// A screen that writes its lifecycle calls into a shared log as "name.call".
class RecordingController : public UIViewController {
public:
    RecordingController(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : m_name(std::move(name))
        , m_log(std::move(log)) { }

    void viewDidLoad() override { m_log->push_back(m_name + ".load"); }
    void viewWillAppear(bool) override { m_log->push_back(m_name + ".willAppear"); }
    void viewDidAppear(bool) override { m_log->push_back(m_name + ".didAppear"); }
    void viewWillDisappear(bool) override { m_log->push_back(m_name + ".willDisappear"); }
    void viewDidDisappear(bool) override { m_log->push_back(m_name + ".didDisappear"); }
    void viewDidUnload() override { m_log->push_back(m_name + ".unload"); }

private:
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_log;
};
