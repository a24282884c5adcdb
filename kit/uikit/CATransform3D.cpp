/*
 * Builds and combines 4x4 matrices in row-vector order, converts them to and from the affine part,
 * and interpolates transforms. Interpolation decomposes only the 2D part into translation, scale
 * and rotation.
 */
#include "kit/uikit/CATransform3D.h"

#include <cmath>

// Every member default makes it the identity matrix.
const CATransform3D CATransform3DIdentity {};

bool CATransform3DIsIdentity(const CATransform3D& t) {
    return t == CATransform3DIdentity;
}

CATransform3D CATransform3DMakeScale(double sx, double sy, double sz) {
    CATransform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}

CATransform3D CATransform3DMakeTranslation(double tx, double ty, double tz) {
    CATransform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}

CATransform3D CATransform3DMakeRotation(double angle, double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    // A zero axis gives the identity; otherwise the axis is normalised first.
    if (length == 0) return CATransform3DIdentity;
    x /= length;
    y /= length;
    z /= length;
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    CATransform3D t;
    t.m11 = x * x * k + c;
    t.m12 = x * y * k + z * s;
    t.m13 = x * z * k - y * s;
    t.m21 = y * x * k - z * s;
    t.m22 = y * y * k + c;
    t.m23 = y * z * k + x * s;
    t.m31 = z * x * k + y * s;
    t.m32 = z * y * k - x * s;
    t.m33 = z * z * k + c;
    return t;
}

// Computes the plain product A * B. With row vectors, a point is multiplied by a first and then by
// b.
CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b) {
    const double A[4][4] = {{a.m11, a.m12, a.m13, a.m14}, {a.m21, a.m22, a.m23, a.m24},
        {a.m31, a.m32, a.m33, a.m34}, {a.m41, a.m42, a.m43, a.m44}};
    const double B[4][4] = {{b.m11, b.m12, b.m13, b.m14}, {b.m21, b.m22, b.m23, b.m24},
        {b.m31, b.m32, b.m33, b.m34}, {b.m41, b.m42, b.m43, b.m44}};
    double R[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            R[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                R[i][j] += A[i][k] * B[k][j];
        }
    return CATransform3D {R[0][0], R[0][1], R[0][2], R[0][3], R[1][0], R[1][1], R[1][2], R[1][3], R[2][0],
        R[2][1], R[2][2], R[2][3], R[3][0], R[3][1], R[3][2], R[3][3]};
}

CATransform3D CATransform3DScale(const CATransform3D& t, double sx, double sy, double sz) {
    // The new operation is the first operand, so it applies to points before t does.
    return CATransform3DConcat(CATransform3DMakeScale(sx, sy, sz), t);
}

CATransform3D CATransform3DRotate(const CATransform3D& t, double angle, double x, double y, double z) {
    return CATransform3DConcat(CATransform3DMakeRotation(angle, x, y, z), t);
}

CATransform3D CATransform3DTranslate(const CATransform3D& t, double tx, double ty, double tz) {
    return CATransform3DConcat(CATransform3DMakeTranslation(tx, ty, tz), t);
}

CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& m) {
    CATransform3D t;
    t.m11 = m.a;
    t.m12 = m.b;
    t.m21 = m.c;
    t.m22 = m.d;
    t.m41 = m.tx;
    t.m42 = m.ty;
    return t;
}

CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t) {
    // Keeps the 2D entries; z and perspective are dropped.
    return CGAffineTransform {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}

namespace {

struct Decomposed {
    double tx, ty, sx, sy, angle;
};

// sx is the length of the first row, angle is its direction, and sy is the determinant divided by
// sx, so a mirror gives a negative sy. Example: m11 = 0, m12 = 2, m21 = -3, m22 = 0 give sx = 2,
// angle = pi/2, sy = 3.
Decomposed decompose(const CATransform3D& t) {
    Decomposed d {t.m41, t.m42, 0, 0, 0};
    d.sx = std::hypot(t.m11, t.m12);
    // A zero first row has no direction, so the angle stays 0 and sy is the length of the second
    // row.
    if (d.sx == 0) {
        d.sy = std::hypot(t.m21, t.m22);
        return d;
    }
    d.angle = std::atan2(t.m12, t.m11);
    d.sy = (t.m11 * t.m22 - t.m12 * t.m21) / d.sx;
    return d;
}

double mix(double a, double b, double f) {
    return a + (b - a) * f;
}

} // namespace

CATransform3D CATransform3DInterpolate(const CATransform3D& from, const CATransform3D& to, double fraction) {
    const Decomposed a = decompose(from), b = decompose(to);
    double angleTo = b.angle;
    // Takes the shorter way round. Example: from 170 to -170 degrees, angleTo becomes 190, a turn
    // of 20 degrees rather than 340.
    if (angleTo - a.angle > M_PI) angleTo -= 2 * M_PI;
    if (a.angle - angleTo > M_PI) angleTo += 2 * M_PI;
    const double sx = mix(a.sx, b.sx, fraction), sy = mix(a.sy, b.sy, fraction);
    const double angle = mix(a.angle, angleTo, fraction);
    CATransform3D t;
    t.m11 = sx * std::cos(angle);
    t.m12 = sx * std::sin(angle);
    t.m21 = -sy * std::sin(angle);
    t.m22 = sy * std::cos(angle);
    // Apart from the affine part, only m33 is blended; every other entry keeps its identity value.
    t.m33 = mix(from.m33, to.m33, fraction);
    t.m41 = mix(a.tx, b.tx, fraction);
    t.m42 = mix(a.ty, b.ty, fraction);
    return t;
}
