#pragma once

#include "kit/coregraphics/CGGeometry.h"

/// The phone's screen: 320 points wide and 480 or 568 points high (the tall screen, the
/// default), two pixels per point. The height comes from the setting ZEPA_SCREEN_HEIGHT (480
/// or 568) in the environment, or from setMainScreenHeight on the main queue before windows are
/// made; the height is read on the main queue. The scale is a constant that any queue may read
/// (UIImage reads it while pictures load on workers).
class UIScreen {
public:
    static constexpr double kTallHeight = 568;
    static constexpr double kShortHeight = 480;

    static UIScreen& mainScreen();
    /// 480 or 568; other values are ignored.
    static void setMainScreenHeight(double height);

    CGRect bounds() const;
    /// The bounds less the status bar, which the app keeps hidden: the whole screen.
    CGRect applicationFrame() const { return bounds(); }
    double scale() const { return 2.0; }
    bool isTall() const { return m_height == kTallHeight; }

private:
    UIScreen();
    double m_height;
};
