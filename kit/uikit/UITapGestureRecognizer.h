#pragma once

#include "kit/uikit/UIGestureRecognizer.h"

class DispatchTimer;

/// Recognizes a number of taps by a number of fingers: each finger lifts within 10 points of
/// where it came down, and each next tap starts within kTapInterval of the last on the kit
/// clock. Main queue only.
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    static constexpr double kTapInterval = 0.35;
    static constexpr double kAllowableMovement = 10;

    using UIGestureRecognizer::UIGestureRecognizer;
    ~UITapGestureRecognizer() override;

    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int taps) { m_tapsRequired = std::max(1, taps); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = std::max(1, touches); }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    void startWaiting();

    int m_tapsRequired {1};
    int m_touchesRequired {1};
    int m_taps {0};
    int m_maxTouches {0};
    CGPoint m_start {};
    std::shared_ptr<DispatchTimer> m_timer;
};
