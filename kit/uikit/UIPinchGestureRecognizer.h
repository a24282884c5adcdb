#pragma once

#include "kit/uikit/UIGestureRecognizer.h"

/// Recognizes two fingers moving apart or together: scale is their distance over the distance
/// when the second came down (settable, to take the scale step by step), velocity in scale a
/// second on the kit clock. Main queue only.
class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    /// The change of scale that begins a pinch.
    static constexpr double kThreshold = 0.05;

    using UIGestureRecognizer::UIGestureRecognizer;

    double scale() const { return m_scale; }
    void setScale(double scale);
    double velocity() const { return m_velocity; }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    double spread() const;

    double m_baseSpread {0};
    double m_scale {1};
    double m_velocity {0};
    double m_lastTime {0};
};
