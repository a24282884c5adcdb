/*
 * Routes one touch sequence from first finger down to last finger up. begin gathers the enabled
 * recognizers of the hit view and its ancestors and gives each a gate, deliver sends each phase to
 * every recognizer not yet done and then to the hit view, and finish or clear tear the sequence
 * down. The gate, mayBegin, lets a recognizer begin only when no other recognizer that may not run
 * alongside it is active, and then fails the rest. A view's touch end waits in m_heldEnds while a
 * delaying recognizer is still possible, and state observers rerun resolveHeldEnds until it is
 * sent as an end or a cancel.
 */
#include "kit/uikit/UITouchDispatcher.h"

#include "kit/dispatch/Clock.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIPageControl.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UISwitch.h"
#include "kit/uikit/UITapGestureRecognizer.h"
#include "kit/uikit/UIView.h"

#include <algorithm>

namespace {

// A recognizer in any of these states gets no more touches in this sequence.
bool isDone(UIGestureRecognizerState state) {
    return state == UIGestureRecognizerState::Failed || state == UIGestureRecognizerState::Cancelled
        || state == UIGestureRecognizerState::Ended;
}

// Stationary goes out as a move, because views have no callback of their own for it.
void send(UIView& view, UITouchPhase phase, const UITouchSet& touches, UIEvent* event) {
    switch (phase) {
    case UITouchPhase::Began:
        view.touchesBegan(touches, event);
        break;
    case UITouchPhase::Moved:
    case UITouchPhase::Stationary:
        view.touchesMoved(touches, event);
        break;
    case UITouchPhase::Ended:
        view.touchesEnded(touches, event);
        break;
    case UITouchPhase::Cancelled:
        view.touchesCancelled(touches, event);
        break;
    }
}

// A single tap on a button, switch or page control is the control's own action: a
// one-finger tap recognizer of a view above it does not take it away.
bool controlKeepsTap(const UIView* hit, const UIGestureRecognizer& recognizer) {
    auto tap = dynamic_cast<const UITapGestureRecognizer*>(&recognizer);
    // Only a tap recognizer needing one tap and one finger qualifies, and one attached to the
    // control itself still recognizes.
    if (!tap || tap->numberOfTapsRequired() != 1 || tap->numberOfTouchesRequired() != 1) return false;
    if (recognizer.view().get() == hit) return false;
    return dynamic_cast<const UIButton*>(hit) || dynamic_cast<const UISwitch*>(hit)
        || dynamic_cast<const UIPageControl*>(hit);
}

} // namespace

// Gates and observers capture this dispatcher, so they are cleared to keep recognizers that
// outlive it from calling into it.
UITouchDispatcher::~UITouchDispatcher() {
    for (const auto& recognizer : m_recognizers)
        recognizer->setGate({});
    for (const auto& held : m_heldEnds)
        for (const auto& weak : held.waiting)
            if (auto recognizer = weak.lock()) recognizer->setStateObserver({});
}

// The scroll ancestor is looked up only when the hit view is a control, so no other view is ever
// handed over. A null view finds no ancestor and gathers no recognizers.
void UITouchDispatcher::begin(std::shared_ptr<UIView> view, UITouch& firstTouch) {
    m_view = std::move(view);
    m_viewCancelled = false;
    m_recognizers.clear();
    m_scrollAncestor.reset();
    // Window coordinates, the same space handOverToScrollView uses for the current point.
    m_touchStart = firstTouch.locationInView(nullptr);
    if (dynamic_cast<UIControl*>(m_view.get())) {
        for (auto ancestor = m_view->superview(); ancestor; ancestor = ancestor->superview()) {
            if (auto scrollView = std::dynamic_pointer_cast<UIScrollView>(ancestor)) {
                m_scrollAncestor = scrollView;
                break;
            }
        }
    }
    for (auto ancestor = m_view; ancestor; ancestor = ancestor->superview()) {
        for (const auto& recognizer : ancestor->gestureRecognizers()) {
            if (!recognizer->isEnabled()) continue;
            // A delegate that refuses the first touch keeps the recognizer out of the whole
            // sequence, and it gets no gate.
            if (auto d = recognizer->delegate();
                d && !d->gestureRecognizerShouldReceiveTouch(*recognizer, firstTouch))
                continue;
            // Recognizers are gathered from the hit view upward, so the innermost ones come first
            // in m_recognizers and see each touch first.
            recognizer->setGate([this](UIGestureRecognizer& r) { return mayBegin(r); });
            m_recognizers.push_back(recognizer);
        }
    }
}

