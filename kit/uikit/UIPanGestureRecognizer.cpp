/*
 * Tracks the window-coordinate centre of the touches to give a pan's translation and velocity.
 * touchesBegan sets or rebases an origin. touchesMoved updates the last point and the velocity,
 * and moves the state from Possible to Began once the centre strays kHysteresis points from the
 * origin. touchesEnded either rebases for the fingers that remain or ends or fails the gesture.
 * Translation and velocity are kept in window points and are only scaled into a view when read or
 * set, through the two helpers below.
 */
#include "kit/uikit/UIPanGestureRecognizer.h"

#include "kit/dispatch/Clock.h"
#include "kit/uikit/UIView.h"

#include <cmath>

namespace {

// Window distances to a view's: only the scale matters for translations.
CGPoint toViewScale(CGPoint delta, const UIView* view) {
    // With no view the window's scale is kept. Converting the zero point as well and subtracting
    // it cancels the view's position, so only scaling is left; a view that is merely offset in the
    // window returns the delta unchanged.
    if (!view) return delta;
    const CGPoint a = view->convertPointFromView(CGPointZero, nullptr);
    const CGPoint b = view->convertPointFromView(delta, nullptr);
    return CGPoint {b.x - a.x, b.y - a.y};
}

// The reverse of toViewScale: turns a distance in the view's scale back into window points.
CGPoint fromViewScale(CGPoint delta, const UIView* view) {
    if (!view) return delta;
    const CGPoint a = view->convertPointToView(CGPointZero, nullptr);
    const CGPoint b = view->convertPointToView(delta, nullptr);
    return CGPoint {b.x - a.x, b.y - a.y};
}

} // namespace

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    // Once every finger has lifted, the last centre seen stands in for the live one, so the
    // translation stays readable after Ended.
    const CGPoint now = numberOfTouches() > 0 ? locationInView(nullptr) : m_last;
    return toViewScale(CGPoint {now.x - m_origin.x, now.y - m_origin.y}, view);
}

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view) {
    const CGPoint now = numberOfTouches() > 0 ? locationInView(nullptr) : m_last;
    const CGPoint inWindow = fromViewScale(translation, view);
    // Moves the origin so that translationInView(view) reads `translation` from now on. With the
    // centre at (150, 200) and a zero translation, the origin becomes (150, 200).
    m_origin = CGPoint {now.x - inWindow.x, now.y - inWindow.y};
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
    return toViewScale(m_velocity, view);
}

void UIPanGestureRecognizer::rebase() {
    // Keep the translation where it was while the centre jumps to the new set of fingers.
    const CGPoint translation {m_last.x - m_origin.x, m_last.y - m_origin.y};
    // Example: origin (100, 100) and last (130, 100) give a translation of (30, 0). If the centre
    // now sits at (200, 100), the origin becomes (170, 100) and the translation still reads (30,
    // 0).
    m_last = locationInView(nullptr);
    m_origin = CGPoint {m_last.x - translation.x, m_last.y - translation.y};
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // Read before the base call, which adds the new touches to the count.
    const bool first = numberOfTouches() == 0;
    UIGestureRecognizer::touchesBegan(touches, event);
    // Too many fingers fail the gesture only before it begins; a running pan rebases instead and
    // carries on.
    if (numberOfTouches() > m_maximumTouches && state() == UIGestureRecognizerState::Possible) {
        fail();
        return;
    }
    if (first) {
        m_origin = m_last = locationInView(nullptr);
        m_velocity = {};
    } else {
        rebase();
    }
    m_lastTime = Clock::current().now();
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    // Below the minimum the move is ignored entirely, leaving m_last and the velocity as they
    // were.
    if (numberOfTouches() < m_minimumTouches) return;
    const CGPoint p = locationInView(nullptr);
    const double now = Clock::current().now();
    // Velocity is taken only when the clock has advanced, so two events at the same time never
    // divide by zero.
    if (now > m_lastTime) {
        m_velocity = CGPoint {(p.x - m_last.x) / (now - m_lastTime), (p.y - m_last.y) / (now - m_lastTime)};
        m_lastTime = now;
    }
    m_last = p;
    if (state() == UIGestureRecognizerState::Possible) {
        // Distance is measured in window points from the origin: a move of (6, 8) reaches 10 and
        // begins the pan.
        if (std::hypot(p.x - m_origin.x, p.y - m_origin.y) >= kHysteresis)
            setState(UIGestureRecognizerState::Began);
        return;
    }
    if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Changed);
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    const bool running
        = state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed;
    // The base call has already dropped the lifted touches. If enough fingers remain, the pan
    // continues from a rebased origin.
    if (numberOfTouches() > 0 && numberOfTouches() >= m_minimumTouches) {
        rebase();
        return;
    }
    if (running)
        setState(UIGestureRecognizerState::Ended);
    else if (state() == UIGestureRecognizerState::Possible)
        fail();
}

void UIPanGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    // The origin and last point are left as they are; the next first touch resets them.
    m_velocity = {};
}
