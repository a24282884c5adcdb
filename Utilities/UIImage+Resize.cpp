/*
 * Image helpers for halving, cropping, aspect-fill resizing, thumbnails, tinting, scaling and
 * tiling. Most of them reject an image without a bitmap or with an orientation the upright
 * transform cannot handle. They then draw it upright into a scale-1 context through drawnUpright
 * and, when asked, crop the centre with croppedImage. scaleWithPixlNum and weixinThumbnail choose
 * a box from the aspect ratio, pass it to thumbnail and re-encode the result as JPEG. Each begun
 * image context is ended, even when no context was obtained.
 */
#include "Utilities/UIImage+Resize.h"

#include "kit/foundation/Log.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIScreen.h"

#include <cmath>
#include <cstdio>

namespace UIImageResize {

namespace {

bool hasValidOrientation(const UIImage& image) {
    CGAffineTransform ignored;
    // The 1×1 transform is asked for only to learn whether the orientation is known, and the
    // result is discarded.
    if (UIImage::uprightTransform(image.imageOrientation(), 1, 1, ignored)) return true;
    logError("image", "Invalid image orientation");
    return false;
}

// Draws the image upright into a fresh scale-1 context of the given pixel size.
std::shared_ptr<UIImage> drawnUpright(const UIImage& image, CGSize size, CGInterpolationQuality quality) {
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    auto context = UIGraphicsGetCurrentContext();
    std::shared_ptr<UIImage> result;
    if (context) {
        context->setShouldAntialias(true);
        context->setInterpolationQuality(quality);
        // The context keeps the given size while the draw rect is floored, so a fractional size
        // leaves an empty strip at the right or bottom edge.
        image.drawInRect(CGRectMake(0, 0, std::floor(size.width), std::floor(size.height)));
        result = UIGraphicsGetImageFromCurrentImageContext();
    }
    // Ended even when no context was obtained, keeping the graphics context stack balanced.
    UIGraphicsEndImageContext();
    return result;
}

std::shared_ptr<UIImage> jpegRoundTrip(const UIImage& image, double quality, bool logSize) {
    // Decoding the encoded bytes gives an image that carries the JPEG loss; for example, 20480
    // bytes log as "thumbnail 20.00 KB".
    auto data = UIImageJPEGRepresentation(image, quality);
    if (logSize) {
        char line[64];
        std::snprintf(line, sizeof line, "thumbnail %.2f KB", double(data.size()) / 1024);
        logInfo("image", line);
    }
    return UIImage::imageWithData(data);
}

} // namespace

std::vector<std::shared_ptr<UIImage>> split(const UIImage& image) {
    if (!image.cgImage()) return {};
    // Cut in bitmap pixels and keep the scale, so a 2x resource halves like its 1x file.
    double w = image.cgImage()->width(), h = image.cgImage()->height();
    auto left = image.cgImage()->createWithImageInRect(CGRectMake(0, 0, w / 2, h));
    auto right = image.cgImage()->createWithImageInRect(CGRectMake(w / 2, 0, w / 2, h));
    // If either half fails, the result is empty rather than a single image.
    if (!left || !right) return {};
    return {UIImage::imageWithCGImage(left, image.scale()), UIImage::imageWithCGImage(right, image.scale())};
}

std::shared_ptr<UIImage> croppedImage(const UIImage& image, CGRect rect) {
    if (!image.cgImage()) return nullptr;
    // The rect is in the bitmap's pixel coordinates, as createWithImageInRect takes them.
    return UIImage::imageWithCGImage(image.cgImage()->createWithImageInRect(rect));
}

std::shared_ptr<UIImage> CutImage(const UIImage& image, CGRect rect) {
    return croppedImage(image, rect);
}

// Aspect-fill into a pixel size, then centre crop. For example, 100×50 points at scale 2 is
// 200×100 pixels. For a 50×50 target, f = min(4, 2) = 2 and the drawn size is 100×50. The crop
// then starts at x 25, y 0 and is 50×50.
std::shared_ptr<UIImage> resizedImageToSize(const UIImage& image, CGSize size) {
    if (!image.cgImage() || !hasValidOrientation(image)) return nullptr;
    CGSize upright = image.size();
    upright.width *= image.scale();
    upright.height *= image.scale();
    double w = std::trunc(size.width), h = std::trunc(size.height);
    if (w <= 0 || h <= 0) return nullptr;
    // Taking the smaller ratio makes the drawn image cover the target on both sides, so the crop
    // never runs past it.
    double f = std::min(upright.width / w, upright.height / h);
    CGSize drawn = CGSizeMake(std::trunc(upright.width / f), std::trunc(upright.height / f));
    auto full = drawnUpright(image, drawn, CGInterpolationQuality::High);
    if (!full) return nullptr;
    double x = std::floor((drawn.width - w) / 2), y = std::floor((drawn.height - h) / 2);
    return croppedImage(*full, CGRectMake(x, y, w, h));
}

std::shared_ptr<UIImage> ResetBackImage(const UIImage& image, CGSize size) {
    return resizedImageToSize(image, size);
}

// The box is in points, but drawing at scale 1 turns those points into pixels. For example,
// 400×200 in a 100×100 box gives s = max(0.25, 0.5) = 0.5, which draws 200×100; cropping then
// takes the centre at 50, 0, 100 wide and 100 high.
std::shared_ptr<UIImage> thumbnail(const UIImage& image, CGSize box, bool cut) {
    if (!image.cgImage() || !hasValidOrientation(image)) return nullptr;
    CGSize size = image.size();
    double s = std::max(box.width / size.width, box.height / size.height);
    CGSize drawnSize = CGSizeMake(std::trunc(size.width * s), std::trunc(size.height * s));
    auto drawn = drawnUpright(image, drawnSize, CGInterpolationQuality::Medium);
    // A box with a zero side skips the crop and returns the whole drawn image.
    if (!drawn || !cut || box.width == 0 || box.height == 0) return drawn;
    CGRect centre = CGRectMake(
        (drawnSize.width - box.width) / 2, (drawnSize.height - box.height) / 2, box.width, box.height);
    return croppedImage(*drawn, centre);
}

std::shared_ptr<UIImage> thumbnailWithSize(const UIImage& image, CGSize box, bool cut) {
    return thumbnail(image, box, cut);
}

// A null image or one without a bitmap is returned as it is, and e > 1 returns the original. For a
// 3000×500 image with a budget of 300000, r = 6 and the box is 600×200. thumbnail then draws
// 1200×200 and crops its centre to 600×200. In the middle case, 1000×1000 with a budget of 250000
// gives e = 0.25 and a 250×250 box, not cropped.
std::shared_ptr<UIImage> scaleWithPixlNum(const std::shared_ptr<UIImage>& image, int pixelBudget) {
    if (!image || !image->cgImage()) return image;
    const double n = pixelBudget, w = image->size().width, h = image->size().height;
    const double e = n / (w * h);
    if (e > 1) return image;
    const double r = w / h;
    CGSize box;
    bool cut = true;
    if (r > 3) {
        box = CGSizeMake(n / h, n / (3 * h));
    } else if (r < 0.333) {
        box = CGSizeMake(n / (3 * w), n / w);
    } else {
        box = CGSizeMake(e * w, e * h);
        cut = false;
    }
    auto thumb = thumbnail(*image, box, cut);
    return thumb ? jpegRoundTrip(*thumb, 0.9, false) : nullptr;
}

// For a 1200×200 image, r = 6 and k = 0.5, so the box is 300×100. thumbnail draws 600×100 and
// crops its centre. For 600×400, g = 0.5 gives 300×200 without a crop. The result is then
// re-encoded as JPEG at quality 0.5 with its size logged.
std::shared_ptr<UIImage> weixinThumbnail(const UIImage& image) {
    if (!image.cgImage()) return nullptr;
    const double w = image.size().width, h = image.size().height, r = w / h;
    CGSize box;
    bool cut = true;
    if (r > 3) {
        double k = h > 100 ? 100 / h : 1;
        box = CGSizeMake(3 * k * h, k * h);
    } else if (r < 0.333) {
        double k = w > 100 ? 100 / w : 1;
        box = CGSizeMake(k * w, 3 * k * w);
    } else {
        double g = r > 1 ? std::min(1.0, 300 / w) : std::min(1.0, 300 / h);
        box = CGSizeMake(g * w, g * h);
        cut = false;
    }
    auto thumb = thumbnailWithSize(image, box, cut);
    return thumb ? jpegRoundTrip(*thumb, 0.5, true) : nullptr;
}

std::shared_ptr<UIImage> imageByFilledWithColor(const UIImage& image, const UIColor& color) {
    if (!image.cgImage() || !hasValidOrientation(image)) return nullptr;
    CGSize size = image.size();
    UIGraphicsBeginImageContextWithOptions(size, false, UIScreen::mainScreen().scale());
    auto context = UIGraphicsGetCurrentContext();
    std::shared_ptr<UIImage> result;
    if (context) {
        CGRect all = CGRectMake(0, 0, size.width, size.height);
        image.drawInRect(all);
        // SourceIn keeps the drawn image's alpha, so opaque pixels take the colour and transparent
        // ones stay clear. This context uses the main screen's scale, unlike the scale-1 drawing
        // elsewhere.
        context->setBlendMode(CGBlendMode::SourceIn);
        context->setFillColor(color.red(), color.green(), color.blue(), color.alpha());
        context->fillRect(all);
        result = UIGraphicsGetImageFromCurrentImageContext();
    }
    UIGraphicsEndImageContext();
    return result;
}

std::shared_ptr<UIImage> scaleWithFloat(const UIImage& image, double factor) {
    if (!image.cgImage() || !hasValidOrientation(image)) return nullptr;
    CGSize size = image.size();
    // Point size times the factor becomes the pixel size, so 100×50 points at scale 2 with factor
    // 1 gives a 100×50 pixel image.
    return drawnUpright(
        image, CGSizeMake(size.width * factor, size.height * factor), CGInterpolationQuality::Default);
}

std::shared_ptr<UIImage> carvelBuiltImage(const UIImage& image, CGSize size) {
    if (!image.cgImage() || !hasValidOrientation(image)) return nullptr;
    CGSize tile = image.size();
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    std::shared_ptr<UIImage> result;
    if (UIGraphicsGetCurrentContext()) {
        // Tiles start at the origin in steps of the image's point size; the last row and column
        // are clipped at the canvas edge.
        for (double y = 0; y < size.height; y += tile.height)
            for (double x = 0; x < size.width; x += tile.width)
                image.drawInRect(CGRectMake(x, y, tile.width, tile.height));
        result = UIGraphicsGetImageFromCurrentImageContext();
    }
    UIGraphicsEndImageContext();
    return result;
}

} // namespace UIImageResize
