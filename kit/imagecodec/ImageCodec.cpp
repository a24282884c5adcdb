/*
 * Routes image bytes to per-format decoders after a cheap admission step. sniff names the format
 * from its leading bytes, readHeader reads the size without decoding (for GIF, also the frame
 * count and largest frame), and admit refuses anything whose cost exceeds the limits. The decode
 * entry points call admit, report the work to an optional process-wide watcher, then decode either
 * at full size or towards a pixel budget, shrinking afterwards or, for PNG and JPEG, while
 * reading. The watcher is shared state guarded by a mutex, with an atomic flag that lets calls
 * skip the lock when none is set.
 */
#include "kit/imagecodec/ImageCodec.h"

#include "kit/imagecodec/ImageFormats.h"
#include "kit/imagecodec/Shrinker.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ImageCodec {

namespace formats {

Error refuse(std::string message) {
    return makeError(kDomain, std::move(message));
}

// The kRefusedForCost code separates refusals for size or memory cost from refusals for damaged or
// unsupported data.
Error refuseForCost(std::string message) {
    return makeError(kDomain, std::move(message), kRefusedForCost);
}

} // namespace formats

using namespace formats;

// Only leading signature bytes are compared, each after a length check, so short input falls
// through to Unknown. A two-byte 'BM' prefix alone is enough to be called BMP.
Format sniff(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return Format::PNG;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return Format::JPEG;
    if (bytes.size() >= 6
        && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0))
        return Format::GIF;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return Format::BMP;
    return Format::Unknown;
}

