#pragma once

#include "engine/PixelBuffer.h"
#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIImage.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

/// Conversions between a UIImage and the engine's ARGB buffers (width x height x 4 bytes A, R,
/// G, B, rows top-down, no padding), and the upright rescaling of an image. Buffers use the
/// bitmap's pixel size, before orientation. Any queue: no state between calls.
namespace UIImageImageData {

/// Upright, scale 1, opaque (transparent parts come out white) copy of size
/// int(sx x upright width) x int(sy x upright height); nullptr for an orientation outside the
/// eight, an empty result size or an image without bitmap.
std::shared_ptr<UIImage> imageWithScaleWidth(const UIImage& image, float sx, float sy);
/// Shrunk (never enlarged) so neither bitmap side exceeds maxLength; always an upright copy.
std::shared_ptr<UIImage> imageWithMaxLength(const UIImage& image, int maxLength);

/// Premultiplied buffer; empty when the image has no pixels.
std::vector<uint8_t> ARGBData(const UIImage& image);
/// Straight-alpha buffer: colour x 255 / alpha, truncated and held at 255; (0, 0, 0, 0) where
/// alpha is 0. Empty when the image has no pixels.
std::vector<uint8_t> PNGImageData(const UIImage& image);
/// The same into buffer, whose memory is reused when it is large enough.
void PNGImageDataInto(const UIImage& image, std::vector<uint8_t>& buffer);
void PNGImageDataInto(const UIImage& image, engine::PixelBuffer& buffer);
/// ARGBData into buffer, whose memory is reused when it is large enough.
void ARGBDataInto(const UIImage& image, engine::PixelBuffer& buffer);

/// An image (scale 1, up) holding a copy of width x height premultiplied pixels; nullptr when a
/// side is not positive or the buffer is shorter than the size says.
std::shared_ptr<UIImage> imageWithARGBData(std::span<const uint8_t> argb, int width, int height);
/// As above with the size truncated to whole pixels.
std::shared_ptr<UIImage> imageWithARGBData(std::span<const uint8_t> argb, CGSize size);

} // namespace UIImageImageData
