#pragma once

#include "kit/uikit/UIPageControl.h"

/// The page control with custom indicators: alignment, indicator diameter and margin, and the
/// indicator and current-indicator colours, over the kit's page control. Main queue only.
class PageControl : public UIPageControl {
public:
    explicit PageControl(CGRect frame = CGRect {})
        : UIPageControl(frame) {
        setIndicatorGeometry(m_indicatorDiameter, m_indicatorMargin, m_alignment);
    }

    Alignment alignment() const { return m_alignment; }
    void setAlignment(Alignment alignment);
    double indicatorDiameter() const { return m_indicatorDiameter; }
    void setIndicatorDiameter(double diameter);
    double indicatorMargin() const { return m_indicatorMargin; }
    void setIndicatorMargin(double margin);

private:
    Alignment m_alignment {Alignment::Center};
    double m_indicatorDiameter {6};
    double m_indicatorMargin {10};
};
