/*
 * Loads, caches, draws and encodes pictures. Bundle pictures go through imageNamed, which may swap
 * in a tall-screen variant, and then namedResource, which picks the 1x or @2x file by screen
 * scale. Decoded images are shared through two layers: a cost-limited LRU cache keyed by path,
 * size and modification time, and a weak map that hands back any copy still held elsewhere. Loads
 * return Result values internally; the public entry points log the error and return nullptr.
 * Drawing maps the bitmap through its orientation into the requested rectangle.
 */
#include "kit/uikit/UIImage.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/LRUCache.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/uikit/UIScreen.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <sys/stat.h>

namespace {

// Atomic because the flag is set and read outside the named-image mutex.
std::atomic<bool> s_prefersTallScreenVariants {false};
// Bundle artwork is drawn again on every redraw of the view showing it, so decoded pictures
// stay in memory up to a budget; beyond it a picture is still shared while anyone holds it.
std::mutex s_namedMutex;
// Keyed like the LRU cache; entries whose image has died are swept on the next insertion.
std::unordered_map<std::string, std::weak_ptr<UIImage>> s_namedImages;

LRUCache<std::shared_ptr<UIImage>>& namedImageCache() {
    // Created on first use with the default budget; setNamedImageCacheLimit changes the limit
    // later.
    static LRUCache<std::shared_ptr<UIImage>> cache(UIImage::kNamedImageCacheBudget);
    return cache;
}

size_t decodedBytes(const UIImage& image) {
    const auto& bitmap = image.cgImage();
    // The cost is four bytes per pixel, so a 100x50 bitmap counts 20,000 bytes; an image without a
    // bitmap costs nothing.
    return bitmap ? size_t(bitmap->width()) * size_t(bitmap->height()) * 4 : 0;
}

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false instead of throwing.
    return std::filesystem::is_regular_file(path, error);
}

// "name.png" -> "name<infix>.png" at the first "."; "name" -> "name<infix>.png".
std::string insertBeforeFirstDot(std::string name, std::string_view infix) {
    const auto dot = name.find('.');
    if (dot == std::string::npos) return name.append(infix).append(".png");
    return name.insert(dot, infix);
}

// The tall-screen name of a bundle picture: "-568h" before the first "@"; without an "@", on a
// 2x screen, "-568h@2x" before the first ".". Nothing when no rule applies.
std::optional<std::string> tallScreenName(std::string_view name) {
    std::string tall(name);
    if (const auto at = tall.find('@'); at != std::string::npos) return tall.insert(at, "-568h");
    // On a screen other than 2x, a name without "@" has no tall variant.
    if (UIScreen::mainScreen().scale() != 2) return std::nullopt;
    return insertBeforeFirstDot(std::move(tall), "-568h@2x");
}

// A picture file is read only when it is a regular file below the cap: a link to a device or a
// FIFO left in its place would otherwise be read without end or block.
Result<std::shared_ptr<UIImage>> loadFile(const std::filesystem::path& path) {
    auto bytes = FileUtil::readRegularFile(path, UIImage::kMaxFileBytes);
    if (!bytes) return bytes.error();
    return UIImage::decodedImageWithData(*bytes, UIImage::scaleForFileName(path));
}

// The reason first, as for data, then the file it is about.
void logRefused(const std::filesystem::path& path, const Error& error) {
    logWarning("image", error.message + ", in " + escapedForLog(path.string()));
}

} // namespace

double UIImage::scaleForFileName(const std::filesystem::path& path) {
    const std::string stem = path.stem().string();
    if (stem.ends_with("@2x")) return 2;
    if (stem.ends_with("@3x")) return 3;
    return 1;
}

UIImage::UIImage(std::shared_ptr<const CGImage> bitmap, double scale, UIImageOrientation orientation)
    : m_bitmap(std::move(bitmap))
    , m_scale(scale > 0 ? scale : 1)
    , m_orientation(orientation) { }

std::shared_ptr<UIImage> UIImage::imageWithCGImage(
    std::shared_ptr<const CGImage> bitmap, double scale, UIImageOrientation orientation) {
    if (!bitmap) return nullptr;
    return std::make_shared<UIImage>(std::move(bitmap), scale, orientation);
}

