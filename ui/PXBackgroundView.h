#pragma once

#include "kit/uikit/UIView.h"

#include <memory>

/// The one full-screen dimming view behind every alert; it moves into the newest alert's window.
/// Style 0 draws a radial darkening towards the edges, style 1 a flat black at 0.4, others
/// nothing. Main queue only.
class PXBackgroundView : public UIView {
public:
    PXBackgroundView();
    static std::shared_ptr<PXBackgroundView> sharedBackground();

    int style() const { return m_style; }
    void setStyle(int style);

    void drawRect(CGRect rect) override;
    bool hasCustomDrawing() const override { return true; }

    /// Fills `rect` of the current context with the radial darkening of style 0; the popup
    /// mask draws the same.
    static void fillRadialDimming(CGRect rect);

private:
    int m_style {0};
};
