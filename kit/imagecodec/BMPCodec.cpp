/*
 * Decodes an uncompressed bitmap of 8, 24 or 32 bits per pixel into a packed ARGB image, reading
 * every header field as little-endian through the two local helpers. The header, palette and pixel
 * extents are all checked against the buffer before any pixel is read, so the row loop indexes
 * without further checks. Rows are taken bottom-up unless the stored height is negative.
 */
#include "kit/imagecodec/ImageFormats.h"

#include "kit/coregraphics/LargeBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace ImageCodec::formats {

Result<DecodedImage> decodeBMP(std::span<const uint8_t> bytes) {
    auto u16 = [&](size_t at) { return unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    // 54 bytes covers the 14-byte file header plus a 40-byte info header, which is the smallest
    // header accepted below.
    if (bytes.size() < 54) return refuse("bmp: truncated header");
    uint32_t dataOffset = u32(10), headerSize = u32(14);
    if (headerSize < 40 || 14 + uint64_t(headerSize) > bytes.size()) return refuse("bmp: unsupported header");
    int64_t width = int32_t(u32(18)), height = int32_t(u32(22));
    unsigned bits = u16(28);
    uint32_t compression = u32(30), paletteCount = u32(46);
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (!CGImage::sizeIsAcceptable(width, height)) return refuse("bmp: bad size");
    if (!(compression == 0 || (compression == 3 && bits == 32)))
        return refuse("bmp: compressed files are not read");
    if (bits != 8 && bits != 24 && bits != 32) return refuse("bmp: unsupported bit depth");
    // Rows are padded to whole 32-bit words. A 3-pixel 24-bit row has 72 bits, which rounds up to
    // 96, so the stride is 12 bytes.
    uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    if (dataOffset > bytes.size() || stride * uint64_t(height) > bytes.size() - dataOffset)
        return refuse("bmp: truncated pixel data");
    std::vector<uint32_t> palette;
    if (bits == 8) {
        // A count of 0, or one above 256, means a full 256-entry table. The table starts right
        // after the info header and must end before the pixel data. Its entries are stored blue,
        // green, red, then a spare byte.
        if (paletteCount == 0 || paletteCount > 256) paletteCount = 256;
        size_t at = 14 + headerSize;
        if (at + uint64_t(paletteCount) * 4 > dataOffset) return refuse("bmp: truncated palette");
        for (uint32_t i = 0; i < paletteCount; ++i, at += 4)
            palette.push_back(packARGB(255, bytes[at + 2], bytes[at + 1], bytes[at]));
        // Padding to 256 entries lets any byte index the table, and unlisted indexes read as
        // opaque black.
        palette.resize(256, packARGB(255, 0, 0, 0));
    }
    // Bitfields are accepted only as the plain red, green and blue masks at offsets 54, 58 and 62,
    // so the byte layout matches the uncompressed 32-bit case.
    if (compression == 3
        && (headerSize < 52 || u32(54) != 0x00FF0000 || u32(58) != 0x0000FF00 || u32(62) != 0x000000FF))
        return refuse("bmp: unsupported channel masks");
    // 32-bit files carry alpha only when the header names an alpha mask; others leave it 0.
    bool hasAlpha = bits == 32 && compression == 3 && headerSize >= 56 && u32(66) == 0xFF000000;
    // Every pixel is written below, so they are not cleared first.
    auto pixels = CGImage::unclearedPixels(int(width), int(height));
    if (!pixels) return refuse("bmp: out of memory");
    for (int64_t y = 0; y < height; ++y) {
        // Bottom-up files store the last image row first, so output row y comes from file row
        // height-1-y. With a height of 4, output row 0 reads file row 3.
        const uint8_t* row = bytes.data() + dataOffset + stride * uint64_t(topDown ? y : height - 1 - y);
        uint32_t* out = pixels.get() + size_t(y) * size_t(width);
        for (int64_t x = 0; x < width; ++x) {
            if (bits == 8) {
                out[x] = palette[row[x]];
            } else if (bits == 24) {
                out[x] = packARGB(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            } else {
                const uint8_t* p = row + 4 * x;
                uint8_t a = hasAlpha ? p[3] : 255;
                // Each colour channel passes through premultiply with the pixel's alpha. Without
                // an alpha mask, byte 3 is ignored and the alpha is 255.
                out[x] = packARGB(a, premultiply(p[2], a), premultiply(p[1], a), premultiply(p[0], a));
            }
        }
    }
    return DecodedImage {CGImage::createWithWrittenPixels(std::move(pixels), int(width), int(height))};
}

} // namespace ImageCodec::formats
