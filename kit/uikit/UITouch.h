#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <memory>
#include <vector>

class UIView;
class UIWindow;

enum class UITouchPhase { Began, Moved, Stationary, Ended, Cancelled };

/// One finger on the screen (a mouse button held down, or a test's simulated touch): where it
/// is in its window, where it was, and the view that took it when it began. Main queue only.
class UITouch {
public:
    UITouchPhase phase() const { return m_phase; }
    int tapCount() const { return m_tapCount; }
    double timestamp() const { return m_timestamp; }
    std::shared_ptr<UIView> view() const { return m_view.lock(); }
    std::shared_ptr<UIWindow> window() const { return m_window.lock(); }

    /// The location in `view`'s coordinates; nullptr gives window coordinates.
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;

    // Kit wiring: the application updates a touch as the finger moves.
    void setPhase(UITouchPhase phase) { m_phase = phase; }
    void setTapCount(int count) { m_tapCount = count; }
    void setTimestamp(double timestamp) { m_timestamp = timestamp; }
    void setView(std::weak_ptr<UIView> view) { m_view = std::move(view); }
    void setWindow(std::weak_ptr<UIWindow> window) { m_window = std::move(window); }
    void moveTo(CGPoint windowLocation);

private:
    UITouchPhase m_phase {UITouchPhase::Began};
    int m_tapCount {1};
    double m_timestamp {0};
    CGPoint m_location {};
    CGPoint m_previousLocation {};
    std::weak_ptr<UIView> m_view;
    std::weak_ptr<UIWindow> m_window;
};

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

/// The touches of one event. Main queue only.
class UIEvent {
public:
    explicit UIEvent(UITouchSet touches, double timestamp)
        : m_touches(std::move(touches))
        , m_timestamp(timestamp) { }
    const UITouchSet& allTouches() const { return m_touches; }
    double timestamp() const { return m_timestamp; }

private:
    UITouchSet m_touches;
    double m_timestamp;
};
