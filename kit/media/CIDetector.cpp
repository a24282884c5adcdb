#include "kit/media/CIDetector.h"

#include "kit/media/FaceModels.h"

#include <algorithm>
#include <cmath>

namespace {

// Stills larger than this (longer side, pixels) are searched on a reduced copy.
constexpr int kLowAccuracyMaxSide = 512;
constexpr int kHighAccuracyMaxSide = 1024;
// High accuracy doubles planes smaller than this before the search, to find faces below the
// detector's 80-pixel window.
constexpr int kHighAccuracyUpsampleBelow = 480;
// The detector's score a face must reach. At the detector's own threshold (0) portraits with
// textured backgrounds yield false faces, some larger than the real one.
constexpr double kMinConfidence = 0.5;

struct Plane {
    std::vector<uint8_t> pixels;
    int width {0};
    int height {0};

    media::GrayPlaneView view() const { return {pixels.data(), width, height, width}; }
};

// Where the upright point (u, v) of an image turned by EXIF orientation lies in the stored
// image of width w and height h.
void uprightToStored(int orientation, double w, double h, double u, double v, double& x, double& y) {
    switch (orientation) {
    case 2:
        x = w - u, y = v;
        break;
    case 3:
        x = w - u, y = h - v;
        break;
    case 4:
        x = u, y = h - v;
        break;
    case 5:
        x = v, y = u;
        break;
    case 6:
        x = v, y = h - u;
        break;
    case 7:
        x = w - v, y = h - u;
        break;
    case 8:
        x = w - v, y = u;
        break;
    default:
        x = u, y = v;
        break;
    }
}

Plane uprightPlane(const CIImage& image, int orientation) {
    const int w = image.width();
    const int h = image.height();
    const bool turned = orientation >= 5 && orientation <= 8;
    Plane plane {{}, turned ? h : w, turned ? w : h};
    plane.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    const uint8_t* src = image.luminance().data();
    for (int v = 0; v < plane.height; ++v) {
        for (int u = 0; u < plane.width; ++u) {
            double x = 0;
            double y = 0;
            uprightToStored(orientation, w, h, u + 0.5, v + 0.5, x, y);
            const int sx = std::clamp(static_cast<int>(std::floor(x)), 0, w - 1);
            const int sy = std::clamp(static_cast<int>(std::floor(y)), 0, h - 1);
            plane.pixels[static_cast<size_t>(v) * plane.width + u] = src[static_cast<size_t>(sy) * w + sx];
        }
    }
    return plane;
}

// Area-averaging reduction: every output pixel is the mean of the source pixels it covers.
Plane reduced(const Plane& source, int maxSide) {
    const int longer = std::max(source.width, source.height);
    if (longer <= maxSide) return source;
    const double scale = static_cast<double>(maxSide) / longer;
    Plane out {{}, std::max(1, static_cast<int>(std::lround(source.width * scale))),
        std::max(1, static_cast<int>(std::lround(source.height * scale)))};
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    std::vector<int> x0(out.width + 1);
    for (int i = 0; i <= out.width; ++i)
        x0[i]
            = std::min(source.width, static_cast<int>(static_cast<long long>(i) * source.width / out.width));
    for (int j = 0; j < out.height; ++j) {
        const int ya = static_cast<int>(static_cast<long long>(j) * source.height / out.height);
        const int yb
            = std::max(ya + 1, static_cast<int>(static_cast<long long>(j + 1) * source.height / out.height));
        for (int i = 0; i < out.width; ++i) {
            const int xa = x0[i];
            const int xb = std::max(xa + 1, x0[i + 1]);
            unsigned sum = 0;
            for (int y = ya; y < yb; ++y) {
                const uint8_t* row = source.pixels.data() + static_cast<size_t>(y) * source.width;
                for (int x = xa; x < xb; ++x)
                    sum += row[x];
            }
            const unsigned count = static_cast<unsigned>((yb - ya) * (xb - xa));
            out.pixels[static_cast<size_t>(j) * out.width + i]
                = static_cast<uint8_t>((sum + count / 2) / count);
        }
    }
    return out;
}

} // namespace

std::shared_ptr<CIDetector> CIDetector::detectorOfType(std::string_view type, CIDetectorOptions options) {
    if (type != CIDetectorTypeFace) return nullptr;
    return std::shared_ptr<CIDetector>(new CIDetector(std::move(options)));
}

std::optional<std::vector<CIFaceFeature>> CIDetector::featuresInImage(
    const std::shared_ptr<CIImage>& image, CIFeatureOptions options) const {
    if (!image) return std::nullopt;
    const int orientation
        = options.imageOrientation >= 1 && options.imageOrientation <= 8 ? options.imageOrientation : 1;
    const Plane upright = uprightPlane(*image, orientation);
    const bool high = m_options.accuracy == CIDetectorAccuracyHigh && !m_options.tracking;
    const Plane plane = reduced(upright, high ? kHighAccuracyMaxSide : kLowAccuracyMaxSide);
    const int upsample = high && std::max(plane.width, plane.height) < kHighAccuracyUpsampleBelow ? 1 : 0;
    const double toUpright = static_cast<double>(upright.width) / plane.width;

    const media::ShapeModel* shapeModel = media::ShapeModel::shared();
    const double w = image->width();
    const double h = image->height();
    auto toStored = [&](double u, double v, double& x, double& y) {
        uprightToStored(orientation, w, h, u * toUpright, v * toUpright, x, y);
        y = h - y; // bottom-left origin
    };

    std::vector<CIFaceFeature> features;
    for (const media::FaceBox& box :
        media::FaceDetectorModel::shared().detect(plane.view(), kMinConfidence, upsample)) {
        CIFaceFeature feature;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        toStored(box.left, box.top, x0, y0);
        toStored(box.right, box.bottom, x1, y1);
        feature.bounds.origin = {std::min(x0, x1), std::min(y0, y1)};
        feature.bounds.size.width = std::abs(x1 - x0);
        feature.bounds.size.height = std::abs(y1 - y0);

        media::Shape68 shape {};
        if (shapeModel && shapeModel->predict(plane.view(), box, shape)) {
            auto eyeCentre = [&](int first, CIFeaturePoint& point) {
                double u = 0, v = 0;
                for (int i = first; i < first + 6; ++i)
                    u += shape[2 * i], v += shape[2 * i + 1];
                toStored(u / 6 + 0.5, v / 6 + 0.5, point.x, point.y);
            };
            eyeCentre(36, feature.leftEyePosition);
            eyeCentre(42, feature.rightEyePosition);
            feature.hasLeftEyePosition = feature.hasRightEyePosition = true;
        }
        features.push_back(feature);
    }
    std::stable_sort(features.begin(), features.end(), [](const CIFaceFeature& a, const CIFaceFeature& b) {
        return a.bounds.size.width * a.bounds.size.height > b.bounds.size.width * b.bounds.size.height;
    });
    return features;
}
