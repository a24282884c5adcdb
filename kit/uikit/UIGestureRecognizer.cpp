/*
 * Implements the base recognizer's state machine and touch bookkeeping, plus the view methods that
 * attach recognizers. Subclasses call setState; leaving Possible asks the delegate and then the
 * gate, every change goes through changeState to the kit's observer, and the actions then run on a
 * copy of their list. The base only records which touches are down; reset clears them and returns
 * to Possible.
 */
#include "kit/uikit/UIGestureRecognizer.h"

#include "kit/uikit/UIView.h"

#include <algorithm>

UIGestureRecognizer::UIGestureRecognizer(Action action) {
    if (action) m_actions.push_back(std::move(action));
}

UIGestureRecognizer::~UIGestureRecognizer() = default;

void UIGestureRecognizer::addTarget(Action action) {
    if (action) m_actions.push_back(std::move(action));
}

void UIGestureRecognizer::setEnabled(bool enabled) {
    m_enabled = enabled;
    // Disabling cancels only a gesture in progress; one still possible or already ended waits for
    // reset.
    if (!enabled
        && (m_state == UIGestureRecognizerState::Began || m_state == UIGestureRecognizerState::Changed))
        setState(UIGestureRecognizerState::Cancelled);
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    if (m_touches.empty()) return CGPointZero;
    CGPoint sum {};
    for (const auto& touch : m_touches) {
        const CGPoint p = touch->locationInView(view);
        sum.x += p.x;
        sum.y += p.y;
    }
    // The centroid: touches at (0,0) and (10,20) give (5,10).
    return CGPoint {sum.x / m_touches.size(), sum.y / m_touches.size()};
}

CGPoint UIGestureRecognizer::locationOfTouch(int index, const UIView* view) const {
    // An out-of-range index gives the origin.
    if (index < 0 || index >= int(m_touches.size())) return CGPointZero;
    return m_touches[index]->locationInView(view);
}

void UIGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent*) {
    for (const auto& touch : touches)
        if (std::find(m_touches.begin(), m_touches.end(), touch) == m_touches.end())
            m_touches.push_back(touch);
}

void UIGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) { }

void UIGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent*) {
    // Drops the ended touches and keeps the others; a touch that was never recorded is ignored.
    std::erase_if(m_touches,
        [&](const auto& touch) { return std::find(touches.begin(), touches.end(), touch) != touches.end(); });
}

void UIGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    // The qualified call keeps a subclass override of touchesEnded from running as part of a
    // cancel.
    UIGestureRecognizer::touchesEnded(touches, event);
    // A running gesture is cancelled with its actions called; one still possible fails through
    // changeState, so no actions run; an ended one stays ended.
    if (isActive() && m_state != UIGestureRecognizerState::Ended)
        setState(UIGestureRecognizerState::Cancelled);
    else if (m_state == UIGestureRecognizerState::Possible)
        changeState(UIGestureRecognizerState::Failed);
}

void UIGestureRecognizer::reset() {
    m_touches.clear();
    changeState(UIGestureRecognizerState::Possible);
}

void UIGestureRecognizer::fail() {
    if (m_state == UIGestureRecognizerState::Possible) changeState(UIGestureRecognizerState::Failed);
}

void UIGestureRecognizer::changeState(UIGestureRecognizerState state) {
    if (m_state == state) return;
    m_state = state;
    if (m_stateObserver) {
        // Calls a copy so that the observer can replace itself without destroying the function
        // while it runs.
        auto observer = m_stateObserver;
        observer(*this);
    }
}

bool UIGestureRecognizer::isActive() const {
    return m_state == UIGestureRecognizerState::Began || m_state == UIGestureRecognizerState::Changed
        || m_state == UIGestureRecognizerState::Ended;
}

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    // Failed and Cancelled are final until reset, which goes through changeState and so bypasses
    // this check.
    if (m_state == UIGestureRecognizerState::Failed || m_state == UIGestureRecognizerState::Cancelled) return;
    // The recognizer must be owned by a shared_ptr here; this keeps it alive while the actions or
    // the observer remove it from the view that owns it.
    auto keepAlive = shared_from_this();
    if (m_state == UIGestureRecognizerState::Possible
        && (state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Ended)) {
        auto d = delegate();
        // The delegate is asked before the gate, and a refusal from either fails the recognizer
        // without calling any action.
        if ((d && !d->gestureRecognizerShouldBegin(*this)) || (m_gate && !m_gate(*this))) {
            changeState(UIGestureRecognizerState::Failed);
            return;
        }
    }
    changeState(state);
    if (state == UIGestureRecognizerState::Failed || state == UIGestureRecognizerState::Possible) return;
    // Iterates a copy so that an action which adds targets cannot invalidate the loop.
    for (const auto& action : std::vector(m_actions))
        action(*this);
}

void UIView::addGestureRecognizer(std::shared_ptr<UIGestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view, so it is detached from the old view first.
    if (auto old = recognizer->view()) old->removeGestureRecognizer(recognizer.get());
    recognizer->setView(sharedFrom(this));
    m_gestureRecognizers.push_back(std::move(recognizer));
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
    std::erase_if(m_gestureRecognizers, [&](const auto& r) {
        if (r.get() != recognizer) return false;
        // Clears the back pointer before the view drops its reference.
        r->setView({});
        return true;
    });
}