std::shared_ptr<UIImage> UIImage::imageWithData(std::span<const uint8_t> data, double scale) {
    auto image = decodedImageWithData(data, scale);
    // On failure the reason is logged and the caller sees only nullptr.
    if (image) return *image;
    logWarning("image", image.error().message);
    return nullptr;
}

Result<std::shared_ptr<UIImage>> UIImage::decodedImageWithData(std::span<const uint8_t> data, double scale) {
    auto decoded = ImageCodec::decode(data);
    if (!decoded) return decoded.error();
    return imageWithCGImage(decoded->bitmap, scale, decoded->orientation);
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::filesystem::path& path) {
    auto image = decodedImageWithContentsOfFile(path);
    if (image) return *image;
    // No file there is an answer, not a refused picture.
    if (isRegularFile(path)) logRefused(path, image.error());
    return nullptr;
}

Result<std::shared_ptr<UIImage>> UIImage::decodedImageWithContentsOfFile(const std::filesystem::path& path) {
    if (prefersTallScreenVariants()) {
        const std::string file = path.filename().string();
        for (std::string_view infix : {"_ip5@2x", "-568h@2x"}) {
            const auto tall = path.parent_path() / insertBeforeFirstDot(file, infix);
            if (!isRegularFile(tall)) continue;
            if (auto image = loadFile(tall)) return image;
        }
    }
    return loadFile(path);
}

std::shared_ptr<UIImage> UIImage::imageNamed(std::string_view name) {
    if (name.empty()) return nullptr;
    std::filesystem::path relative(name);
    // Absolute names, and any name containing "..", even inside a file name such as "a..png",
    // return nullptr.
    if (relative.is_absolute() || relative.string().find("..") != std::string::npos) return nullptr;
    if (prefersTallScreenVariants()) {
        const auto tall = tallScreenName(name);
        // The tall name is used only when that file exists in the resource folder; otherwise the
        // plain name is looked up.
        if (tall && isRegularFile(resourceFolder() / *tall)) return namedResource(*tall);
    }
    return namedResource(name);
}

std::shared_ptr<UIImage> UIImage::namedResource(std::string_view name) {
    std::filesystem::path relative(name);
    if (!relative.has_extension()) relative += ".png";
    std::filesystem::path base = resourceFolder() / relative;
    std::filesystem::path retina
        = base.parent_path() / (base.stem().string() + "@2x" + base.extension().string());
    // A 2x screen takes the sharper file first, as the platform does; either one will do.
    std::filesystem::path candidates[] = {base, retina};
    // On a 1x screen the base file comes first; if it is missing or refused, the @2x file is
    // tried.
    if (UIScreen::mainScreen().scale() >= 2) std::swap(candidates[0], candidates[1]);
    for (const auto& candidate : candidates) {
        // The file's size and time join the key, so a file replaced in place is read again.
        struct stat info { };
        if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const std::string key = candidate.string() + '\n' + std::to_string(info.st_size) + ':'
            + std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec);
        if (auto cached = namedImageCache().objectForKey(key)) return cached;
        {
            std::lock_guard lock(s_namedMutex);
            auto found = s_namedImages.find(key);
            // The weak map finds an image already evicted from the LRU cache but still held
            // elsewhere, and puts it back into the cache.
            if (auto held = found == s_namedImages.end() ? nullptr : found->second.lock()) {
                namedImageCache().setObject(held, key, decodedBytes(*held));
                return held;
            }
        }
        // Decoding runs without the mutex held; a refused candidate is logged and the other scale
        // is tried.
        auto loaded = loadFile(candidate);
        if (!loaded) {
            logRefused(candidate, loaded.error());
            continue;
        }
        const std::shared_ptr<UIImage>& image = *loaded;
        namedImageCache().setObject(image, key, decodedBytes(*image));
        std::lock_guard lock(s_namedMutex);
        // Dead entries are swept on every insertion, so the map does not fill with expired
        // pointers.
        std::erase_if(s_namedImages, [](const auto& entry) { return entry.second.expired(); });
        s_namedImages[key] = image;
        return image;
    }
    return nullptr;
}

