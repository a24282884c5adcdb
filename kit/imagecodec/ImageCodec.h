#pragma once

#include "kit/coregraphics/CGAffineTransform.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/Result.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

/// The platform's eight image orientations, in its numbering.
enum class ImageOrientation : int {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

/// Decoders and encoders of the image kit: PNG, JPEG (with its EXIF orientation), GIF and BMP in;
/// PNG and JPEG out. A broken, truncated or oversized file is refused with an Error; no decoder
/// leaves our code by exit() or a long jump. Any queue: pure functions.
namespace ImageCodec {

struct PixelSize {
    int64_t width {0};
    int64_t height {0};
    /// Saturates: a header may claim sides of four billion pixels.
    int64_t count() const {
        if (width <= 0 || height <= 0) return 0;
        return width > std::numeric_limits<int64_t>::max() / height ? std::numeric_limits<int64_t>::max()
                                                                    : width * height;
    }
};

struct DecodedImage {
    std::shared_ptr<const CGImage> bitmap;
    ImageOrientation orientation {ImageOrientation::Up};
    /// The whole picture's size as its header gives it (a GIF's canvas), however small the
    /// bitmap was decoded.
    PixelSize wholeSize {};
};

struct GifFrame {
    std::shared_ptr<const CGImage> bitmap; // the whole canvas after this frame, maybe shrunk
    double delay {0}; // seconds
    double scale {1}; // the bitmap's width over the canvas's: below 1 for a frame kept shrunk
};

/// What an animation keeps of its frames: each frame is shrunk by the smallest whole factor that
/// brings it within `framePixels` and within its share of `totalPixels` among the file's frames
/// (counted from their headers), all by the same factor; 0 keeps them whole.
struct KeptFrames {
    int64_t framePixels {0};
    int64_t totalPixels {0};
};

enum class Format { Unknown, PNG, JPEG, GIF, BMP };

/// Frames of an animation past this many are dropped: on a tiny canvas the memory budget alone
/// would let a file hold millions.
constexpr size_t kMaxGifFrames = 1000;

/// All frames of an animation together hold at most this many pixels; later frames are dropped.
constexpr int64_t kMaxAnimationPixels = 64'000'000;

Format sniff(std::span<const uint8_t> bytes);
/// The picture's size (a GIF's canvas) read from its header alone, without decoding, as admit()
/// and the decoders read it; nothing for data whose header is not read.
std::optional<PixelSize> pixelSize(std::span<const uint8_t> bytes);

/// A picture holds at most this many pixels whole, whatever size it decodes to: every decode
/// passes over all of them, even one that libjpeg scales as it reads. Four bitmaps' worth, so
/// that a photo that large still decodes at half its size.
constexpr int64_t kMaxSourcePixels = 4 * CGImage::kMaxPixels;
/// A JPEG of several scans (progressive) keeps the coefficients of the whole picture, two bytes
/// a sample, until its last scan is read, however small it decodes: at most this many bytes.
constexpr int64_t kMaxCoefficientBytes = int64_t(128) << 20;

/// The code of an Error that refuses a picture for what it would cost (its size, its scans, the
/// memory its decode needs), not for its bytes: any copy of the same picture is refused the same
/// way. Other refusals (no picture, a damaged or cut-short file) carry no code.
constexpr int kRefusedForCost = 1;
/// Whether the error refuses a picture for its cost (kRefusedForCost).
inline bool isRefusedForCost(const Error& error) {
    return error.domain == "image" && error.code == kRefusedForCost;
}

/// What a picture costs to decode, read from its header alone (a GIF's from the headers of all
/// its frames).
struct DecodeCost {
    Format format {Format::Unknown};
    PixelSize size; // the whole picture, a GIF's canvas
    int64_t coefficientBytes {0}; // kept for the whole picture by a JPEG of several scans
    bool interlaced {false}; // a PNG whose rows come in passes over the whole picture
    /// A GIF's largest frame and its count of frames (up to kMaxGifFrames + 1). A frame may be
    /// far larger than its canvas: the decoder reads every pixel of it, and holds it whole.
    PixelSize largestFrame {};
    int frames {1};

