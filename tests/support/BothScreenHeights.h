#pragma once

// Screens checked on both phones the app runs on: a parameterised test takes the screen height
// as its parameter and names its reference pictures by it.

#include "kit/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <string>

/// The tall screen, then the short one.
inline auto bothScreenHeights() {
    return ::testing::Values(UIScreen::kTallHeight, UIScreen::kShortHeight);
}

/// "Tall" or "Short", for the test's name.
inline std::string screenHeightName(const ::testing::TestParamInfo<double>& info) {
    return info.param == UIScreen::kShortHeight ? "Short" : "Tall";
}

/// A reference's name on a screen of `height`: "name.png" on the tall screen, "name-480.png" on
/// the short one.
inline std::string atScreenHeight(const std::string& name, double height) {
    if (height != UIScreen::kShortHeight) return name;
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name + "-480" : name.substr(0, dot) + "-480" + name.substr(dot);
}

/// A reference's name on the screen as it is now.
inline std::string atScreenHeight(const std::string& name) {
    return atScreenHeight(name, UIScreen::mainScreen().bounds().size.height);
}

/// A fixture run on the screen of its parameter: the height is set before the fixture makes its
/// windows (a fixture that sets the height itself reads it from its m_screenHeight), and the
/// tall screen comes back afterwards.
template <typename Fixture>
class OnBothScreens : public Fixture, public ::testing::WithParamInterface<double> {
protected:
    OnBothScreens() {
        if constexpr (requires { Fixture::m_screenHeight; }) this->m_screenHeight = this->GetParam();
    }
    void SetUp() override {
        UIScreen::setMainScreenHeight(this->GetParam());
        Fixture::SetUp();
    }
    void TearDown() override {
        Fixture::TearDown();
        UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
    }
    /// The reference's name on this test's screen.
    static std::string reference(const std::string& name) { return atScreenHeight(name, GetParam()); }
};

/// Instantiates the TEST_Ps of a suite made from OnBothScreens, named by the height.
#define INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(Suite)                                                            \
    INSTANTIATE_TEST_SUITE_P(Screen, Suite, bothScreenHeights(), screenHeightName)
