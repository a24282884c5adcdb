#pragma once

#include "kit/uikit/UIView.h"

#include <functional>
#include <vector>

enum UIControlEvents : unsigned {
    UIControlEventTouchDown = 1 << 0,
    UIControlEventTouchDownRepeat = 1 << 1,
    UIControlEventTouchDragInside = 1 << 2,
    UIControlEventTouchDragOutside = 1 << 3,
    UIControlEventTouchDragEnter = 1 << 4,
    UIControlEventTouchDragExit = 1 << 5,
    UIControlEventTouchUpInside = 1 << 6,
    UIControlEventTouchUpOutside = 1 << 7,
    UIControlEventTouchCancel = 1 << 8,
    UIControlEventValueChanged = 1 << 12,
    UIControlEventEditingDidBegin = 1 << 16,
    UIControlEventEditingChanged = 1 << 17,
    UIControlEventEditingDidEnd = 1 << 18,
    UIControlEventEditingDidEndOnExit = 1 << 19,
    UIControlEventAllTouchEvents = 0x00000FFF,
    UIControlEventAllEvents = 0xFFFFFFFF,
};

enum UIControlState : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1 << 0,
    UIControlStateDisabled = 1 << 1,
    UIControlStateSelected = 1 << 2,
};

enum class UIControlContentHorizontalAlignment { Center, Left, Right, Fill };
enum class UIControlContentVerticalAlignment { Center, Top, Bottom, Fill };

/// A view that turns touches into control events (touch down, drag enter and exit, drag inside
/// and outside, up inside and outside, cancel) and sends them to the actions added for them, in
/// the order they were added. A touch counts as inside within 70 points of the bounds, as on the
/// phone. It tracks its enabled, selected and highlighted states. Main queue only.
class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl& sender, UIEvent* event)>;
    static constexpr double kTouchSlop = 70;

    explicit UIControl(CGRect frame = CGRect {})
        : UIView(frame) { }

    /// Adds an action for the events; `target` only identifies it for removeTarget.
    void addTarget(const void* target, Action action, unsigned events);
    /// Removes the target's actions for the events; nullptr removes every target's.
    void removeTarget(const void* target, unsigned events);
    void sendActionsForControlEvents(unsigned events, UIEvent* event = nullptr);
    /// Which of `events` have an action.
    unsigned allControlEvents() const;

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;

    bool isTracking() const { return m_tracking; }
    bool isTouchInside() const { return m_touchInside; }

    UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return m_horizontalAlignment; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment alignment);
    UIControlContentVerticalAlignment contentVerticalAlignment() const { return m_verticalAlignment; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment alignment);

    virtual bool beginTrackingWithTouch(UITouch& touch, UIEvent* event) { return true; }
    virtual bool continueTrackingWithTouch(UITouch& touch, UIEvent* event) { return true; }
    virtual void endTrackingWithTouch(UITouch& touch, UIEvent* event) { }
    virtual void cancelTrackingWithEvent(UIEvent* event) { }

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    /// Called when enabled, selected or highlighted changes.
    virtual void stateDidChange() { setNeedsLayout(); }

private:
    struct Target {
        const void* target;
        Action action;
        unsigned events;
    };

    bool isInsideTrackingArea(CGPoint point) const;
    bool isOwnTouch(const UITouchSet& touches) const;

    std::vector<Target> m_targets;
    bool m_enabled {true};
    bool m_selected {false};
    bool m_highlighted {false};
    bool m_tracking {false};
    bool m_touchInside {false};
    UIControlContentHorizontalAlignment m_horizontalAlignment {UIControlContentHorizontalAlignment::Center};
    UIControlContentVerticalAlignment m_verticalAlignment {UIControlContentVerticalAlignment::Center};
};