void UITouchDispatcher::deliver(UITouchPhase phase, const UITouchSet& touches) {
    for (const auto& touch : touches)
        touch->setPhase(phase);
    UIEvent event(touches, Clock::current().now());
    // Loops over a copy, so a change to m_recognizers during a recognizer's callback cannot break
    // the loop.
    for (const auto& recognizer : std::vector(m_recognizers)) {
        if (isDone(recognizer->state())) continue;
        switch (phase) {
        case UITouchPhase::Began:
            recognizer->touchesBegan(touches, &event);
            break;
        case UITouchPhase::Moved:
        case UITouchPhase::Stationary:
            recognizer->touchesMoved(touches, &event);
            break;
        case UITouchPhase::Ended:
            recognizer->touchesEnded(touches, &event);
            break;
        case UITouchPhase::Cancelled:
            recognizer->touchesCancelled(touches, &event);
            break;
        }
    }
    // Held in a local so the control stays alive through the call even after handOverToScrollView
    // replaces m_view.
    auto view = m_view;
    if (!view || m_viewCancelled) return;
    // Once a cancelling recognizer is active the view gets one touchesCancelled, and
    // m_viewCancelled keeps every later phase of this sequence from reaching it.
    if (viewTouchesCancelled()) {
        m_viewCancelled = true;
        view->touchesCancelled(touches, &event);
        return;
    }
    // An end is not sent here: holdEnd sends it at once or keeps it while a delaying recognizer is
    // still possible.
    if (phase == UITouchPhase::Ended) {
        holdEnd(touches);
        return;
    }
    // Only a move can hand over; afterwards m_view is the scroll view, so later phases go to it.
    if (phase == UITouchPhase::Moved && handOverToScrollView(touches, event)) return;
    send(*view, phase, touches, &event);
}

bool UITouchDispatcher::handOverToScrollView(const UITouchSet& touches, UIEvent& event) {
    auto scrollView = m_scrollAncestor.lock();
    // A move of more than one finger never hands over. The scroll view decides from the start
    // point and the current point.
    if (!scrollView || touches.size() != 1) return false;
    if (!scrollView->shouldBeginDraggingFrom(m_touchStart, touches.front()->locationInView(nullptr)))
        return false;
    // Reset first so the handover happens at most once per sequence.
    m_scrollAncestor.reset();
    auto control = m_view;
    m_view = scrollView;
    // The phase reads as cancelled only for the control's callback and is then set back to moved
    // for the scroll view.
    touches.front()->setPhase(UITouchPhase::Cancelled);
    control->touchesCancelled(touches, &event);
    touches.front()->setPhase(UITouchPhase::Moved);
    scrollView->beginDraggingWithTouches(touches, m_touchStart);
    return true;
}

void UITouchDispatcher::finish() {
    for (const auto& recognizer : m_recognizers) {
        // The gate points at this dispatcher's recognizer list, so it is removed once the sequence
        // ends.
        recognizer->setGate({});
        // A tap recognizer waiting for its next tap stays possible.
        if (recognizer->state() != UIGestureRecognizerState::Possible) recognizer->reset();
    }
    m_recognizers.clear();
    m_view.reset();
    m_scrollAncestor.reset();
}

void UITouchDispatcher::clear() {
    // finish leaves held ends in place because they can outlast the sequence; clear also drops
    // them and their observers.
    finish();
    for (const auto& held : m_heldEnds)
        for (const auto& weak : held.waiting)
            if (auto recognizer = weak.lock()) recognizer->setStateObserver({});
    m_heldEnds.clear();
}

bool UITouchDispatcher::viewTouchesCancelled() const {
    // True as soon as any gathered recognizer is active and cancels touches in the view.
    return std::any_of(m_recognizers.begin(), m_recognizers.end(),
        [](const auto& r) { return r->isActive() && r->cancelsTouchesInView(); });
}

