#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/Result.h"
#include "kit/uikit/UIImage.h"

#include <array>
#include <memory>
#include <vector>

/// A picture for judging where the landmarks land: the photo, scaled so the largest face is
/// large enough to read, with each face's box and the 77 points the stickers of that face are
/// made with, each numbered. Any queue; the landmark search inside runs one at a time.
struct LandmarkSheet {
    struct Face {
        CGRect box; // the detector's box, photo pixels, top-left origin
        std::array<float, 154> points {}; // the 77 points (x, y), photo pixels
    };
    std::vector<Face> faces; // largest first
    std::shared_ptr<UIImage> image; // the drawing

    /// Fails when no face is found.
    [[nodiscard]] static Result<LandmarkSheet> make(const UIImage& source);
};