    /// The pixels one decode passes over and holds at once besides its result: the picture's,
    /// or a GIF frame's when that is larger.
    int64_t sourcePixels() const { return std::max(size.count(), largestFrame.count()); }
};

/// What one decode may cost.
struct DecodeLimits {
    int64_t maxPixels {kMaxSourcePixels};
    int64_t maxCoefficientBytes {kMaxCoefficientBytes};
};

/// The rule every decode applies before it decodes a pixel: the picture's cost from its header,
/// or an error that says why it is refused: data that is no picture, a header that is not read,
/// or a cost beyond the limits. Nothing here logs a refusal: the caller, who knows which picture
/// it is, logs the error once with its name. The decoders below apply it with the default
/// limits, or with the caller's.
[[nodiscard]] Result<DecodeCost> admit(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});

/// The first frame for GIF files; refused, from the header, beyond `limits`.
[[nodiscard]] Result<DecodedImage> decode(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});

/// Pictures decoded whole before they are shrunk hold at most this many pixels.
constexpr int64_t kMaxWholeDecodePixels = 16'000'000;

/// Like decode, but the bitmap holds at most `maxPixels`: a larger picture is shrunk by the
/// smallest whole factor that fits, each square of pixels averaged. A PNG is shrunk row by row as
/// it is read and a JPEG is first scaled by libjpeg, so memory stays near the result's size;
/// other pictures (GIF, BMP, interlaced PNG) are decoded whole first, and refused when they hold
/// more than kMaxWholeDecodePixels.
[[nodiscard]] Result<DecodedImage> decode(std::span<const uint8_t> bytes, int64_t maxPixels);
/// The same decode of bytes that admit() has let through at `cost`, on any queue: their header is
/// not read again.
[[nodiscard]] Result<DecodedImage> decodeAdmitted(
    std::span<const uint8_t> bytes, const DecodeCost& cost, int64_t maxPixels);
/// Whether that decode holds the whole picture before it shrinks it (a GIF, a BMP or an
/// interlaced PNG of more than `maxPixels`): about eight bytes for every pixel of the file,
/// however small the result.
bool decodesWhole(const DecodeCost& cost, int64_t maxPixels);
/// The same within a tighter budget, for a picture shown small: one whose header claims more
/// than `maxSourcePixels` is refused before a pixel is decoded, and no more than that is ever
/// decoded whole (nor scaled by libjpeg) before the shrink.
[[nodiscard]] Result<DecodedImage> decode(
    std::span<const uint8_t> bytes, int64_t maxPixels, int64_t maxSourcePixels);
/// Every frame of a GIF composed on its canvas, with its delay, kept as `kept` says; frames past
/// `maxPixels` in all (as read, and as kept) are dropped, and a canvas or a frame larger than that
/// is refused from the headers.
[[nodiscard]] Result<std::vector<GifFrame>> decodeGifFrames(
    std::span<const uint8_t> bytes, int64_t maxPixels = kMaxAnimationPixels, const KeptFrames& kept = {});

/// How hard a PNG encode works: Small searches for the smallest file; Fast compresses lightly,
/// for files that are written often and read back soon (sticker frames).
enum class PNGCompression { Small, Fast };

/// Straight RGBA PNG of the bitmap; colour above alpha clamps to 255.
[[nodiscard]] Result<std::vector<uint8_t>> encodePNG(
    const CGImage& bitmap, PNGCompression compression = PNGCompression::Small);
/// Baseline JPEG with quality 0..1, composited over black as the platform does for opaque
/// output; an orientation other than Up is written as an EXIF tag.
[[nodiscard]] Result<std::vector<uint8_t>> encodeJPEG(
    const CGImage& bitmap, double quality, ImageOrientation orientation = ImageOrientation::Up);

/// Told, on the thread that does it, of every decode as it starts (once admitted; admit() alone
/// is not a decode) and of every encode: the picture's format and whole size. One watcher at a
/// time; null stops watching. Tests use it to see which thread works on a picture.
using WorkWatcher = std::function<void(Format, const PixelSize&)>;
void setWorkWatcher(WorkWatcher watcher);

/// Whether the orientation turns the bitmap a quarter turn (mirrored or not), so that its upright
/// width is the bitmap's height.
bool isSideways(ImageOrientation orientation);
/// The transform that draws a bitmap (W x H) of the orientation upright in a top-left space of
/// the upright size; false for an orientation value outside the eight.
bool uprightTransform(
    ImageOrientation orientation, CGFloat bitmapWidth, CGFloat bitmapHeight, CGAffineTransform& transform);

/// Straight colour from premultiplied: round(c x 255 / a), held at 255.
inline uint8_t unpremultiply(uint8_t c, uint8_t a) {
    if (a == 0) return 0;
    unsigned v = (unsigned(c) * 255u + a / 2u) / a;
    return uint8_t(v > 255 ? 255 : v);
}
inline uint8_t premultiply(uint8_t c, uint8_t a) {
    return uint8_t((unsigned(c) * a + 127u) / 255u);
}

} // namespace ImageCodec
