#pragma once

#include "kit/uikit/UIGestureRecognizer.h"

/// Recognizes two fingers turning about each other: rotation in radians (clockwise on screen
/// is positive) since the second came down (settable, to take it step by step), velocity in
/// radians a second on the kit clock. Main queue only.
class UIRotationGestureRecognizer : public UIGestureRecognizer {
public:
    /// The turn in radians that begins a rotation.
    static constexpr double kThreshold = 0.09;

    using UIGestureRecognizer::UIGestureRecognizer;

    double rotation() const { return m_rotation; }
    void setRotation(double rotation);
    double velocity() const { return m_velocity; }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    double angle() const;

    double m_baseAngle {0};
    double m_rotation {0};
    double m_velocity {0};
    double m_lastTime {0};
    bool m_tracking {false};
};
