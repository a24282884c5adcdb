/*
 * Finds a crop rectangle centred on a face and redraws photos upright. getFaceRect first redraws
 * the photo upright at one point per pixel. It takes the first face, from the engine's detector on
 * hardware whose model string starts with "iPhone6" and from the platform detector otherwise, with
 * y flipped to a top-left origin. On those models it multiplies the factor by 1.2. cropRectForFace
 * then grows the face by the factor, stretches it to the wanted aspect, shrinks it to fit the
 * photo and slides it inside.
 */
#include "creation/FaceDetector.h"

#include "engine/PXDetectFace.h"
#include "kit/foundation/Log.h"
#include "kit/media/CIDetector.h"
#include "kit/media/SystemInfo.h"
#include "kit/uikit/UIImageGraphics.h"

#include <algorithm>

namespace {

// Models whose platform detector is replaced by the engine's, with a wider crop.
bool isIPhone6() {
    // A prefix match on the hardware model string.
    return SystemInfo::valueForName("hw.machine").starts_with("iPhone6");
}
constexpr float kIPhone6FactorBoost = 1.2f;

// The first face in the detector's order, top-left origin; false when there is none.
bool firstFace(const UIImage& upright, CGRect& face) {
    if (isIPhone6()) {
        PXDetectFace detector;
        detector.setDetectMode(1);
        auto features = detector.featuresInImage(upright);
        if (features.empty()) return false;
        face = features.front().bounds;
        return true;
    }
    auto detector
        = CIDetector::detectorOfType(CIDetectorTypeFace, {.accuracy = std::string(CIDetectorAccuracyLow)});
    if (!detector || !upright.cgImage()) return false;
    auto features = detector->featuresInImage(CIImage::imageWithCGImage(upright.cgImage()));
    if (!features || features->empty()) return false;
    // Flip example: a photo 1000 high with a face at y 100, height 200 from the bottom gives a
    // top-left y of 1000 − 200 − 100 = 700.
    face = features->front().bounds;
    // The platform measures from the bottom left.
    face.origin.y = static_cast<float>(upright.size().height) - static_cast<float>(face.size.height)
        - static_cast<float>(face.origin.y);
    return true;
}

} // namespace

CGRect FaceDetector::getFaceRect(const UIImage& image, CGSize size) {
    return getFaceRect(image, size, kDefaultCropFactor);
}

CGRect FaceDetector::getFaceRect(const UIImage& image, CGSize size, float cropRangeIncreased) {
    auto upright = rotateImage(image);
    if (!upright) return CGRect {};
    CGRect face;
    if (!firstFace(*upright, face)) return CGRect {};
    // On those models the default factor becomes 1.45 × 1.2 = 1.74.
    if (isIPhone6()) cropRangeIncreased *= kIPhone6FactorBoost;
    return cropRectForFace(face, upright->size(), size, cropRangeIncreased);
}

CGRect FaceDetector::cropRectForFace(CGRect face, CGSize photoSize, CGSize size, float cropRangeIncreased) {
    float x = static_cast<float>(face.origin.x);
    float y = static_cast<float>(face.origin.y);
    float fw = static_cast<float>(face.size.width);
    float fh = static_cast<float>(face.size.height);
    float wu = static_cast<float>(photoSize.width);
    float hu = static_cast<float>(photoSize.height);
    // Degenerate sizes give the same zero rectangle as finding no face.
    if (fw <= 0 || fh <= 0 || wu <= 0 || hu <= 0 || size.width <= 0 || size.height <= 0) return CGRect {};

    // Span the face, then widen or heighten the crop to the wanted shape.
    float width = fw * cropRangeIncreased;
    float height = fh * cropRangeIncreased;
    float wanted = static_cast<float>(size.width) / static_cast<float>(size.height);
    float faceRatio = fw / fh;
    // Example: a 100×100 face at factor 1.45 gives 145×145. A wanted 4:3 shape (1.33 > 1) widens
    // it to 193.3×145; a wanted 3:4 shape (0.75) heightens it to 145×193.3.
    if (wanted > faceRatio)
        width *= wanted;
    else if (wanted < faceRatio)
        height /= wanted;

    // Never larger than the photo, keeping the shape.
    float fit = std::min(wu / width, hu / height);
    // Example: in a photo 150 wide, the 193.3×145 crop gives fit = 0.776 and becomes 150×112.5,
    // keeping its shape.
    if (fit < 1) {
        width *= fit;
        height *= fit;
    }

    // Centred on the face's centre, then clamped. Because of the fit step the crop is never wider
    // or taller than the photo, so the clamp cannot push it past the other edge. Example: a face
    // at x 10, 100 wide, with a 145-wide crop gives left −12.5, clamped to 0.
    float left = x + fw / 2 - width / 2;
    float top = y + fh / 2 - height / 2;
    if (left < 0)
        left = 0;
    else if (left + width > wu)
        left = wu - width;
    if (top < 0)
        top = 0;
    else if (top + height > hu)
        top = hu - height;
    return CGRectMake(left, top, width, height);
}

std::shared_ptr<UIImage> FaceDetector::rotateImage(const UIImage& image) {
    const auto& bitmap = image.cgImage();
    if (!bitmap) return nullptr;
    CGAffineTransform transform;
    // Only validates that the orientation is one of the eight; the redraw below produces the
    // upright picture.
    if (!UIImage::uprightTransform(image.imageOrientation(), bitmap->width(), bitmap->height(), transform)) {
        logError("face", "Invalid image orientation");
        return nullptr;
    }
    // Size in pixels: a 1000×750-point image at scale 2 gives a 2000×1500 canvas drawn at scale 1.
    CGSize canvas = CGSizeMake(image.size().width * image.scale(), image.size().height * image.scale());
    UIGraphicsBeginImageContextWithOptions(canvas, false, 1);
    image.drawInRect(CGRectMake(0, 0, canvas.width, canvas.height));
    auto upright = UIGraphicsGetImageFromCurrentImageContext();
    // Ends the context begun above; the image must be taken before this call.
    UIGraphicsEndImageContext();
    return upright;
}

namespace UIImageCorrect {
std::shared_ptr<UIImage> correct(const UIImage& image) {
    return FaceDetector::rotateImage(image);
}
} // namespace UIImageCorrect
