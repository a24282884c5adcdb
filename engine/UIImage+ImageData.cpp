#include "engine/UIImage+ImageData.h"

#include "kit/foundation/Log.h"
#include "kit/uikit/UIImageGraphics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace UIImageImageData {

namespace {

// The transform that turns the bitmap upright inside the flipped context, per orientation.
bool orientationTransform(UIImageOrientation orientation, CGFloat w, CGFloat h, CGAffineTransform& t) {
    switch (orientation) {
    case UIImageOrientation::Up:
        t = CGAffineTransformIdentity;
        return true;
    case UIImageOrientation::Down:
        t = CGAffineTransformRotate(CGAffineTransformMakeTranslation(w, h), M_PI);
        return true;
    case UIImageOrientation::Left:
        t = CGAffineTransformRotate(CGAffineTransformMakeTranslation(0, w), 3 * M_PI / 2);
        return true;
    case UIImageOrientation::Right:
        t = CGAffineTransformRotate(CGAffineTransformMakeTranslation(h, 0), M_PI / 2);
        return true;
    case UIImageOrientation::UpMirrored:
        t = CGAffineTransformScale(CGAffineTransformMakeTranslation(w, 0), -1, 1);
        return true;
    case UIImageOrientation::DownMirrored:
        t = CGAffineTransformScale(CGAffineTransformMakeTranslation(0, h), 1, -1);
        return true;
    case UIImageOrientation::LeftMirrored:
        t = CGAffineTransformRotate(
            CGAffineTransformScale(CGAffineTransformMakeTranslation(h, w), -1, 1), 3 * M_PI / 2);
        return true;
    case UIImageOrientation::RightMirrored:
        t = CGAffineTransformRotate(CGAffineTransformMakeScale(-1, 1), M_PI / 2);
        return true;
    }
    return false;
}

} // namespace

std::shared_ptr<UIImage> imageWithScaleWidth(const UIImage& image, float sx, float sy) {
    const auto& bitmap = image.cgImage();
    if (!bitmap) return nullptr;
    const int w = bitmap->width(), h = bitmap->height();
    CGAffineTransform transform;
    if (!orientationTransform(image.imageOrientation(), w, h, transform)) {
        // The platform raises here; a worker thread must not die of it, so the answer is nil.
        logError("image", "Invalid image orientation");
        return nullptr;
    }
    const bool sideways = ImageCodec::isSideways(image.imageOrientation());
    float uprightWidth = float(sideways ? h : w), uprightHeight = float(sideways ? w : h);
    int width = int(sx * uprightWidth), height = int(sy * uprightHeight);
    auto context = CGContext::createImageContext(CGSizeMake(width, height), false, 1);
    if (!context) return nullptr;

    context->setFillColor(1, 1, 1, 1);
    context->fillRect(CGRectMake(0, 0, width, height));
    UIImageOrientation orientation = image.imageOrientation();
    if (orientation == UIImageOrientation::Left || orientation == UIImageOrientation::Right) {
        context->scaleCTM(-sx, sy);
        context->translateCTM(-h, 0);
    } else {
        context->scaleCTM(sx, -sy);
        context->translateCTM(0, sideways ? -w : -h);
    }
    if (sx * sy < 1) {
        context->setInterpolationQuality(CGInterpolationQuality::Low);
    } else {
        context->setShouldAntialias(true);
        context->setInterpolationQuality(CGInterpolationQuality::High);
    }
    context->concatCTM(transform);
    context->drawImage(CGRectMake(0, 0, w, h), *bitmap);
    return UIImage::imageWithCGImage(context->createImage());
}

std::shared_ptr<UIImage> imageWithMaxLength(const UIImage& image, int maxLength) {
    const auto& bitmap = image.cgImage();
    if (!bitmap) return nullptr;
    float w = float(bitmap->width()), h = float(bitmap->height());
    float scale = std::min({1.0f, float(maxLength) / w, float(maxLength) / h});
    return imageWithScaleWidth(image, scale, scale);
}

std::vector<uint8_t> ARGBData(const UIImage& image) {
    const auto& bitmap = image.cgImage();
    if (!bitmap) return {};
    // Drawing the bitmap 1:1 over zeroed memory leaves its bytes exactly; copy them directly.
    std::vector<uint8_t> buffer(size_t(bitmap->width()) * size_t(bitmap->height()) * 4);
    bitmap->copyARGB(buffer.data());
    return buffer;
}

std::vector<uint8_t> PNGImageData(const UIImage& image) {
    std::vector<uint8_t> buffer;
    PNGImageDataInto(image, buffer);
    return buffer;
}

namespace {

// The image's ARGB bytes, as premultiplied as it holds them; an image without pixels gives none.
// Every byte is written over: a buffer of the same size is reused as it is.
template <typename Buffer> void copiedARGBInto(const UIImage& image, Buffer& buffer) {
    const auto& bitmap = image.cgImage();
    if (!bitmap) {
        buffer.clear();
        return;
    }
    buffer.resize(size_t(bitmap->width()) * size_t(bitmap->height()) * 4);
    bitmap->copyARGB(buffer.data());
}

template <typename Buffer> void straightARGBInto(const UIImage& image, Buffer& buffer) {
    // colour x 255 / alpha by a multiply: with 2^32 / alpha rounded up, the product's top bits
    // are the exact quotient for every numerator below 2^16.
    static const auto reciprocals = [] {
        std::array<uint64_t, 256> table {};
        for (uint64_t a = 1; a < 256; ++a)
            table[a] = ((uint64_t(1) << 32) + a - 1) / a;
        return table;
    }();
    copiedARGBInto(image, buffer);
    for (size_t i = 0; i < buffer.size(); i += 4) {
        const unsigned a = buffer[i];
        if (a == 255) continue;
        const uint64_t reciprocal = reciprocals[a]; // 0 for alpha 0: colour 0
        for (size_t c = 1; c < 4; ++c) {
            // Colour above its alpha (straight data read as premultiplied) must not wrap.
            const uint64_t quotient = (uint64_t(buffer[i + c]) * 255u * reciprocal) >> 32;
            buffer[i + c] = uint8_t(std::min<uint64_t>(255u, quotient));
        }
    }
}

} // namespace

void PNGImageDataInto(const UIImage& image, std::vector<uint8_t>& buffer) {
    straightARGBInto(image, buffer);
}

void PNGImageDataInto(const UIImage& image, engine::PixelBuffer& buffer) {
    straightARGBInto(image, buffer);
}

void ARGBDataInto(const UIImage& image, engine::PixelBuffer& buffer) {
    copiedARGBInto(image, buffer);
}

std::shared_ptr<UIImage> imageWithARGBData(std::span<const uint8_t> argb, int width, int height) {
    if (width <= 0 || height <= 0 || argb.size() / 4 / size_t(width) < size_t(height)) return nullptr;
    return UIImage::imageWithCGImage(CGImage::createWithARGB(argb.data(), width, height));
}

std::shared_ptr<UIImage> imageWithARGBData(std::span<const uint8_t> argb, CGSize size) {
    return imageWithARGBData(argb, int(size.width), int(size.height));
}

} // namespace UIImageImageData
