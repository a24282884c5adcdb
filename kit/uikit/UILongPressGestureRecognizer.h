#pragma once

#include "kit/uikit/UIGestureRecognizer.h"

class DispatchTimer;

/// Recognizes fingers held still for a minimum duration on the kit clock; begins then, changes
/// as they move, ends when they lift. Moving too far before it begins fails it. Main queue only.
class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UILongPressGestureRecognizer() override;

    double minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(double seconds) { m_minimumPressDuration = seconds; }
    double allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(double points) { m_allowableMovement = points; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = std::max(1, touches); }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    double m_minimumPressDuration {0.5};
    double m_allowableMovement {10};
    int m_touchesRequired {1};
    CGPoint m_start {};
    std::shared_ptr<DispatchTimer> m_timer;
};
