/*
 * Holds the main screen's height, chosen from the environment on first use or from
 * setMainScreenHeight, and answers bounds 320 points wide.
 */
#include "kit/uikit/UIScreen.h"

#include <cstdlib>
#include <string>

UIScreen::UIScreen()
    : m_height(kTallHeight) {
    if (const char* setting = std::getenv("ZEPA_SCREEN_HEIGHT")) {
        // Only the exact text "480" picks the short screen; anything else keeps the tall one.
        if (std::string(setting) == "480") m_height = kShortHeight;
    }
}

UIScreen& UIScreen::mainScreen() {
    static UIScreen screen;
    return screen;
}

void UIScreen::setMainScreenHeight(double height) {
    if (height == kTallHeight || height == kShortHeight) mainScreen().m_height = height;
}

CGRect UIScreen::bounds() const {
    return CGRect {{0, 0}, {320, m_height}};
}
