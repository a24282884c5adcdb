#pragma once

#include <memory>
#include <string>

extern const char* const kCAMediaTimingFunctionLinear;
extern const char* const kCAMediaTimingFunctionEaseIn;
extern const char* const kCAMediaTimingFunctionEaseOut;
extern const char* const kCAMediaTimingFunctionEaseInEaseOut;
extern const char* const kCAMediaTimingFunctionDefault;

/// A pacing curve: a cubic Bézier from (0, 0) to (1, 1) through two control points, mapping
/// the elapsed fraction of an animation to the fraction of its change. Immutable; any queue.
class CAMediaTimingFunction {
public:
    CAMediaTimingFunction(double c1x, double c1y, double c2x, double c2y)
        : m_c1x(c1x)
        , m_c1y(c1y)
        , m_c2x(c2x)
        , m_c2y(c2y) { }

    /// One of the kCAMediaTimingFunction names; an unknown name gives the linear curve.
    static std::shared_ptr<CAMediaTimingFunction> functionWithName(const std::string& name);

    double solve(double fraction) const;

private:
    double m_c1x, m_c1y, m_c2x, m_c2y;
};
