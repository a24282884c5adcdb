#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UITouch.h"
#include "kit/uikit/UITouchDispatcher.h"

#include <map>
#include <memory>

class UIWindow;

/// Several fingers on one window, for tests and for the SDL window's multi-touch: each finger
/// goes down, moves and lifts by id. The touches go through the same dispatcher as the
/// application's window touches: gesture recognizers of the view first touched and of its
/// superviews first, then that view. Main queue only.
class UITouchSimulator {
public:
    explicit UITouchSimulator(std::shared_ptr<UIWindow> window);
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
    std::weak_ptr<UIWindow> m_window;
    UITouchDispatcher m_dispatcher;
    std::map<int, std::shared_ptr<UITouch>> m_touches;
    int m_nextFinger {1};
};
