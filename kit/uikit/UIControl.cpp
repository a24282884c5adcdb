/*
 * Turns touches into control state and target actions. Each touch handler passes touches that were
 * not hit on this control up to UIView and ignores the rest while disabled. Otherwise it updates
 * the tracking, touch-inside and highlight state, then sends events through
 * sendActionsForControlEvents to every target whose event mask matches, in the order the targets
 * were added. m_tracking is set at touchesBegan and cleared at end or cancel. The state setters
 * call stateDidChange only when a value really changes.
 */
#include "kit/uikit/UIControl.h"

void UIControl::addTarget(const void* target, Action action, unsigned events) {
    // An empty action or a zero event mask is not stored.
    if (!action || events == 0) return;
    m_targets.push_back(Target {target, std::move(action), events});
}

// A null target clears the events from every entry; entries left with no events are removed.
// Example: a target added for TouchDown | TouchUpInside stays for TouchUpInside after TouchDown is
// removed.
void UIControl::removeTarget(const void* target, unsigned events) {
    for (auto& entry : m_targets)
        if (!target || entry.target == target) entry.events &= ~events;
    std::erase_if(m_targets, [](const Target& entry) { return entry.events == 0; });
}

void UIControl::sendActionsForControlEvents(unsigned events, UIEvent* event) {
    auto keepAlive = sharedFrom(this);
    // Actions may add or remove targets; run those present when the event happened.
    const auto targets = m_targets;
    for (const auto& entry : targets)
        if (entry.events & events) entry.action(*this, event);
}

unsigned UIControl::allControlEvents() const {
    unsigned events = 0;
    // The union of every target's mask.
    for (const auto& entry : m_targets)
        events |= entry.events;
    return events;
}

void UIControl::setEnabled(bool enabled) {
    // Returns early when unchanged, so stateDidChange fires only on a real change.
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    stateDidChange();
}

void UIControl::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    stateDidChange();
}

void UIControl::setHighlighted(bool highlighted) {
    if (m_highlighted == highlighted) return;
    m_highlighted = highlighted;
    stateDidChange();
}

unsigned UIControl::state() const {
    // Normal is the base, and the other flags are ORed onto it; e.g. a disabled, selected control
    // gives Normal | Disabled | Selected.
    unsigned state = UIControlStateNormal;
    if (m_highlighted) state |= UIControlStateHighlighted;
    if (!m_enabled) state |= UIControlStateDisabled;
    if (m_selected) state |= UIControlStateSelected;
    return state;
}

void UIControl::setContentHorizontalAlignment(UIControlContentHorizontalAlignment alignment) {
    m_horizontalAlignment = alignment;
    setNeedsLayout();
}

void UIControl::setContentVerticalAlignment(UIControlContentVerticalAlignment alignment) {
    m_verticalAlignment = alignment;
    setNeedsLayout();
}

bool UIControl::isInsideTrackingArea(CGPoint point) const {
    // A negative inset grows the bounds by kTouchSlop on each side, so a touch just outside the
    // control still counts as inside.
    const CGRect area = CGRectInset(bounds(), -kTouchSlop, -kTouchSlop);
    return CGRectContainsPoint(area, point);
}

bool UIControl::isOwnTouch(const UITouchSet& touches) const {
    // Only the first touch is checked, and it is the one the handlers use.
    return !touches.empty() && touches.front()->view().get() == this;
}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // Touches a subview passed up the chain are not this control's to track.
    if (!isOwnTouch(touches)) return UIView::touchesBegan(touches, event);
    if (!m_enabled) return;
    auto keepAlive = sharedFrom(this);
    UITouch& touch = *touches.front();
    // The subclass decides whether tracking goes on; the continue and end calls happen only while
    // it keeps returning true.
    m_tracking = beginTrackingWithTouch(touch, event);
    m_touchInside = true;
    setHighlighted(true);
    unsigned events = UIControlEventTouchDown;
    // A tap count above 1 adds TouchDownRepeat, so the second touch of a double tap sends both
    // events.
    if (touch.tapCount() > 1) events |= UIControlEventTouchDownRepeat;
    sendActionsForControlEvents(events, event);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!isOwnTouch(touches)) return UIView::touchesMoved(touches, event);
    if (!m_enabled) return;
    auto keepAlive = sharedFrom(this);
    UITouch& touch = *touches.front();
    const bool inside = isInsideTrackingArea(touch.locationInView(this));
    if (m_tracking) m_tracking = continueTrackingWithTouch(touch, event);
    const bool wasInside = m_touchInside;
    m_touchInside = inside;
    setHighlighted(inside);
    // Enter or exit fires only when the touch crosses the tracking area, before the inside or
    // outside event that fires on every move.
    if (inside != wasInside)
        sendActionsForControlEvents(
            inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit, event);
    sendActionsForControlEvents(
        inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside, event);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!isOwnTouch(touches)) return UIView::touchesEnded(touches, event);
    if (!m_enabled) return;
    auto keepAlive = sharedFrom(this);
    UITouch& touch = *touches.front();
    // Uses the slop-widened area, so lifting a finger slightly outside the control still sends
    // TouchUpInside.
    const bool inside = isInsideTrackingArea(touch.locationInView(this));
    if (m_tracking) endTrackingWithTouch(touch, event);
    m_tracking = false;
    m_touchInside = false;
    setHighlighted(false);
    sendActionsForControlEvents(inside ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside, event);
}

void UIControl::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (!isOwnTouch(touches)) return UIView::touchesCancelled(touches, event);
    if (!m_enabled) return;
    auto keepAlive = sharedFrom(this);
    // A cancel sends TouchCancel and never a touch-up event.
    if (m_tracking) cancelTrackingWithEvent(event);
    m_tracking = false;
    m_touchInside = false;
    setHighlighted(false);
    sendActionsForControlEvents(UIControlEventTouchCancel, event);
}
