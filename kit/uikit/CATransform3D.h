#pragma once

#include "kit/coregraphics/CGAffineTransform.h"

/// A 4 x 4 layer transform in the platform's row-vector layout (m41, m42 translate). Views use
/// its affine part; the kit draws in two dimensions. Any queue: a value.
struct CATransform3D {
    double m11 {1}, m12 {0}, m13 {0}, m14 {0};
    double m21 {0}, m22 {1}, m23 {0}, m24 {0};
    double m31 {0}, m32 {0}, m33 {1}, m34 {0};
    double m41 {0}, m42 {0}, m43 {0}, m44 {1};

    bool operator==(const CATransform3D&) const = default;
};

extern const CATransform3D CATransform3DIdentity;

bool CATransform3DIsIdentity(const CATransform3D& t);
CATransform3D CATransform3DMakeScale(double sx, double sy, double sz);
CATransform3D CATransform3DMakeTranslation(double tx, double ty, double tz);
/// Rotation by `angle` radians about the axis (x, y, z).
CATransform3D CATransform3DMakeRotation(double angle, double x, double y, double z);
/// a then b.
CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b);
CATransform3D CATransform3DScale(const CATransform3D& t, double sx, double sy, double sz);
CATransform3D CATransform3DRotate(const CATransform3D& t, double angle, double x, double y, double z);
CATransform3D CATransform3DTranslate(const CATransform3D& t, double tx, double ty, double tz);
CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& m);
CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t);

/// In-between transform for animations: translation, scale and rotation of the affine part are
/// interpolated separately, so a scale from 0.01 to 1 grows evenly and a turn turns.
CATransform3D CATransform3DInterpolate(const CATransform3D& from, const CATransform3D& to, double fraction);
