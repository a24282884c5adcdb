#pragma once

#include "kit/coregraphics/CGGeometry.h"

/// A point or rectangle of a face feature: image pixels, origin at the bottom-left of the image
/// (y counted upward from its bottom edge).
using CIFeaturePoint = CGPoint;
using CIFeatureRect = CGRect;

/// One face that CIDetector found. "Left" and "right" are as seen in the picture: the left eye
/// is the one nearer the image's left edge. Plain value, any queue.
struct CIFaceFeature {
    CGRect bounds;
    bool hasLeftEyePosition {false};
    CGPoint leftEyePosition;
    bool hasRightEyePosition {false};
    CGPoint rightEyePosition;
};
