#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIImage.h"

#include <memory>
#include <vector>

/// The face-driven steps on a whole face photo: landmarks, the face image list and the
/// face-skin filter. Photos have scale 1 and orientation up; their size in points is their pixel
/// size. Any queue; only one landmark search runs at a time (the locator keeps process state).
namespace UIImageImageProccess {

/// The 77 landmarks (154 floats, x then y, top-left origin, photo pixels) of the face in
/// faceRect; empty when the photo has no bitmap.
std::vector<float> imageInitFace(const UIImage& photo, CGRect faceRect);

/// The six face images: entry 0 the photo redrawn, entries 1 to 5 its expressions. A rectangle
/// without width or height gives the photo itself six times; empty for a photo without bitmap.
std::vector<std::shared_ptr<UIImage>> imageListExpress(
    const std::shared_ptr<UIImage>& photo, CGRect faceRect);

/// Auto levels, then the skin tone curve weighted by how much darker each pixel is than its
/// blurred surroundings. Same size, scale 1; nullptr for a photo without bitmap.
std::shared_ptr<UIImage> imageProcessWithFaceSkinBase(const UIImage& photo);

} // namespace UIImageImageProccess
