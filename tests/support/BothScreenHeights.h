#pragma once

// Runs a screen fixture's tests on the tall screen and on the short one. The fixture makes its
// window m_screenHeight high; the tall picture keeps its reference name and the short one gets
// "-480" before the extension.

#include "kit/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <string>

template <typename Fixture>
class OnBothScreenHeights : public Fixture, public ::testing::WithParamInterface<double> {
protected:
    OnBothScreenHeights() { this->m_screenHeight = GetParam(); }
    void TearDown() override {
        Fixture::TearDown();
        UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
    }
    /// "shop.png" on the tall screen, "shop-480.png" on the short.
    static std::string reference(const std::string& name) {
        if (GetParam() == UIScreen::kTallHeight) return name;
        const auto dot = name.rfind('.');
        return name.substr(0, dot) + "-480" + name.substr(dot);
    }
};

/// Instantiates the TEST_Ps of a suite made from OnBothScreenHeights, named by the height.
#define INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(Suite)                                                            \
    INSTANTIATE_TEST_SUITE_P(Screen, Suite,                                                                  \
        ::testing::Values(UIScreen::kTallHeight, UIScreen::kShortHeight),                                    \
        [](const ::testing::TestParamInfo<double>& info) {                                                   \
            return std::to_string(static_cast<int>(info.param));                                             \
        })
