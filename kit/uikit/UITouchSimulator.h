#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIGestureRecognizer.h"
#include "kit/uikit/UITouch.h"

#include <map>
#include <memory>
#include <vector>

class UIView;
class UIWindow;

/// Several fingers on one window, for tests and for the SDL window's multi-touch: each finger
/// goes down, moves and lifts by id. Touches reach the gesture recognizers of the view first
/// touched and of its superviews, and that view itself unless a recognizer that cancels touches
/// has recognized. Only one recognizer runs at a time unless both allow the other through
/// their delegates; one that begins fails the others still waiting. Main queue only.
class UITouchSimulator {
public:
    explicit UITouchSimulator(std::shared_ptr<UIWindow> window);
    ~UITouchSimulator();
    UITouchSimulator(const UITouchSimulator&) = delete;
    UITouchSimulator& operator=(const UITouchSimulator&) = delete;

    /// A finger down at a window point; returns its id.
    int down(CGPoint point);
    void move(int finger, CGPoint point);
    void up(int finger);
    /// Lifts every finger as cancelled (a call came in).
    void cancelAll();
    int fingersDown() const { return int(m_touches.size()); }

private:
    void deliver(UITouchPhase phase, const UITouchSet& touches);
    bool mayBegin(UIGestureRecognizer& recognizer);
    static bool simultaneous(UIGestureRecognizer& a, UIGestureRecognizer& b);
    void finishSequence();

    std::weak_ptr<UIWindow> m_window;
    std::shared_ptr<UIView> m_view;
    std::vector<std::shared_ptr<UIGestureRecognizer>> m_recognizers;
    std::map<int, std::shared_ptr<UITouch>> m_touches;
    int m_nextFinger {1};
    bool m_viewCancelled {false};
};
