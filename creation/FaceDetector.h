#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIImage.h"

#include <memory>

/// Finds where to cut a photo so its face sits in the middle of a crop of a wanted shape, with
/// room around it, and redraws photos upright. Keeps no state: each call makes its own
/// detector and image context, so any queue.
class FaceDetector {
public:
    static constexpr float kDefaultCropFactor = 1.45f;

    /// getFaceRect with the factor 1.45.
    static CGRect getFaceRect(const UIImage& image, CGSize size);
    /// The crop (upright photo pixels, top-left origin) spanning factor x the first detected
    /// face, shaped like size, fitted and slid inside the photo; zero when no face is found.
    static CGRect getFaceRect(const UIImage& image, CGSize size, float cropRangeIncreased);
    /// The crop around a face (top-left origin) in a photo of photoSize; the arithmetic of
    /// getFaceRect after the search.
    static CGRect cropRectForFace(CGRect face, CGSize photoSize, CGSize size, float cropRangeIncreased);
    /// The picture drawn upright at scale 1 (one point per pixel); nullptr for an image without
    /// bitmap or an orientation outside the eight.
    static std::shared_ptr<UIImage> rotateImage(const UIImage& image);
};

/// The same upright redraw as an operation of the image.
namespace UIImageCorrect {
std::shared_ptr<UIImage> correct(const UIImage& image);
} // namespace UIImageCorrect
