#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UITouch.h"

#include <functional>
#include <memory>
#include <vector>

class UIGestureRecognizer;
class UIView;

enum class UIGestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
inline constexpr UIGestureRecognizerState UIGestureRecognizerStateRecognized
    = UIGestureRecognizerState::Ended;

/// Decides whether a recognizer may begin, may see a touch, and may run together with another.
/// Optional methods have the platform's defaults. Held weakly.
class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        UIGestureRecognizer& recognizer, UIGestureRecognizer& other) {
        return false;
    }
    virtual bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) {
        return true;
    }
};

/// Turns the touches that reach a view (or its subviews) into one gesture, moving through the
/// platform's states (possible, began, changed, ended; or failed, cancelled) and calling its
/// actions on each recognized step. Subclasses read the touches; the base keeps the touches
/// down, the view, the delegate, and the gate that lets only one recognizer run at a time
/// unless the delegates allow both. Owned by its view; points back weakly. Main queue only.
class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer& recognizer)>;
    /// Decides whether the recognizer may leave the possible state (kit wiring).
    using Gate = std::function<bool(UIGestureRecognizer& recognizer)>;
    /// Told after every change of state (kit wiring).
    using StateObserver = std::function<void(UIGestureRecognizer& recognizer)>;

    explicit UIGestureRecognizer(Action action = {});
    virtual ~UIGestureRecognizer();

    void addTarget(Action action);
    UIGestureRecognizerState state() const { return m_state; }
    std::shared_ptr<UIView> view() const { return m_view.lock(); }
    std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }
    /// Whether the view's touch end waits until this recognizer has failed or recognized.
    bool delaysTouchesEnded() const { return m_delaysTouchesEnded; }
    void setDelaysTouchesEnded(bool delays) { m_delaysTouchesEnded = delays; }

    /// The centroid of the touches down, in `view`'s coordinates (nullptr: the window's).
    CGPoint locationInView(const UIView* view) const;
    int numberOfTouches() const { return int(m_touches.size()); }
    CGPoint locationOfTouch(int index, const UIView* view) const;

    // Touches, delivered by the kit.
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
    /// Back to possible, forgetting the gesture (after it ends or fails and the fingers lift).
    virtual void reset();

    // Kit wiring.
    void setView(std::weak_ptr<UIView> view) { m_view = std::move(view); }
    void setGate(Gate gate) { m_gate = std::move(gate); }
    void setStateObserver(StateObserver observer) { m_stateObserver = std::move(observer); }
    /// Fails a recognizer still in the possible state (another one won).
    void fail();
    /// Whether it is running or has recognized.
    bool isActive() const;

protected:
    /// Moves to the state and calls the actions; leaving the possible state goes through the
    /// delegate and the gate, and fails when either refuses.
    void setState(UIGestureRecognizerState state);
    const UITouchSet& touches() const { return m_touches; }

private:
    void changeState(UIGestureRecognizerState state);

    std::vector<Action> m_actions;
    std::weak_ptr<UIView> m_view;
    std::weak_ptr<UIGestureRecognizerDelegate> m_delegate;
    Gate m_gate;
    StateObserver m_stateObserver;
    UITouchSet m_touches;
    UIGestureRecognizerState m_state {UIGestureRecognizerState::Possible};
    bool m_enabled {true};
    bool m_cancelsTouchesInView {true};
    bool m_delaysTouchesEnded {true};
};

using UIGestureRecognizerPtr = std::shared_ptr<UIGestureRecognizer>;
