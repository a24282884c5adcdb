#include "tools/preview/PreviewPhoto.h"

#include "engine/UIImage+ImageData.h"
#include "engine/UIImage+ImageProccess.h"
#include "kit/media/CIDetector.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
// Where the head masks expect the face the detector reports (its box spans brows to chin).
constexpr float kFaceCentreX = 120;
constexpr float kFaceCentreY = 172;
constexpr float kFaceWidth = 136;

/// The crop of the face images, as the sticker maker asks for it: 1.2 times the face, in the
/// photo's proportions, kept inside the photo.
CGRect cropAround(CGRect face, float width, float height) {
    float w = float(face.size.width) * 1.2f, h = float(face.size.height) * 1.2f;
    float wanted = width / height, have = float(face.size.width / face.size.height);
    if (wanted > have)
        w *= wanted;
    else if (wanted < have)
        h /= wanted;
    float fit = std::min(width / w, height / h);
    if (fit < 1) {
        w *= fit;
        h *= fit;
    }
    float x = float(face.origin.x + face.size.width / 2) - w / 2;
    float y = float(face.origin.y + face.size.height / 2) - h / 2;
    x = x < 0 ? 0 : std::min(x, width - w);
    y = y < 0 ? 0 : std::min(y, height - h);
    return CGRect {{x, y}, {w, h}};
}

// Channel 1, 2 or 3 (red, green, blue) of the packed pixels, sampled straight from the bitmap:
// a copy of a phone photo's pixels would cost tens of megabytes.
uint8_t sample(const uint32_t* pixels, int width, int height, float x, float y, int channel) {
    // Bilinear; outside the photo is white paper.
    const int shift = 8 * (3 - channel);
    auto at = [&](int px, int py) -> float {
        if (px < 0 || py < 0 || px >= width || py >= height) return 255.0f;
        return float((pixels[size_t(py) * width + px] >> shift) & 0xFF);
    };
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - x0, fy = y - y0;
    float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return uint8_t(std::lround(top * (1 - fy) + bottom * fy));
}

} // namespace

std::vector<CGRect> PreviewPhoto::allFaces(const UIImage& image) {
    auto detector = CIDetector::detectorOfType(CIDetectorTypeFace);
    if (!detector || !image.cgImage()) return {};
    auto found = detector->featuresInImage(CIImage::imageWithCGImage(image.cgImage()));
    if (!found) return {};
    std::vector<CGRect> faces;
    for (const auto& feature : *found) {
        CGRect box = feature.bounds;
        box.origin.y = image.size().height - box.size.height - box.origin.y; // to a top-left origin
        faces.push_back(box);
    }
    std::stable_sort(faces.begin(), faces.end(), [](const CGRect& a, const CGRect& b) {
        return a.size.width * a.size.height > b.size.width * b.size.height;
    });
    return faces;
}

std::optional<CGRect> PreviewPhoto::largestFace(const UIImage& image) {
    auto faces = allFaces(image);
    if (faces.empty()) return std::nullopt;
    return faces.front();
}

Result<PreviewPhoto> PreviewPhoto::place(const UIImage& upright, CGRect face) {
    if (!upright.cgImage() || face.size.width <= 0) return makeError("preview", "the photo has no pixels");
    int width = upright.cgImage()->width(), height = upright.cgImage()->height();
    const uint32_t* pixels = upright.cgImage()->pixels();
    float scale = kFaceWidth / float(face.size.width);
    float cx = float(face.origin.x + face.size.width / 2), cy = float(face.origin.y + face.size.height / 2);
    std::vector<uint8_t> placed(size_t(kWidth) * kHeight * 4);
    for (int v = 0; v < kHeight; ++v) {
        for (int u = 0; u < kWidth; ++u) {
            float x = (u - kFaceCentreX) / scale + cx, y = (v - kFaceCentreY) / scale + cy;
            uint8_t* out = &placed[(size_t(v) * kWidth + u) * 4];
            out[0] = 255;
            for (int c = 1; c < 4; ++c)
                out[c] = sample(pixels, width, height, x, y, c);
        }
    }

    PreviewPhoto result;
    result.photo = UIImageImageData::imageWithARGBData(placed, kWidth, kHeight);
    result.placementScale = scale;
    result.sourceCentre = CGPointMake(cx, cy);
    // A neighbour may show at the edge of the cut: the face is the one placed in the middle.
    std::optional<CGRect> placedFace;
    double nearest = 0;
    for (const CGRect& box : allFaces(*result.photo)) {
        const double dx = box.origin.x + box.size.width / 2 - kFaceCentreX;
        const double dy = box.origin.y + box.size.height / 2 - kFaceCentreY;
        if (!placedFace || dx * dx + dy * dy < nearest) placedFace = box, nearest = dx * dx + dy * dy;
    }
    result.faceRect = placedFace ? cropAround(*placedFace, kWidth, kHeight) : CGRect {};
    return result;
}

std::vector<float> PreviewPhoto::sourceLandmarks() const {
    if (!photo || faceRect.size.width == 0 || faceRect.size.height == 0) return {};
    std::vector<float> points = UIImageImageProccess::imageInitFace(*photo, faceRect);
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
        points[i] = float((points[i] - kFaceCentreX) / placementScale + sourceCentre.x);
        points[i + 1] = float((points[i + 1] - kFaceCentreY) / placementScale + sourceCentre.y);
    }
    return points;
}

Result<PreviewPhoto> PreviewPhoto::make(const UIImage& source) {
    // An upright photo of scale 1 is used as it is; others are turned on a copy.
    const bool asItIs = source.imageOrientation() == UIImageOrientation::Up && source.scale() == 1;
    auto turned = asItIs ? nullptr : UIImageImageData::imageWithScaleWidth(source, 1, 1);
    const UIImage* upright = asItIs ? &source : turned.get();
    if (!upright || !upright->cgImage()) return makeError("preview", "the photo has no pixels");
    auto face = largestFace(*upright);
    if (!face) return makeError("preview", "no face in the photo");
    auto result = place(*upright, *face);
    if (!result) return result;
    result->faces = UIImageImageProccess::imageListExpress(result->photo, result->faceRect);
    if (result->faces.size() != 6) return makeError("preview", "no face images");
    return result;
}
