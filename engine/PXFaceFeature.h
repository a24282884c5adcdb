#pragma once

#include "kit/coregraphics/CGGeometry.h"

/// One detected face: its rectangle and, when found, its eye points ("left" is the image-left
/// eye). Still photos give points with a top-left origin, camera frames frame pixels with a
/// bottom-left origin and no eyes. Plain value, any queue.
struct PXFaceFeature {
    CGRect bounds;
    bool hasLeftEyePosition {false};
    CGPoint leftEyePosition;
    bool hasRightEyePosition {false};
    CGPoint rightEyePosition;
};
