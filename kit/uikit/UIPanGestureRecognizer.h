#pragma once

#include "kit/uikit/UIGestureRecognizer.h"

/// Recognizes fingers dragged more than kHysteresis points: translation of the touches' centre
/// since they came down (kept continuous when fingers join or lift) and its velocity in points
/// a second on the kit clock. Main queue only.
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr double kHysteresis = 10;

    using UIGestureRecognizer::UIGestureRecognizer;

    int minimumNumberOfTouches() const { return m_minimumTouches; }
    void setMinimumNumberOfTouches(int touches) { m_minimumTouches = std::max(1, touches); }
    int maximumNumberOfTouches() const { return m_maximumTouches; }
    void setMaximumNumberOfTouches(int touches) { m_maximumTouches = std::max(1, touches); }

    /// In `view`'s coordinate scale (nullptr: the window's).
    CGPoint translationInView(const UIView* view) const;
    void setTranslation(CGPoint translation, const UIView* view);
    CGPoint velocityInView(const UIView* view) const;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    void rebase();

    int m_minimumTouches {1};
    int m_maximumTouches {10};
    CGPoint m_origin {}; // window coordinates the translation counts from
    CGPoint m_last {};
    double m_lastTime {0};
    CGPoint m_velocity {};
};
