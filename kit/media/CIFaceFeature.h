#pragma once

/// A point of a face feature, in image pixels with the origin at the bottom-left.
struct CIFeaturePoint {
    double x {0};
    double y {0};
};

/// A rectangle of a face feature: origin at its bottom-left corner, y counted upward from the
/// bottom edge of the image.
struct CIFeatureRect {
    CIFeaturePoint origin;
    struct {
        double width {0};
        double height {0};
    } size;
};

/// One face that CIDetector found. "Left" and "right" are as seen in the picture: the left eye
/// is the one nearer the image's left edge. Plain value, any queue.
struct CIFaceFeature {
    CIFeatureRect bounds;
    bool hasLeftEyePosition {false};
    CIFeaturePoint leftEyePosition;
    bool hasRightEyePosition {false};
    CIFeaturePoint rightEyePosition;
};