std::vector<UIImage::AnimationFrame> UIImage::animatedFramesWithGIFData(std::span<const uint8_t> data) {
    auto frames = ImageCodec::decodeGifFrames(data);
    std::vector<AnimationFrame> result;
    if (!frames) {
        logWarning("image", frames.error().message);
        return result;
    }
    for (auto& frame : *frames)
        result.push_back({imageWithCGImage(frame.bitmap), frame.delay});
    return result;
}

void UIImage::setNamedImageCacheLimit(size_t bytes) {
    namedImageCache().setCostLimit(bytes);
}

size_t UIImage::namedImageCacheBytes() {
    return namedImageCache().totalCost();
}

void UIImage::setPrefersTallScreenVariants(bool prefers) {
    s_prefersTallScreenVariants = prefers;
}
bool UIImage::prefersTallScreenVariants() {
    return s_prefersTallScreenVariants;
}

std::filesystem::path UIImage::resourceFolder() {
    return NSBundle::mainBundle()->resourcePath();
}

CGSize UIImage::size() const {
    if (!m_bitmap) return CGSizeZero;
    const CGFloat w = m_bitmap->width(), h = m_bitmap->height();
    // Sideways orientations swap width and height: a 200x100 bitmap at scale 2 turned sideways
    // reports 50x100 points.
    if (ImageCodec::isSideways(m_orientation)) return {h / m_scale, w / m_scale};
    return {w / m_scale, h / m_scale};
}

bool UIImage::uprightTransform(UIImageOrientation orientation, CGFloat w, CGFloat h, CGAffineTransform& t) {
    return ImageCodec::uprightTransform(orientation, w, h, t);
}

void UIImage::drawInRect(CGRect rect) const {
    auto context = CGContextStack::current();
    if (!context || !m_bitmap) return;
    CGFloat w = m_bitmap->width(), h = m_bitmap->height();
    CGAffineTransform upright;
    if (!uprightTransform(m_orientation, w, h, upright)) {
        logError("image", "Invalid image orientation");
        return;
    }
    // pixels is the upright size in pixels, so the scale below fits it into rect whatever the
    // orientation; a 100x50 rect over 200x100 pixels scales by 0.5.
    CGSize pixels = size();
    pixels.width *= m_scale;
    pixels.height *= m_scale;
    context->saveGState();
    context->translateCTM(rect.origin.x, rect.origin.y);
    context->scaleCTM(rect.size.width / pixels.width, rect.size.height / pixels.height);
    context->concatCTM(upright);
    // drawImage draws for a y-up space; this space is y-down.
    context->translateCTM(0, h);
    context->scaleCTM(1, -1);
    context->drawImage(CGRectMake(0, 0, w, h), *m_bitmap);
    context->restoreGState();
}

void UIImage::drawAtPoint(CGPoint point) const {
    CGSize s = size();
    drawInRect(CGRectMake(point.x, point.y, s.width, s.height));
}

std::shared_ptr<UIImage> UIImage::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const {
    auto image = std::make_shared<UIImage>(*this);
    // The copy keeps everything else of this image; negative caps become 0.
    image->m_leftCapWidth = std::max(leftCapWidth, 0);
    image->m_topCapHeight = std::max(topCapHeight, 0);
    return image;
}

std::vector<uint8_t> UIImagePNGRepresentation(const UIImage& image) {
    // An image without a bitmap and a failed encoding both give empty data.
    if (!image.cgImage()) return {};
    auto data = ImageCodec::encodePNG(*image.cgImage());
    return data ? std::move(*data) : std::vector<uint8_t> {};
}

std::vector<uint8_t> UIImageJPEGRepresentation(const UIImage& image, double quality) {
    if (!image.cgImage()) return {};
    // JPEG is given the orientation; PNG encoding is not.
    auto data = ImageCodec::encodeJPEG(*image.cgImage(), quality, image.imageOrientation());
    return data ? std::move(*data) : std::vector<uint8_t> {};
}