void UITouchDispatcher::holdEnd(const UITouchSet& touches) {
    // The view is kept weakly, so the end still goes to the view that was touched after later
    // sequences begin.
    HeldEnd held {m_view, touches, {}};
    for (const auto& recognizer : m_recognizers)
        if (recognizer->delaysTouchesEnded() && recognizer->state() == UIGestureRecognizerState::Possible)
            held.waiting.push_back(recognizer);
    // With no delaying recognizer still possible, the end goes straight to the view.
    if (held.waiting.empty()) {
        UIEvent event(touches, Clock::current().now());
        m_view->touchesEnded(touches, &event);
        return;
    }
    // The lock succeeds here because m_recognizers still holds every one of these recognizers
    // strongly.
    for (const auto& weak : held.waiting)
        weak.lock()->setStateObserver([this](UIGestureRecognizer&) { resolveHeldEnds(); });
    m_heldEnds.push_back(std::move(held));
}

void UITouchDispatcher::resolveHeldEnds() {
    // An entry stays while one of its recognizers is still possible and none is active with
    // cancelsTouchesInView. Otherwise it is removed and its view gets a cancel, when such a
    // recognizer is active, or the held end. For example, once a recognizer that was waiting fails
    // and no other keeps waiting, the view gets its end.
    for (std::size_t i = 0; i < m_heldEnds.size();) {
        auto& held = m_heldEnds[i];
        bool waiting = false;
        bool cancelled = false;
        for (const auto& weak : held.waiting) {
            auto recognizer = weak.lock();
            // A destroyed recognizer counts neither as waiting nor as cancelling.
            if (!recognizer) continue;
            if (recognizer->state() == UIGestureRecognizerState::Possible) waiting = true;
            if (recognizer->isActive() && recognizer->cancelsTouchesInView()) cancelled = true;
        }
        if (waiting && !cancelled) {
            ++i;
            continue;
        }
        // Moved out before erasing, so the entry outlives the erase and the callbacks below.
        HeldEnd done = std::move(held);
        m_heldEnds.erase(m_heldEnds.begin() + std::ptrdiff_t(i));
        for (const auto& weak : done.waiting)
            if (auto recognizer = weak.lock()) recognizer->setStateObserver({});
        auto view = done.view.lock();
        // When the view is gone the held touches are dropped without any callback.
        if (!view) continue;
        for (const auto& touch : done.touches)
            touch->setPhase(cancelled ? UITouchPhase::Cancelled : UITouchPhase::Ended);
        UIEvent event(done.touches, Clock::current().now());
        if (cancelled)
            view->touchesCancelled(done.touches, &event);
        else
            view->touchesEnded(done.touches, &event);
        // The callbacks may have changed the list; start over.
        i = 0;
    }
    // Observers are set again on every entry still held, because an entry resolved above may have
    // cleared one on a recognizer it shares with an entry that remains.
    for (const auto& held : m_heldEnds)
        for (const auto& weak : held.waiting)
            if (auto recognizer = weak.lock())
                recognizer->setStateObserver([this](UIGestureRecognizer&) { resolveHeldEnds(); });
}

// Either delegate saying yes is enough, and each is asked with its own recognizer first.
bool UITouchDispatcher::simultaneous(UIGestureRecognizer& a, UIGestureRecognizer& b) {
    auto da = a.delegate();
    auto db = b.delegate();
    return (da && da->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(a, b))
        || (db && db->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(b, a));
}

bool UITouchDispatcher::mayBegin(UIGestureRecognizer& recognizer) {
    // A control's own single tap beats a one-finger single-tap recognizer of a view above it.
    if (controlKeepsTap(m_view.get(), recognizer)) return false;
    // Refuses while any other recognizer is active and not allowed to run alongside this one.
    for (const auto& other : m_recognizers)
        if (other.get() != &recognizer && other->isActive() && !simultaneous(recognizer, *other))
            return false;
    // On success every other recognizer not allowed alongside this one is failed, so only one of
    // them runs.
    for (const auto& other : m_recognizers)
        if (other.get() != &recognizer && !simultaneous(recognizer, *other)) other->fail();
    return true;
}
