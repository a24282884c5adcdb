#include "engine/PXMagicComic.h"

#include "engine/UIImage+ImageData.h"
#include "kit/foundation/Log.h"
#include "kit/media/CIDetector.h"

#include <cmath>
#include <lodepng.h>

namespace {

struct EyePoints {
    int leftX {-1}, leftY {-1}, rightX {-1}, rightY {-1};
    bool faceFound {false};
};

EyePoints findEyes(const PXMagicComic::FaceFinder& finder, const std::shared_ptr<const CGImage>& crop) {
    EyePoints eyes;
    if (!finder) return eyes;
    auto faces = finder(CIImage::imageWithCGImage(crop));
    if (!faces || faces->empty()) return eyes;
    const CIFaceFeature& face = faces->front();
    eyes.faceFound = true;
    const double height = crop->height();
    // The detector counts y up from the bottom; the filter counts down from the top.
    if (face.hasLeftEyePosition) {
        eyes.leftX = int(face.leftEyePosition.x);
        eyes.leftY = int(height - face.leftEyePosition.y);
    }
    if (face.hasRightEyePosition) {
        eyes.rightX = int(face.rightEyePosition.x);
        eyes.rightY = int(height - face.rightEyePosition.y);
    }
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
    auto cropped = photo.cgImage()->createWithImageInRect(crop);
    if (!cropped) {
        logWarning("comic", "the crop lies outside the photo");
        return {};
    }
    const int width = cropped->width(), height = cropped->height();
    EyePoints eyes = findEyes(m_finder, cropped);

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
