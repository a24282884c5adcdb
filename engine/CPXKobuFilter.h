#pragma once

#include "kit/uikit/UIImage.h"

#include <cstdint>
#include <memory>

/// The line-art filter's per-pixel work on one crop: smooths the premultiplied ARGB buffer in
/// place, then computes the line alpha of every pixel from the lightness against its blurred
/// surroundings, scaled by the face mask placed between the eyes. Lives for one call on the
/// stack; any queue.
class CPXKobuFilter {
public:
    struct Textures {
        std::shared_ptr<UIImage> faceMask; // red channel: 255 lets lines through
        std::shared_ptr<UIImage> linearDodge; // must be 256 x 256
    };

    /// Reads "FaceMask4.png" and "PSLinearDodge.png" through CorePublicClass.
    static Textures loadTextures();

    /// Writes width x height alpha bytes to out. Eye coordinates are -1 when unknown; eyes that
    /// share one x give no lines at all. false when the dodge texture is missing or not
    /// 256 x 256, or the sizes are unusable; out is then untouched.
    bool lineAlpha(uint8_t* argb, uint8_t* out, int width, int height, int rowBytes, int leftEyeX,
        int leftEyeY, int rightEyeX, int rightEyeY, const Textures& textures) const;
};
