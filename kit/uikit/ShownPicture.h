#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

class UIImage;

/// What a picture from a server may cost where a screen keeps it while it lives, shown in a box
/// of points: it is decoded towards the box's pixels at the window's largest zoom, never more
/// than about a million pixels, and refused from its header when it is far larger than that (a
/// picture whose format is decoded whole before the shrink costs at most that while it
/// decodes). A shrunk picture keeps the size in points of the whole one. Any queue.
struct ShownPicture {
    /// The largest window zoom the program takes (--zoom).
    static constexpr double kLargestZoom = 8;
    static constexpr int64_t kMaxKeptPixels = int64_t(1) << 20;
    /// How many times the kept pixels a picture may hold before it is refused unread.
    static constexpr int64_t kFarLargerFactor = 16;
    /// Never more than this from a header, however large the box: what the launch cover and the
    /// shop's thumbnails took before.
    static constexpr int64_t kMaxSourcePixels = 4'000'000;

    int64_t keptPixels {kMaxKeptPixels};
    int64_t maxSourcePixels {kMaxSourcePixels};

    static ShownPicture inBox(CGSize points);

    /// The picture, or why it is refused (also logged as a warning, one line with `what` and the
    /// reason); `scale` is the scale of the whole picture.
    [[nodiscard]] Result<std::shared_ptr<UIImage>> decode(
        std::span<const uint8_t> bytes, std::string_view what, double scale = 1) const;
    /// The same, logging nothing: for a caller that logs a refusal with the picture's own name.
    [[nodiscard]] Result<std::shared_ptr<UIImage>> decodeQuietly(
        std::span<const uint8_t> bytes, double scale = 1) const;
    /// The same for a regular file of at most UIImage::kMaxFileBytes, at the scale its name gives
    /// (UIImage::scaleForFileName).
    [[nodiscard]] Result<std::shared_ptr<UIImage>> decodeFile(const std::filesystem::path& path) const;
};
