#pragma once

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIView.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWindow.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"
#include "ui/Palette.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

/// A manual clock, a clean application and a key window of normal level for each test; a test
/// fails when it leaves work for the main queue behind.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(screenHeight());
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->setBackgroundColor(Palette::cloud());
        m_window->makeKeyAndVisible();
    }
    void TearDown() override {
        runOutMainQueue(*m_clock); // what the screens started ends in this test
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
        expectNothingLeftBehind();
    }
    /// The screen the test runs on.
    virtual double screenHeight() const { return UIScreen::kTallHeight; }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    void idle() { RunLoop::main().runUntilIdle(); }
    /// Taps the middle of a view, wherever it is on screen.
    void tap(const UIView& view) { UIApplication::sharedApplication().tapView(view); }

    ScopedManualClock m_clock;
    std::shared_ptr<UIWindow> m_window;
};
