#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/Result.h"
#include "kit/uikit/UIImage.h"

#include <memory>
#include <optional>
#include <vector>

/// A face photo made ready as the camera would hand it over: the face found, the photo cut to
/// 240 x 320 with the face where the head mask expects it, the face rectangle of that photo and
/// its six face images. Any queue; the landmark search inside runs one at a time.
struct PreviewPhoto {
    std::shared_ptr<UIImage> photo; // 240 x 320
    CGRect faceRect;
    std::vector<std::shared_ptr<UIImage>> faces; // the photo, then its five expressions
    // Where the photo came from: a point (u, v) of it is (u - 120) / scale + centre of the source.
    double placementScale {1};
    CGPoint sourceCentre {0, 0};

    /// Fails when no face is found.
    [[nodiscard]] static Result<PreviewPhoto> make(const UIImage& source);
    /// The photo of one face of an upright source, without its face images.
    [[nodiscard]] static Result<PreviewPhoto> place(const UIImage& upright, CGRect face);
    /// The 77 landmarks the stickers are made with, as (x, y) pairs in pixels of the source.
    std::vector<float> sourceLandmarks() const;

    /// Every face of an upright photo, largest first, top-left origin.
    static std::vector<CGRect> allFaces(const UIImage& image);
    static std::optional<CGRect> largestFace(const UIImage& image);
};