namespace {

const char* nameOf(Format format) {
    switch (format) {
    case Format::PNG:
        return "png";
    case Format::JPEG:
        return "jpeg";
    case Format::GIF:
        return "gif";
    case Format::BMP:
        return "bmp";
    default:
        return "image";
    }
}

// A GIF's screen, and the size of each of its frames from the frame's own header: the blocks
// between them are stepped over by their lengths, as the decoder reads them, without decoding.
// The walk stops where the decoder would: at the trailer, the end of the data or a byte that
// starts no block.
std::optional<DecodeCost> readGifHeader(std::span<const uint8_t> bytes) {
    // 13 bytes is the fixed header that precedes the global colour table. The screen's width and
    // height sit at offsets 6 and 8.
    if (bytes.size() < 13) return std::nullopt;
    auto le16 = [&](size_t at) { return int64_t(bytes[at]) | int64_t(bytes[at + 1]) << 8; };
    // A set top bit means a table follows with 2^(n+1) entries of 3 bytes, where n is the low
    // three bits. Flags 0x85 give 3 << 6 = 192 bytes.
    auto colourTable = [](uint8_t flags) { return flags & 0x80 ? size_t(3) << ((flags & 7) + 1) : 0; };
    DecodeCost cost {.format = Format::GIF, .size = {le16(6), le16(8)}, .frames = 0};
    size_t at = 13 + colourTable(bytes[10]);
    // Sub-blocks are length-prefixed and end at a zero-length block. A length running past the end
    // leaves at beyond bytes.size(), which also ends the outer loop.
    auto skipSubBlocks = [&] {
        while (at < bytes.size()) {
            const size_t length = bytes[at];
            at += 1 + length;
            if (length == 0) return;
        }
    };
    // Counting stops one past kMaxGifFrames, which bounds the walk over files with very many
    // frames.
    while (at < bytes.size() && cost.frames <= int(kMaxGifFrames)) {
        const uint8_t introducer = bytes[at];
        if (introducer == 0x21) {
            at += 2; // the introducer and the extension's label
            skipSubBlocks();
        } else if (introducer == 0x2c) {
            // The image descriptor is 10 bytes including its introducer. Left, top, width and
            // height follow as 16-bit values, so the width is at +5 and the height at +7.
            if (bytes.size() - at < 10) break;
            const PixelSize frame {le16(at + 5), le16(at + 7)};
            if (frame.count() > cost.largestFrame.count()) cost.largestFrame = frame;
            ++cost.frames;
            // The descriptor's flags at +9 follow the same colour-table rule as the screen's. The
            // extra byte is the code size that precedes the image sub-blocks.
            at += 10 + colourTable(bytes[at + 9]) + 1; // the descriptor, its table, the code size
            skipSubBlocks();
        } else {
            break;
        }
    }
    // A file with no readable frame still counts as one, so the per-frame share in decodeGifFrames
    // never divides by zero.
    cost.frames = std::max(cost.frames, 1);
    return cost;
}

// The one header reader of the kit: admit(), pixelSize() and the decodes read sizes through it.
std::optional<DecodeCost> readHeader(std::span<const uint8_t> bytes) {
    auto be16 = [&](size_t at) { return int64_t(bytes[at]) << 8 | bytes[at + 1]; };
    auto le16 = [&](size_t at) { return int64_t(bytes[at]) | int64_t(bytes[at + 1]) << 8; };
    switch (sniff(bytes)) {
    case Format::PNG: {
        // IHDR comes first: width and height as 32-bit big-endian numbers, then depth, colour
        // type, compression, filter and interlace method, a byte each.
        if (bytes.size() < 29 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
        // Each 32-bit side is assembled from two big-endian 16-bit halves.
        const PixelSize size {be16(16) << 16 | be16(18), be16(20) << 16 | be16(22)};
        return DecodeCost {.format = Format::PNG, .size = size, .interlaced = bytes[28] != 0};
    }
    case Format::GIF:
        return readGifHeader(bytes);
    case Format::BMP: {
        if (bytes.size() < 26) return std::nullopt;
        // Width and height are signed 32-bit values. They are widened to int64 before abs so that
        // a negative, top-down height of any value turns into a positive size.
        const int32_t width = int32_t(uint32_t(le16(18)) | uint32_t(le16(20)) << 16);
        const int32_t height = int32_t(uint32_t(le16(22)) | uint32_t(le16(24)) << 16);
        return DecodeCost {
            .format = Format::BMP, .size = {std::abs(int64_t(width)), std::abs(int64_t(height))}};
    }
    case Format::JPEG:
        // libjpeg reads its own header: it passes over stray bytes between segments, as its
        // decoder does, and knows the scans.
        return readJpegHeader(bytes);
    default:
        return std::nullopt;
    }
}

// g_watched mirrors whether g_watcher is set, which lets tellWatcher return without locking when
// nobody watches.
std::atomic<bool> g_watched {false};
std::mutex g_watcherMutex;
// Held through shared_ptr, so a copy taken under the lock keeps the watcher alive while it runs,
// even if setWorkWatcher replaces it meanwhile.
std::shared_ptr<const WorkWatcher> g_watcher;

void tellWatcher(Format format, const PixelSize& size) {
    // A relaxed load is enough here: a stale false skips one report, and a stale true takes the
    // lock and finds null.
    if (!g_watched.load(std::memory_order_relaxed)) return;
    std::shared_ptr<const WorkWatcher> watcher;
    {
        std::lock_guard lock(g_watcherMutex);
        watcher = g_watcher;
    }
    // Called outside the lock: a watcher may decode.
    if (watcher) (*watcher)(format, size);
}

} // namespace

void setWorkWatcher(WorkWatcher watcher) {
    std::lock_guard lock(g_watcherMutex);
    // An empty function clears the watcher instead of storing one that cannot be called.
    g_watcher = watcher ? std::make_shared<const WorkWatcher>(std::move(watcher)) : nullptr;
    g_watched = g_watcher != nullptr;
}

Result<DecodeCost> admit(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    const Format format = sniff(bytes);
    if (format == Format::Unknown) return refuse("unknown image format");
    const std::string name = nameOf(format);
    const auto cost = readHeader(bytes);
    if (!cost) return refuse(name + ": damaged header");
    const std::string size = std::to_string(cost->size.width) + " x " + std::to_string(cost->size.height);
    // The checks run in order: whole size, then source pixels, then coefficient memory. Each
    // failure is a cost refusal, and the message of the first one that fails names the numbers
    // involved.
    if (cost->size.count() > limits.maxPixels)
        return refuseForCost(
            name + ": too large (" + size + ", more than " + std::to_string(limits.maxPixels) + " pixels)");
    if (cost->sourcePixels() > limits.maxPixels)
        return refuseForCost(name + ": a frame too large (" + std::to_string(cost->largestFrame.width) + " x "
            + std::to_string(cost->largestFrame.height) + " on a screen of " + size + ", more than "
            + std::to_string(limits.maxPixels) + " pixels)");
    // Shifting right by 20 reports whole MiB, rounded down, in the message.
    if (cost->coefficientBytes > limits.maxCoefficientBytes)
        return refuseForCost(name + ": " + size + " in several scans needs "
            + std::to_string(cost->coefficientBytes >> 20) + " MiB of coefficients, more than "
            + std::to_string(limits.maxCoefficientBytes >> 20) + " MiB");
    return *cost;
}

namespace {

// The decode of a picture admit() let through, at its own size: its header is not read again.
Result<DecodedImage> decodeWhole(std::span<const uint8_t> bytes, Format format) {
    switch (format) {
    case Format::PNG:
        return decodePNG(bytes);
    case Format::JPEG:
        return decodeJPEG(bytes);
    case Format::BMP:
        return decodeBMP(bytes);
    case Format::GIF: {
        // firstOnly makes the reader stop after the first frame, and that frame's canvas becomes
        // the bitmap without a copy.
        auto frames = decodeGIF(bytes, true, kMaxAnimationPixels);
        if (!frames) return frames.error();
        // decodeGIF returns an error instead of an empty list, so front() has a frame here.
        return DecodedImage {frames->front().bitmap};
    }
    default:
        return refuse("unknown image format");
    }
}

} // namespace

namespace {

Result<DecodedImage> withWholeSize(Result<DecodedImage> decoded, const PixelSize& size) {
    // Only a successful decode is tagged. The size comes from the header, not from the bitmap,
    // which may have been shrunk.
    if (decoded) decoded->wholeSize = size;
    return decoded;
}

} // namespace

Result<DecodedImage> decode(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    const auto cost = admit(bytes, limits);
    if (!cost) return cost.error();
    tellWatcher(cost->format, cost->size);
    return withWholeSize(decodeWhole(bytes, cost->format), cost->size);
}

bool decodesWhole(const DecodeCost& cost, int64_t maxPixels) {
    // True only when the picture is over budget and is GIF or BMP, whose decodes in decodeTowards
    // run at full size before shrinking. PNG and JPEG have shrinking reads there.
    if (cost.sourcePixels() <= maxPixels) return false;
    return cost.format == Format::GIF || cost.format == Format::BMP;
}

namespace {

// Towards `maxPixels`, already admitted at `cost`; what is decoded whole first holds at most
// `maxWholePixels`.
Result<DecodedImage> decodeTowards(
    std::span<const uint8_t> bytes, const DecodeCost& cost, int64_t maxPixels, int64_t maxWholePixels) {
    tellWatcher(cost.format, cost.size);
    // Starts as an error, so every branch that does not assign it has to return.
    Result<DecodedImage> decoded = makeError(kDomain, "not decoded");
    if (cost.format == Format::JPEG) {
        // JPEG gets the budget and a whole-decode ceiling no lower than it. Its result still
        // passes through shrunk below.
        decoded = decodeJPEG(bytes, maxPixels, std::max(maxPixels, maxWholePixels));
    } else {
        const PixelSize& size = cost.size;
        const std::string name = nameOf(cost.format);
        // Shrunk as it is read, a PNG never holds a bitmap of its whole size: only its sides (a
        // row) are bounded.
        const bool sidesFit = size.width <= CGImage::kMaxSide && size.height <= CGImage::kMaxSide;
        // A 3000 x 2000 PNG with a budget of 1,000,000 takes the shrinking read, provided both
        // sides are within kMaxSide.
        if (sidesFit && cost.format == Format::PNG && cost.sourcePixels() > maxPixels)
            return decodeShrunkPNG(bytes, maxPixels);
        // Every path past this point decodes at full size, so the whole bitmap must be acceptable.
        if (!CGImage::sizeIsAcceptable(size.width, size.height))
            return refuseForCost(name + ": too large to decode");
        // Within the budget, the picture is decoded whole and not shrunk. Above maxWholePixels it
        // is refused. In between, it is decoded whole and then shrunk. With maxPixels at 1,000,000
        // and maxWholePixels at 20,000,000, a 4,000,000-pixel BMP takes that last path.
        if (cost.sourcePixels() <= maxPixels) return decodeWhole(bytes, cost.format);
        if (cost.sourcePixels() > maxWholePixels) return refuseForCost(name + ": too large to decode whole");
        decoded = decodeWhole(bytes, cost.format);
    }
    if (!decoded) return decoded;
    // When shrunk yields a bitmap, it replaces the decoded one. Otherwise the decode is kept as it
    // is.
    if (auto smaller = shrunk(*decoded->bitmap, maxPixels)) decoded->bitmap = std::move(smaller);
    return decoded;
}

} // namespace

Result<DecodedImage> decodeAdmitted(
    std::span<const uint8_t> bytes, const DecodeCost& cost, int64_t maxPixels) {
    // admit is not called here. cost must come from an earlier admit of the same bytes.
    return withWholeSize(decodeTowards(bytes, cost, maxPixels, kMaxWholeDecodePixels), cost.size);
}

Result<DecodedImage> decode(std::span<const uint8_t> bytes, int64_t maxPixels) {
    // Admission uses the default limits, and maxPixels only sets the target size.
    const auto cost = admit(bytes);
    if (!cost) return cost.error();
    return decodeAdmitted(bytes, *cost, maxPixels);
}

Result<DecodedImage> decode(std::span<const uint8_t> bytes, int64_t maxPixels, int64_t maxSourcePixels) {
    // maxSourcePixels serves both as the admission limit and, together with kMaxWholeDecodePixels,
    // as the ceiling for a whole decode.
    const auto cost = admit(bytes, {.maxPixels = maxSourcePixels});
    if (!cost) return cost.error();
    return withWholeSize(
        decodeTowards(bytes, *cost, maxPixels, std::min(maxSourcePixels, kMaxWholeDecodePixels)), cost->size);
}

Result<std::vector<GifFrame>> decodeGifFrames(
    std::span<const uint8_t> bytes, int64_t maxPixels, const KeptFrames& kept) {
    if (sniff(bytes) != Format::GIF) return refuse("gif: not a gif file");
    maxPixels = std::min(maxPixels, kMaxAnimationPixels);
    const auto cost = admit(bytes, {.maxPixels = maxPixels});
    if (!cost) return cost.error();
    tellWatcher(cost->format, cost->size);
    int64_t framePixels = kept.framePixels;
    if (kept.totalPixels > 0) {
        // A total budget is split evenly over the frames counted in the header, with at least 1
        // pixel each. 1,000,000 over 40 frames gives 25,000, and a smaller per-frame budget takes
        // precedence.
        const int64_t share = std::max<int64_t>(1, kept.totalPixels / cost->frames);
        framePixels = framePixels > 0 ? std::min(framePixels, share) : share;
    }
    return decodeGIF(bytes, false, maxPixels, framePixels);
}

std::optional<PixelSize> pixelSize(std::span<const uint8_t> bytes) {
    const auto cost = readHeader(bytes);
    if (!cost) return std::nullopt;
    return cost->size;
}

bool isSideways(ImageOrientation orientation) {
    return orientation == ImageOrientation::Left || orientation == ImageOrientation::Right
        || orientation == ImageOrientation::LeftMirrored || orientation == ImageOrientation::RightMirrored;
}

// Sets t to the affine matrix that turns the stored picture upright for the given width w and
// height h. Down, for example, negates both axes and shifts by (w, h). Returns false only for a
// value outside the listed cases.
bool uprightTransform(ImageOrientation orientation, CGFloat w, CGFloat h, CGAffineTransform& t) {
    switch (orientation) {
    case ImageOrientation::Up:
        t = {1, 0, 0, 1, 0, 0};
        return true;
    case ImageOrientation::Down:
        t = {-1, 0, 0, -1, w, h};
        return true;
    case ImageOrientation::Left:
        t = {0, -1, 1, 0, 0, w};
        return true;
    case ImageOrientation::Right:
        t = {0, 1, -1, 0, h, 0};
        return true;
    case ImageOrientation::UpMirrored:
        t = {-1, 0, 0, 1, w, 0};
        return true;
    case ImageOrientation::DownMirrored:
        t = {1, 0, 0, -1, 0, h};
        return true;
    case ImageOrientation::LeftMirrored:
        t = {0, 1, 1, 0, 0, 0};
        return true;
    case ImageOrientation::RightMirrored:
        t = {0, -1, -1, 0, h, w};
        return true;
    }
    return false;
}

Result<std::vector<uint8_t>> encodePNG(const CGImage& bitmap, PNGCompression compression) {
    // The encoders report the bitmap's size to the watcher before encoding, just as the decodes
    // do.
    tellWatcher(Format::PNG, PixelSize {bitmap.width(), bitmap.height()});
    return formats::encodePNG(bitmap, compression);
}

Result<std::vector<uint8_t>> encodeJPEG(const CGImage& bitmap, double quality, ImageOrientation orientation) {
    tellWatcher(Format::JPEG, PixelSize {bitmap.width(), bitmap.height()});
    return formats::encodeJPEG(bitmap, quality, orientation);
}

} // namespace ImageCodec
