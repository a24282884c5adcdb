#pragma once

#include "kit/foundation/Result.h"

#include <cstdint>
#include <span>

namespace templatec {

/// Pixel size of an embedded picture.
struct PictureSize {
    int width {0};
    int height {0};
};

/// Checks that bytes are a picture the interpreter can decode (a whole PNG, or a JPEG with a
/// frame header) and answers its size. A picture whose pixels (4 bytes each) would exceed
/// maxPixelBytes is refused from its header, before anything is decoded. Any queue: pure
/// function.
[[nodiscard]] Result<PictureSize> probePicture(std::span<const uint8_t> bytes, int64_t maxPixelBytes);

} // namespace templatec
