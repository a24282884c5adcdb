#include "engine/PXMagicComic.h"

#include "engine/UIImage+ImageData.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/Log.h"
#include "kit/media/CIDetector.h"

#include <algorithm>
#include <cmath>
#include <lodepng.h>

namespace {

struct EyePoints {
    int leftX {-1}, leftY {-1}, rightX {-1}, rightY {-1};
    bool faceFound {false};
};

// The face whose box is centred in the crop, searched in area (photo pixels, top-left origin),
// the crop's surroundings: a face framed a little off the crop, or filling it, reaches past its
// edges, and the detector finds no face cut by the edge of the picture it searches. Eyes are
// answered in the crop's pixels; an eye outside the crop is not known.
EyePoints findEyes(const PXMagicComic::FaceFinder& finder, const std::shared_ptr<const CGImage>& area,
    CGRect areaRect, CGRect crop) {
    EyePoints eyes;
    if (!finder) return eyes;
    auto faces = finder(CIImage::imageWithCGImage(area));
    if (!faces) return eyes;
    const double height = area->height();
    // The detector counts y up from the bottom; the filter counts down from the top of the crop.
    auto inPhoto
        = [&](CGPoint p) { return CGPointMake(areaRect.origin.x + p.x, areaRect.origin.y + height - p.y); };
    const auto face = std::find_if(faces->begin(), faces->end(), [&](const CIFaceFeature& f) {
        return CGRectContainsPoint(
            crop, inPhoto(CGPointMake(CGRectGetMidX(f.bounds), CGRectGetMidY(f.bounds))));
    });
    if (face == faces->end()) return eyes;
    eyes.faceFound = true;
    if (!face->hasLeftEyePosition || !face->hasRightEyePosition) return eyes;
    const CGPoint left = inPhoto(face->leftEyePosition), right = inPhoto(face->rightEyePosition);
    if (!CGRectContainsPoint(crop, left) || !CGRectContainsPoint(crop, right)) return eyes;
    eyes.leftX = int(left.x - crop.origin.x), eyes.leftY = int(left.y - crop.origin.y);
    eyes.rightX = int(right.x - crop.origin.x), eyes.rightY = int(right.y - crop.origin.y);
    return eyes;
}

} // namespace

PXMagicComic::PXMagicComic()
    : m_finder([](const std::shared_ptr<CIImage>& image) -> std::optional<std::vector<CIFaceFeature>> {
        auto detector
            = CIDetector::detectorOfType(CIDetectorTypeFace, {std::string(CIDetectorAccuracyLow), false});
        if (!detector) return std::nullopt;
        return detector->featuresInImage(image);
    }) { }

PXMagicComic::PXMagicComic(FaceFinder finder)
    : m_finder(std::move(finder)) { }

std::shared_ptr<UIImage> PXMagicComic::KobuFilter(
    const UIImage& photo, CGRect crop, const std::filesystem::path& filePath) const {
    return KobuFilter(photo, crop, filePath, 95, 63, 24);
}

std::shared_ptr<UIImage> PXMagicComic::KobuFilter(const UIImage& photo, CGRect crop,
    const std::filesystem::path& filePath, int red, int green, int blue) const {
    return cartoonFace(photo, crop, filePath, red, green, blue).image;
}

PXMagicComic::CartoonFace PXMagicComic::cartoonFace(const UIImage& photo, CGRect crop,
    const std::filesystem::path& filePath, int red, int green, int blue) const {
    if (!photo.cgImage()) return {};
    // The crop's own size from here on, so a rectangle reaching outside the photo cannot make
    // the filter read past the pixels.
    const CGRect bounds = CGRectMake(0, 0, photo.cgImage()->width(), photo.cgImage()->height());
    auto cropped = photo.cgImage()->createWithImageInRect(crop);
    if (!cropped) {
        logWarning("comic", "the crop lies outside the photo");
        return {};
    }
    const CGRect kept = CGRectIntersection(CGRectIntegral(crop), bounds);
    // Half the crop's side around it holds any face centred in it.
    const CGRect areaRect = CGRectIntersection(
        CGRectIntegral(CGRectInset(kept, -kept.size.width / 2, -kept.size.height / 2)), bounds);
    auto area = photo.cgImage()->createWithImageInRect(areaRect);
    const int width = cropped->width(), height = cropped->height();
    EyePoints eyes = area ? findEyes(m_finder, area, areaRect, kept) : EyePoints {};

    std::vector<uint8_t> argb(size_t(width) * size_t(height) * 4);
    cropped->copyARGB(argb.data());
    std::vector<uint8_t> alpha(size_t(width) * size_t(height));
    CPXKobuFilter filter;
    if (!filter.lineAlpha(argb.data(), alpha.data(), width, height, width * 4, eyes.leftX, eyes.leftY,
            eyes.rightX, eyes.rightY, CPXKobuFilter::loadTextures()))
        return {};

    std::vector<uint8_t> rgba(alpha.size() * 4);
    for (size_t i = 0; i < alpha.size(); ++i) {
        rgba[i * 4] = uint8_t(red);
        rgba[i * 4 + 1] = uint8_t(green);
        rgba[i * 4 + 2] = uint8_t(blue);
        rgba[i * 4 + 3] = alpha[i];
    }
    unsigned error = lodepng_encode32_file(filePath.c_str(), rgba.data(), unsigned(width), unsigned(height));
    if (error) {
        logWarning("comic", std::string("png not written: ") + lodepng_error_text(error));
        return {};
    }
    return {UIImage::imageWithContentsOfFile(filePath), eyes.faceFound};
}
