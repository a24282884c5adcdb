/*
 * Checks that embedded bytes are a PNG or a JPEG and answers their pixel size, refusing any
 * picture whose 4-byte-per-pixel size would exceed the budget. probePicture picks the format from
 * the leading bytes. For a PNG, libpng's simplified API reads the header, the budget is checked,
 * then the whole image is decoded into a scratch buffer so a truncated file fails here. For a
 * JPEG, only the segment chain is walked up to the first frame header, with no decoding.
 */
#include "tools/templatec/PictureInfo.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace templatec {

namespace {

// The eight-byte PNG file signature, compared byte for byte in probePicture.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The product is taken in int64, so sizes up to 65535 on each side cannot overflow; a 1000 x 1000
// picture needs 4,000,000 bytes.
Result<void> withinBudget(int64_t width, int64_t height, int64_t maxPixelBytes, const char* format) {
    if (width * height * 4 <= maxPixelBytes) return {};
    return makeError("picture",
        std::string(format) + ": " + std::to_string(width) + " x " + std::to_string(height) + " needs "
            + std::to_string(width * height * 4) + " bytes of pixels, above "
            + std::to_string(maxPixelBytes));
}

Result<PictureSize> probePng(std::span<const uint8_t> bytes, int64_t maxPixelBytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Only the header is read here; image.message holds libpng's reason on failure.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return makeError("picture", std::string("png: ") + image.message);
    PictureSize size {static_cast<int>(image.width), static_cast<int>(image.height)};
    // The header gives the size: a picture above the budget is refused before its pixels cost
    // anything.
    if (auto fits = withinBudget(image.width, image.height, maxPixelBytes, "png"); !fits) {
        png_image_free(&image);
        return fits.error();
    }
    // Then decoded whole: a picture that stops halfway would leave an empty frame at run time.
    image.format = PNG_FORMAT_RGBA;
    // The pixels are decoded and thrown away; only the success of the decode matters.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return makeError("picture", "png: " + message);
    }
    return size;
}

Result<PictureSize> probeJpeg(std::span<const uint8_t> bytes, int64_t maxPixelBytes) {
    // Starts past the two-byte start-of-image marker checked by probePicture.
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return makeError("picture", "jpeg: marker expected");
        uint8_t marker = bytes[at + 1];
        // A run of 0xFF fill bytes before a marker is skipped one byte at a time.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The big-endian segment length counts its own two bytes but not the marker.
        size_t length = (size_t(bytes[at + 2]) << 8) | bytes[at + 3];
        // Start-of-frame markers; C4, C8 and CC lie in that range but are other kinds of segment.
        bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            // The frame's height and width sit at offsets 5 to 8 from the marker; a file cut
            // before them ends as having no frame header.
            if (at + 9 > bytes.size()) break;
            int height = (bytes[at + 5] << 8) | bytes[at + 6];
            int width = (bytes[at + 7] << 8) | bytes[at + 8];
            if (width == 0 || height == 0) return makeError("picture", "jpeg: empty frame");
            if (auto fits = withinBudget(width, height, maxPixelBytes, "jpeg"); !fits) return fits.error();
            return PictureSize {width, height};
        }
        if (length < 2) return makeError("picture", "jpeg: bad segment length");
        // Skips the marker and the segment: a length of 16 at offset 2 moves to offset 20.
        at += 2 + length;
    }
    return makeError("picture", "jpeg: no frame header");
}

} // namespace

Result<PictureSize> probePicture(std::span<const uint8_t> bytes, int64_t maxPixelBytes) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0)
        return probePng(bytes, maxPixelBytes);
    // Anything else, including bytes too short to hold a signature, is refused.
    if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) return probeJpeg(bytes, maxPixelBytes);
    return makeError("picture", "not a png or jpeg file");
}

} // namespace templatec
