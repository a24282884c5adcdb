/*
 * Finds the filter's textures in one fixed folder; ResizeImage and DrawImage each make a fresh
 * context with CreateContext, draw into it and return the result as a new image.
 */
#include "engine/CorePublicClass.h"

#include <cstdio>

std::filesystem::path CorePublicClass::textureFolder() {
    return UIImage::resourceFolder() / "PXZEPA.bundle";
}

std::shared_ptr<UIImage> CorePublicClass::GetFilterTexture(std::string_view fileName) {
    std::filesystem::path name(fileName);
    // A name with any folder part, such as "sub/a.png", is refused, so lookups stay inside
    // textureFolder().
    if (fileName.empty() || name.has_parent_path()) return nullptr;
    return UIImage::imageWithContentsOfFile(textureFolder() / name);
}

std::shared_ptr<CGContext> CorePublicClass::CreateContext(CGSize size) {
    if (!(size.width >= 1 && size.height >= 1)) return nullptr; // also refuses NaN
    // Fractions are dropped, so 10.7 x 4.2 gives a 10 x 4 bitmap of 4 bytes per pixel, 40 bytes
    // per row.
    auto width = size_t(size.width), height = size_t(size.height);
    return CGContext::createBitmap(
        nullptr, width, height, 8, width * 4, CGColorSpace::DeviceRGB, CGImageAlphaInfo::PremultipliedFirst);
}

std::shared_ptr<UIImage> CorePublicClass::ResizeImage(const UIImage& image, CGSize size) {
    auto context = CreateContext(size);
    if (!context || !image.cgImage()) return nullptr;
    CGRect all = CGRectMake(0, 0, double(context->width()), double(context->height()));
    // Cleared first so the result is transparent wherever the image is.
    context->clearRect(all);
    context->setInterpolationQuality(CGInterpolationQuality::High);
    context->setShouldAntialias(true);
    context->drawImage(all, *image.cgImage());
    return UIImage::imageWithCGImage(context->createImage());
}

std::shared_ptr<UIImage> CorePublicClass::DrawImage(
    const UIImage& image, CGSize size, int offsetX, int offsetY) {
    auto context = CreateContext(size);
    if (!context) return nullptr;
    double width = double(context->width()), height = double(context->height());
    context->setFillColor(0, 0, 0, 1);
    context->fillRect(CGRectMake(0, 0, width, height));
    if (image.cgImage())
        context->drawImage(
            CGRectMake(offsetX, offsetY, width - 2.0 * offsetX, height - 2.0 * offsetY), *image.cgImage());
    return UIImage::imageWithCGImage(context->createImage());
}
