/*
 * Measures the angle of the line from the first touch to the second and accumulates its change
 * into a rotation since the second finger came down. touchesBegan records the base angle and
 * starts tracking. touchesMoved unwraps each step, so the rotation can pass half a turn, and
 * begins the gesture once the rotation reaches kThreshold. touchesEnded stops tracking and ends or
 * fails the gesture when fewer than two fingers remain.
 */
#include "kit/uikit/UIRotationGestureRecognizer.h"

#include "kit/dispatch/Clock.h"

#include <cmath>
#include <numbers>

namespace {

// Brings an angle into the range above -pi up to pi: 3pi/2 becomes -pi/2.
double wrapped(double radians) {
    while (radians > std::numbers::pi)
        radians -= 2 * std::numbers::pi;
    while (radians <= -std::numbers::pi)
        radians += 2 * std::numbers::pi;
    return radians;
}

} // namespace

double UIRotationGestureRecognizer::angle() const {
    const CGPoint a = locationOfTouch(0, nullptr), b = locationOfTouch(1, nullptr);
    // Screen y grows downward, so a clockwise turn raises this angle.
    return std::atan2(b.y - a.y, b.x - a.x);
}

void UIRotationGestureRecognizer::setRotation(double rotation) {
    // Shifts the base so the current angle reads as `rotation`.
    if (numberOfTouches() >= 2) m_baseAngle = angle() - rotation;
    m_rotation = rotation;
}

void UIRotationGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    if (numberOfTouches() == 2 && state() == UIGestureRecognizerState::Possible) {
        m_baseAngle = angle();
        m_rotation = 0;
        m_tracking = true;
        m_lastTime = Clock::current().now();
    }
}

void UIRotationGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    // Tracking starts only when two fingers come down while the gesture is possible. Example of
    // the unwrapping below: with the rotation at 3.0 and the raw difference from the base at -3.1,
    // the step of -6.1 wraps to about 0.18, so the rotation becomes about 3.18 instead of jumping
    // back.
    if (numberOfTouches() < 2 || !m_tracking) return;
    // Follow the turn past half a circle by adding each step's smallest change.
    const double rotation = m_rotation + wrapped(angle() - m_baseAngle - m_rotation);
    const double now = Clock::current().now();
    if (now > m_lastTime) {
        m_velocity = (rotation - m_rotation) / (now - m_lastTime);
        m_lastTime = now;
    }
    m_rotation = rotation;
    if (state() == UIGestureRecognizerState::Possible) {
        // kThreshold is 0.09 radians, about five degrees.
        if (std::fabs(rotation) >= kThreshold) setState(UIGestureRecognizerState::Began);
        return;
    }
    if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Changed);
}

void UIRotationGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    if (numberOfTouches() >= 2) return;
    // Tracking stops as soon as fewer than two fingers remain, so later moves leave the rotation
    // as it is.
    m_tracking = false;
    if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Ended);
    else if (state() == UIGestureRecognizerState::Possible && numberOfTouches() == 0)
        fail();
}

void UIRotationGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    m_rotation = 0;
    m_velocity = 0;
    m_tracking = false;
}
