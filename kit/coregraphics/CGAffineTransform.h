/*
 * Affine transform values and their algebra, with a point mapped as the struct's doc comment gives
 * it, so Concat(t1, t2) maps through t1 first. The Make functions build single steps. Translate,
 * Scale and Rotate put a new step in front of an existing transform through Concat. Invert and the
 * Apply functions map points, sizes and rectangles through a transform.
 */
#pragma once

#include "kit/coregraphics/CGGeometry.h"

/// The platform's 2-D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct CGAffineTransform {
    CGFloat a {1};
    CGFloat b {0};
    CGFloat c {0};
    CGFloat d {1};
    CGFloat tx {0};
    CGFloat ty {0};
    bool operator==(const CGAffineTransform&) const = default;
};

inline constexpr CGAffineTransform CGAffineTransformIdentity {};

inline CGAffineTransform CGAffineTransformMake(
    CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
    return {a, b, c, d, tx, ty};
}
inline CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
    return {1, 0, 0, 1, tx, ty};
}
inline CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) {
    return {sx, 0, 0, sy, 0, 0};
}
inline CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
    CGFloat s = std::sin(angle), c = std::cos(angle);
    // Example: angle π/2 gives s 1, c 0, so the point (1, 0) maps to (0, 1), a counterclockwise
    // turn when y points up.
    return {c, s, -s, c, 0, 0};
}

/// t1 then t2.
inline CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    // Example: t1 a translation by (5, 0) and t2 a scale by 2 give tx = 5 * 2 = 10, so (0, 0) goes
    // to (5, 0) and then to (10, 0).
    return {t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c,
        t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

/// These three apply the new step before t, as the platform does.
inline CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
inline CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
inline CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

inline bool CGAffineTransformIsIdentity(CGAffineTransform t) {
    // The comparison is exact, so a transform that only differs from the identity by rounding is
    // not the identity.
    return t == CGAffineTransformIdentity;
}

/// The inverse, or t itself when it cannot be inverted (as the platform answers).
inline CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    CGFloat det = t.a * t.d - t.b * t.c;
    if (det == 0) return t;
    // The linear part is the inverse of the 2x2 matrix, divided by its determinant.
    CGAffineTransform r {t.d / det, -t.b / det, -t.c / det, t.a / det, 0, 0};
    // The inverse translation is minus the old translation carried through the inverse linear
    // part; a translation by (3, 4) gives tx -3 and ty -4.
    r.tx = -(t.tx * r.a + t.ty * r.c);
    r.ty = -(t.tx * r.b + t.ty * r.d);
    return r;
}

inline CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

inline CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

/// The bounding box of the transformed corners.
inline CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    // Standardizing first means a rectangle with a negative width or height still yields its real
    // corners.
    r = CGRectStandardize(r);
    CGPoint p[4] = {CGPointApplyAffineTransform(r.origin, t),
        CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y}, t),
        CGPointApplyAffineTransform({r.origin.x, r.origin.y + r.size.height}, t),
        CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y + r.size.height}, t)};
    CGFloat x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    // Example: rect (0, 0, 2, 1) rotated by π/2 has corners (0, 0), (0, 2), (-1, 0) and (-1, 2),
    // giving (-1, 0, 1, 2).
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
