#include "kit/imagecodec/ImageCodec.h"

#include "kit/foundation/Log.h"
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
    logWarning(kDomain, message);
    return makeError(kDomain, std::move(message));
}

} // namespace formats

using namespace formats;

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

std::optional<DecodeCost> readHeader(std::span<const uint8_t> bytes, Format format) {
    // libjpeg reads its own header: it passes over stray bytes between segments, as its decoder
    // does, and knows the scans.
    if (format == Format::JPEG) return readJpegHeader(bytes);
    const auto size = pixelSize(bytes);
    if (!size) return std::nullopt;
    return DecodeCost {format, *size, 0};
}

std::atomic<bool> g_watched {false};
std::mutex g_watcherMutex;
std::shared_ptr<const WorkWatcher> g_watcher;

void tellWatcher(Format format, const PixelSize& size) {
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
    g_watcher = watcher ? std::make_shared<const WorkWatcher>(std::move(watcher)) : nullptr;
    g_watched = g_watcher != nullptr;
}

Result<DecodeCost> admit(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    const Format format = sniff(bytes);
    if (format == Format::Unknown) return refuse("unknown image format");
    const std::string name = nameOf(format);
    const auto cost = readHeader(bytes, format);
    if (!cost) return refuse(name + ": damaged header");
    const std::string size = std::to_string(cost->size.width) + " x " + std::to_string(cost->size.height);
    if (cost->size.count() > limits.maxPixels)
        return refuse(
            name + ": too large (" + size + ", more than " + std::to_string(limits.maxPixels) + " pixels)");
    if (cost->coefficientBytes > limits.maxCoefficientBytes)
        return refuse(name + ": " + size + " in several scans needs "
            + std::to_string(cost->coefficientBytes >> 20) + " MiB of coefficients, more than "
            + std::to_string(limits.maxCoefficientBytes >> 20) + " MiB");
    tellWatcher(cost->format, cost->size);
    return *cost;
}

namespace {

// The decode of a picture admit() let through: its header is not read again.
Result<DecodedImage> decodeAdmitted(std::span<const uint8_t> bytes, Format format) {
    switch (format) {
    case Format::PNG:
        return decodePNG(bytes);
    case Format::JPEG:
        return decodeJPEG(bytes);
    case Format::BMP:
        return decodeBMP(bytes);
    case Format::GIF: {
        auto frames = decodeGIF(bytes, true, kMaxAnimationPixels);
        if (!frames) return frames.error();
        return DecodedImage {frames->front().bitmap};
    }
    default:
        return refuse("unknown image format");
    }
}

} // namespace

Result<DecodedImage> decode(std::span<const uint8_t> bytes) {
    const auto cost = admit(bytes);
    if (!cost) return cost.error();
    return decodeAdmitted(bytes, cost->format);
}

namespace {

// Towards `maxPixels`, admitted by `limits`; what is decoded whole first holds at most
// `maxWholePixels`.
Result<DecodedImage> decodeTowards(
    std::span<const uint8_t> bytes, int64_t maxPixels, const DecodeLimits& limits, int64_t maxWholePixels) {
    const auto cost = admit(bytes, limits);
    if (!cost) return cost.error();
    Result<DecodedImage> decoded = makeError(kDomain, "not decoded");
    if (cost->format == Format::JPEG) {
        decoded = decodeJPEG(bytes, maxPixels, std::max(maxPixels, maxWholePixels));
    } else {
        const PixelSize& size = cost->size;
        if (!CGImage::sizeIsAcceptable(size.width, size.height)) return refuse("image too large");
        if (size.count() <= maxPixels) return decodeAdmitted(bytes, cost->format);
        if (cost->format == Format::PNG) {
            bool interlaced = false;
            auto png = decodeShrunkPNG(bytes, maxPixels, interlaced);
            if (png || !interlaced) return png;
        }
        if (size.count() > maxWholePixels) return refuse("image too large to decode whole");
        decoded = decodeAdmitted(bytes, cost->format);
    }
    if (!decoded) return decoded;
    if (auto smaller = shrunk(*decoded->bitmap, maxPixels)) decoded->bitmap = std::move(smaller);
    return decoded;
}

} // namespace

Result<DecodedImage> decode(std::span<const uint8_t> bytes, int64_t maxPixels) {
    return decodeTowards(bytes, maxPixels, {}, kMaxWholeDecodePixels);
}

Result<DecodedImage> decode(std::span<const uint8_t> bytes, int64_t maxPixels, int64_t maxSourcePixels) {
    return decodeTowards(
        bytes, maxPixels, {.maxPixels = maxSourcePixels}, std::min(maxSourcePixels, kMaxWholeDecodePixels));
}

Result<std::vector<GifFrame>> decodeGifFrames(std::span<const uint8_t> bytes, int64_t maxPixels) {
    if (sniff(bytes) != Format::GIF) return refuse("gif: not a gif file");
    if (auto cost = admit(bytes); !cost) return cost.error();
    return decodeGIF(bytes, false, std::min(maxPixels, kMaxAnimationPixels));
}

std::optional<PixelSize> pixelSize(std::span<const uint8_t> bytes) {
    auto be16 = [&](size_t at) { return int64_t(bytes[at]) << 8 | bytes[at + 1]; };
    auto le16 = [&](size_t at) { return int64_t(bytes[at]) | int64_t(bytes[at + 1]) << 8; };
    switch (sniff(bytes)) {
    case Format::PNG:
        // IHDR comes first: width and height as 32-bit big-endian numbers.
        if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
        return PixelSize {be16(16) << 16 | be16(18), be16(20) << 16 | be16(22)};
    case Format::GIF:
        if (bytes.size() < 10) return std::nullopt;
        return PixelSize {le16(6), le16(8)};
    case Format::BMP: {
        if (bytes.size() < 26) return std::nullopt;
        const int32_t width = int32_t(uint32_t(le16(18)) | uint32_t(le16(20)) << 16);
        const int32_t height = int32_t(uint32_t(le16(22)) | uint32_t(le16(24)) << 16);
        return PixelSize {std::abs(int64_t(width)), std::abs(int64_t(height))};
    }
    case Format::JPEG:
        // Walk the marker segments up to the first start-of-frame.
        for (size_t at = 2; at + 4 <= bytes.size();) {
            if (bytes[at] != 0xFF) return std::nullopt;
            const uint8_t marker = bytes[at + 1];
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            const size_t length = size_t(be16(at + 2));
            const bool startOfFrame
                = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (startOfFrame) {
                if (at + 9 > bytes.size()) return std::nullopt;
                return PixelSize {be16(at + 7), be16(at + 5)};
            }
            if (length < 2) return std::nullopt;
            at += 2 + length;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool isSideways(ImageOrientation orientation) {
    return orientation == ImageOrientation::Left || orientation == ImageOrientation::Right
        || orientation == ImageOrientation::LeftMirrored || orientation == ImageOrientation::RightMirrored;
}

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
    tellWatcher(Format::PNG, PixelSize {bitmap.width(), bitmap.height()});
    return formats::encodePNG(bitmap, compression);
}

Result<std::vector<uint8_t>> encodeJPEG(const CGImage& bitmap, double quality, ImageOrientation orientation) {
    tellWatcher(Format::JPEG, PixelSize {bitmap.width(), bitmap.height()});
    return formats::encodeJPEG(bitmap, quality, orientation);
}

} // namespace ImageCodec
