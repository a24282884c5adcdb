#pragma once

#include "kit/imagecodec/ImageCodec.h"

#include <string>

/// The per-format codecs behind ImageCodec, one file a format. Each refuses bad bytes with an
/// Error and never leaves our code by exit() or a long jump. ImageCodec sniffs the format and
/// picks the codec; callers outside this folder use ImageCodec.
namespace ImageCodec::formats {

inline constexpr const char* kDomain = "image";

/// The error for a picture that is not read; quiet: whoever asked for the picture logs it with
/// the picture's name.
Error refuse(std::string message);
/// The same for a picture refused for what it would cost (kRefusedForCost).
Error refuseForCost(std::string message);

Result<DecodedImage> decodePNG(std::span<const uint8_t> bytes);
/// The picture shrunk by the smallest whole factor that fits `maxPixels` as it is read: row by
/// row, or for an interlaced file pixel by pixel as its passes bring them, never held whole.
Result<DecodedImage> decodeShrunkPNG(std::span<const uint8_t> bytes, int64_t maxPixels);
Result<std::vector<uint8_t>> encodePNG(const CGImage& bitmap, PNGCompression compression);

/// The size and, for a JPEG of several scans, the coefficient bytes, from the header as libjpeg
/// reads it; nothing (quietly) when it is not read.
std::optional<DecodeCost> readJpegHeader(std::span<const uint8_t> bytes);
/// What libjpeg may allocate for one decode: the coefficients admitted, and room for its row
/// buffers. A picture that slips past the header check fails cleanly at this limit.
constexpr int64_t kJpegMemoryLimit = kMaxCoefficientBytes + (int64_t(32) << 20);
/// Scaled by libjpeg towards `maxPixels`; `maxScaledPixels` is what even the smallest scaling
/// may not pass.
Result<DecodedImage> decodeJPEG(std::span<const uint8_t> bytes, int64_t maxPixels = CGImage::kMaxPixels,
    int64_t maxScaledPixels = CGImage::kMaxPixels, int64_t memoryLimit = kJpegMemoryLimit);
Result<std::vector<uint8_t>> encodeJPEG(const CGImage& bitmap, double quality, ImageOrientation orientation);

/// Every frame composed on the canvas (only the first with `firstOnly`), within `maxPixels` in all;
/// each kept shrunk to at most `framePixels` (0: whole).
Result<std::vector<GifFrame>> decodeGIF(
    std::span<const uint8_t> bytes, bool firstOnly, int64_t maxPixels, int64_t framePixels = 0);

Result<DecodedImage> decodeBMP(std::span<const uint8_t> bytes);

} // namespace ImageCodec::formats
