/*
 * Measures the spread between the first two touches in window points and turns it into a scale
 * against the spread when the second finger came down. touchesBegan records that base spread.
 * touchesMoved derives scale and velocity, and begins the gesture once the scale is kThreshold
 * away from 1. touchesEnded ends or fails the gesture when fewer than two fingers remain.
 */
#include "kit/uikit/UIPinchGestureRecognizer.h"

#include "kit/dispatch/Clock.h"

#include <cmath>

double UIPinchGestureRecognizer::spread() const {
    const CGPoint a = locationOfTouch(0, nullptr), b = locationOfTouch(1, nullptr);
    return std::hypot(a.x - b.x, a.y - b.y);
}

void UIPinchGestureRecognizer::setScale(double scale) {
    // The current spread now reads as `scale`.
    if (numberOfTouches() >= 2 && scale > 0) m_baseSpread = spread() / scale;
    m_scale = scale;
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    // Only the arrival of the second finger sets the base; a third finger does not.
    if (numberOfTouches() == 2 && state() == UIGestureRecognizerState::Possible) {
        m_baseSpread = spread();
        m_scale = 1;
        m_lastTime = Clock::current().now();
    }
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    // A zero base, as after reset or with both fingers at one point, would divide by zero.
    if (numberOfTouches() < 2 || m_baseSpread <= 0) return;
    const double scale = spread() / m_baseSpread;
    const double now = Clock::current().now();
    if (now > m_lastTime) {
        m_velocity = (scale - m_scale) / (now - m_lastTime);
        m_lastTime = now;
    }
    m_scale = scale;
    if (state() == UIGestureRecognizerState::Possible) {
        // With kThreshold at 0.05, fingers that start 200 apart must reach 210 or 190 before the
        // pinch begins.
        if (std::fabs(scale - 1) >= kThreshold) setState(UIGestureRecognizerState::Began);
        return;
    }
    if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Changed);
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    if (numberOfTouches() >= 2) return;
    // A possible pinch left with one finger waits; it fails only once every finger has lifted.
    if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Ended);
    else if (state() == UIGestureRecognizerState::Possible && numberOfTouches() == 0)
        fail();
}

void UIPinchGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    m_scale = 1;
    m_velocity = 0;
    m_baseSpread = 0;
}
