/*
 * Decodes server pictures under pixel limits set by the box they are shown in. inBox turns a box
 * in points into the two limits. decodeFile reads the file and passes the bytes to decode, which
 * logs any refusal that decodeQuietly returns. decodeQuietly asks the codec for a bitmap and
 * builds the UIImage.
 */
#include "kit/uikit/ShownPicture.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/uikit/UIImage.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kDomain = "picture";

} // namespace

ShownPicture ShownPicture::inBox(CGSize points) {
    // Each side is at least one pixel. For example, a 100×50-point box gives 800×400 = 320,000
    // kept pixels and 16 times that, 5,120,000, capped to 4,000,000 from the header. A 200×200 box
    // would want 2,560,000 pixels and is capped to 1,048,576.
    const double side = std::max(1.0, std::ceil(points.width * kLargestZoom));
    const double other = std::max(1.0, std::ceil(points.height * kLargestZoom));
    const double pixels = std::min(side * other, double(kMaxKeptPixels));
    ShownPicture rule;
    rule.keptPixels = int64_t(pixels);
    rule.maxSourcePixels = std::min(rule.keptPixels * kFarLargerFactor, kMaxSourcePixels);
    return rule;
}

Result<std::shared_ptr<UIImage>> ShownPicture::decode(
    std::span<const uint8_t> bytes, std::string_view what, double scale) const {
    auto picture = decodeQuietly(bytes, scale);
    if (!picture) logWarning(kDomain, std::string(what) + " refused: " + picture.error().message);
    return picture;
}

Result<std::shared_ptr<UIImage>> ShownPicture::decodeQuietly(
    std::span<const uint8_t> bytes, double scale) const {
    auto decoded = ImageCodec::decode(bytes, keptPixels, maxSourcePixels);
    if (!decoded) return decoded.error();
    // A shrunk picture keeps the size in points the whole one has (both in the file's own
    // orientation).
    const auto& bitmap = decoded->bitmap;
    const int64_t wholeWidth = decoded->wholeSize.width;
    // Lowering the scale by the shrink keeps the size in points. With a whole width of 2000, a
    // bitmap of 500 and scale 2, the scale becomes 0.5, giving 500 / 0.5 = 1000 points, the same
    // as 2000 / 2.
    if (wholeWidth > bitmap->width()) scale *= double(bitmap->width()) / double(wholeWidth);
    return UIImage::imageWithCGImage(bitmap, scale, decoded->orientation);
}

Result<std::shared_ptr<UIImage>> ShownPicture::decodeFile(const std::filesystem::path& path) const {
    auto bytes = FileUtil::readRegularFile(path, UIImage::kMaxFileBytes);
    // An empty file is refused in the same way as an unreadable one.
    if (!bytes || bytes->empty()) {
        logWarning(kDomain, "not read: " + path.string());
        return makeError(kDomain, "not read");
    }
    return decode(*bytes, path.string(), UIImage::scaleForFileName(path));
}
