/*
 * Drives the long-press recognizer through its states from raw touches. Once exactly the required
 * number of touches are down, it records their location and arms a one-shot main-queue timer that
 * moves Possible to Began after the minimum duration. Moving past the allowance while still
 * Possible cancels the timer and fails. Moving after Began reports Changed, and lifting ends a
 * recognized press or fails an unrecognized one.
 */
#include "kit/uikit/UILongPressGestureRecognizer.h"

#include "kit/dispatch/DispatchQueue.h"

#include <cmath>

UILongPressGestureRecognizer::~UILongPressGestureRecognizer() {
    if (m_timer) m_timer->cancel();
}

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    // Only a gesture still in Possible counts touches; any other state is left as it is.
    if (state() != UIGestureRecognizerState::Possible) return;
    // Too many fingers fail at once, and too few just wait. With two required, the first touch
    // returns below and the second arms the timer.
    if (numberOfTouches() > m_touchesRequired) {
        fail();
        return;
    }
    if (numberOfTouches() < m_touchesRequired) return;
    m_start = locationInView(nullptr);
    // The timer keeps only a weak reference, so it does not keep a destroyed recognizer alive, and
    // the raw this is used only after lock succeeds.
    std::weak_ptr<UIGestureRecognizer> weakSelf = shared_from_this();
    m_timer = DispatchQueue::main()->after(m_minimumPressDuration, [weakSelf, this] {
        auto self = weakSelf.lock();
        if (self && state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Began);
    });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (state() == UIGestureRecognizerState::Possible) {
        const CGPoint p = locationInView(nullptr);
        // Straight-line distance from the start: with 10 points allowed, a drift of (6, 8) is
        // exactly 10 and passes, while (6, 9) fails.
        if (std::hypot(p.x - m_start.x, p.y - m_start.y) > m_allowableMovement) {
            if (m_timer) m_timer->cancel();
            fail();
        }
        return;
    }
    if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Changed);
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    // Cancelled before the state check, so a lift before the duration cannot fire Began later.
    if (m_timer) m_timer->cancel();
    if (state() == UIGestureRecognizerState::Possible)
        fail();
    else if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Ended);
}

void UILongPressGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    if (m_timer) m_timer->cancel();
    m_timer.reset();
}
