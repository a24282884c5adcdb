/*
 * Maps the timing names to control points and evaluates the curve. solve finds the curve parameter
 * t whose x equals the fraction, then returns y at that t. Newton steps come first, with bisection
 * as the fallback.
 */
#include "kit/uikit/CAMediaTimingFunction.h"

#include <algorithm>
#include <cmath>

const char* const kCAMediaTimingFunctionLinear = "linear";
const char* const kCAMediaTimingFunctionEaseIn = "easeIn";
const char* const kCAMediaTimingFunctionEaseOut = "easeOut";
const char* const kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
const char* const kCAMediaTimingFunctionDefault = "default";

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const std::string& name) {
    if (name == kCAMediaTimingFunctionEaseIn) return std::make_shared<CAMediaTimingFunction>(0.42, 0, 1, 1);
    if (name == kCAMediaTimingFunctionEaseOut) return std::make_shared<CAMediaTimingFunction>(0, 0, 0.58, 1);
    if (name == kCAMediaTimingFunctionEaseInEaseOut)
        return std::make_shared<CAMediaTimingFunction>(0.42, 0, 0.58, 1);
    if (name == kCAMediaTimingFunctionDefault)
        return std::make_shared<CAMediaTimingFunction>(0.25, 0.1, 0.25, 1);
    // Linear and unknown names both give (0, 0, 1, 1); there x(t) = y(t), so solve returns its
    // input.
    return std::make_shared<CAMediaTimingFunction>(0, 0, 1, 1);
}

namespace {

// One coordinate of the cubic whose ends are 0 and 1, with inner control values p1 and p2.
double bezier(double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

// The derivative of bezier with respect to t, used for the Newton step.
double bezierSlope(double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

} // namespace

double CAMediaTimingFunction::solve(double fraction) const {
    const double x = std::clamp(fraction, 0.0, 1.0);
    // The ends are returned exactly, without iterating.
    if (x == 0 || x == 1) return x;
    // Newton steps on x(t) = fraction, then bisection when the slope is too flat.
    double t = x;
    // Example, linear at 0.5: x(0.5) = 0.5, so the error is 0 and y(0.5) = 0.5 is returned on the
    // first step.
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(m_c1x, m_c2x, t) - x;
        if (std::fabs(error) < 1e-7) return bezier(m_c1y, m_c2y, t);
        const double slope = bezierSlope(m_c1x, m_c2x, t);
        if (std::fabs(slope) < 1e-6) break;
        t -= error / slope;
    }
    // Bisection relies on x(t) increasing over [0, 1]. After 60 halvings it returns y at the last
    // t, even if the tolerance was not reached.
    double low = 0, high = 1;
    t = x;
    for (int i = 0; i < 60; ++i) {
        const double value = bezier(m_c1x, m_c2x, t);
        if (std::fabs(value - x) < 1e-7) break;
        if (value < x)
            low = t;
        else
            high = t;
        t = (low + high) / 2;
    }
    return bezier(m_c1y, m_c2y, t);
}
