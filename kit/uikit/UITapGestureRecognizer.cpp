/*
 * Recognizes a run of taps from touch counts and the main-queue clock. touchesBegan tracks the
 * most fingers down, touchesMoved fails on drift past kAllowableMovement, and touchesEnded, once
 * every finger has lifted, counts a tap or fails. Between taps a main-queue timer waits
 * kTapInterval, then fails and resets; reset cancels that timer and clears the counts.
 */
#include "kit/uikit/UITapGestureRecognizer.h"

#include "kit/dispatch/DispatchQueue.h"

#include <cmath>

UITapGestureRecognizer::~UITapGestureRecognizer() {
    if (m_timer) m_timer->cancel();
}

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    if (state() != UIGestureRecognizerState::Possible) return;
    // A finger landing in time cancels the pending between-taps timeout.
    if (m_timer) m_timer->cancel();
    m_maxTouches = std::max(m_maxTouches, numberOfTouches());
    if (m_maxTouches > m_touchesRequired) fail();
    // The start point is taken again when the first finger lands or when the count reaches a new
    // most, so drift is measured from where all fingers came down.
    if (numberOfTouches() == 1 || m_maxTouches == numberOfTouches()) m_start = locationInView(nullptr);
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    const CGPoint p = locationInView(nullptr);
    if (std::hypot(p.x - m_start.x, p.y - m_start.y) > kAllowableMovement) fail();
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    if (state() != UIGestureRecognizerState::Possible || numberOfTouches() > 0) return;
    if (m_maxTouches != m_touchesRequired) {
        fail();
        return;
    }
    m_maxTouches = 0;
    if (++m_taps >= m_tapsRequired) {
        setState(UIGestureRecognizerStateRecognized);
        return;
    }
    startWaiting();
}

void UITapGestureRecognizer::startWaiting() {
    // The weak capture lets the recognizer be destroyed while the timer is pending; the block then
    // does nothing.
    std::weak_ptr<UIGestureRecognizer> weakSelf = shared_from_this();
    m_timer = DispatchQueue::main()->after(kTapInterval, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->fail();
        self->reset();
    });
}

void UITapGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    if (m_timer) m_timer->cancel();
    m_timer.reset();
    m_taps = 0;
    m_maxTouches = 0;
}
