/*
 * Plain value types for points, sizes and rectangles in double precision, with free helpers that
 * build, measure, combine and round them. Nearly every edge query first passes the rectangle
 * through CGRectStandardize, so a negative width or height reads as the same area reached from the
 * other corner. CGRectIsEmpty and CGRectOffset work on the raw fields instead. Intersection, union
 * and integral rounding are built from those edge queries and give back rectangles with
 * non-negative sizes.
 */
#pragma once

#include <algorithm>
#include <cmath>

using CGFloat = double;

struct CGPoint {
    CGFloat x {0};
    CGFloat y {0};
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    CGFloat width {0};
    CGFloat height {0};
    bool operator==(const CGSize&) const = default;
};

/// A rectangle by origin and size; the size may be negative, as the platform allows, and the
/// helpers below standardise it where the platform does.
struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;
};

inline constexpr CGPoint CGPointZero {};
inline constexpr CGSize CGSizeZero {};
inline constexpr CGRect CGRectZero {};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) {
    return {x, y};
}
inline CGSize CGSizeMake(CGFloat width, CGFloat height) {
    return {width, height};
}
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return {{x, y}, {width, height}};
}

// Moves the origin to the low corner and flips the sign of each negative side, so the covered area
// stays the same: (5, 5, -2, -3) becomes (3, 2, 2, 3), as the tests expect.
inline CGRect CGRectStandardize(CGRect r) {
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

inline CGFloat CGRectGetMinX(CGRect r) {
    return CGRectStandardize(r).origin.x;
}
inline CGFloat CGRectGetMinY(CGRect r) {
    return CGRectStandardize(r).origin.y;
}
inline CGFloat CGRectGetMaxX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width;
}
inline CGFloat CGRectGetMaxY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height;
}
// The average of the standardised edges, so (5, 5, -2, -3) has its middle at x 4, between 3 and 5.
inline CGFloat CGRectGetMidX(CGRect r) {
    return (CGRectGetMinX(r) + CGRectGetMaxX(r)) / 2;
}
inline CGFloat CGRectGetMidY(CGRect r) {
    return (CGRectGetMinY(r) + CGRectGetMaxY(r)) / 2;
}
// fabs gives the standardised width without the work of moving the origin.
inline CGFloat CGRectGetWidth(CGRect r) {
    return std::fabs(r.size.width);
}
inline CGFloat CGRectGetHeight(CGRect r) {
    return std::fabs(r.size.height);
}

// Only a zero side counts as empty; a negative side is not standardised here and does not make the
// rectangle empty.
inline bool CGRectIsEmpty(CGRect r) {
    return r.size.width == 0 || r.size.height == 0;
}

// Half-open: the minimum edges are inside and the maximum edges outside, so a point on a shared
// border belongs to just one of two abutting rectangles.
inline bool CGRectContainsPoint(CGRect r, CGPoint p) {
    return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r)
        && p.y < CGRectGetMaxY(r);
}

/// The common part of two rectangles, or an empty rectangle at the origin when they miss.
inline CGRect CGRectIntersection(CGRect a, CGRect b) {
    CGFloat x0 = std::max(CGRectGetMinX(a), CGRectGetMinX(b));
    CGFloat y0 = std::max(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
    CGFloat y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    // Rectangles that touch or miss give CGRectZero, not an empty rectangle where they meet: (0,
    // 0, 1, 1) and (2, 2, 1, 1) give x0 = 2 and x1 = 1.
    if (x1 <= x0 || y1 <= y0) return CGRectZero;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

inline CGRect CGRectUnion(CGRect a, CGRect b) {
    // An empty rectangle adds nothing, so it is skipped rather than letting its origin stretch the
    // union.
    if (CGRectIsEmpty(a)) return CGRectStandardize(b);
    if (CGRectIsEmpty(b)) return CGRectStandardize(a);
    CGFloat x0 = std::min(CGRectGetMinX(a), CGRectGetMinX(b));
    CGFloat y0 = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
    CGFloat y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

/// The smallest rectangle of whole numbers that holds the rectangle.
inline CGRect CGRectIntegral(CGRect r) {
    r = CGRectStandardize(r);
    // Low edges go down and high edges go up: (0.5, 1.2, 2, 2) spans x 0..3 and y 1..4, giving (0,
    // 1, 3, 3).
    CGFloat x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
    CGFloat x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

inline CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    r = CGRectStandardize(r);
    // Positive dx and dy shrink each side by that much; nothing clamps, so an inset above half a
    // side leaves a negative size.
    return CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}

inline CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    // Only the origin moves; the size, even a negative one, is kept as given.
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}
