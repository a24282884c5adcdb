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
// False faces are worse than missed ones: the app keeps the largest face, and a textured
// background can score near the detector's threshold as a face larger than the real one. So a
// candidate that reaches the threshold gets a second score, once turned so that the eyes of
// its shape lie level, and must reach kMinScoreSum with both together. Tilted real faces lose
// some of the first score but gain the second; false boxes stay low in both. Measured on
// portraits turned, shrunk, blurred and with noise: real faces sum 1.4 or more, false boxes
// 0.7 or less.
constexpr double kCandidateMinConfidence = 0.0;
constexpr double kMinScoreSum = 1.0;
// Without the shape model there is no second look: only clear faces count.
constexpr double kUnalignedMinConfidence = 0.5;
// A search that finds no face, or only faces at the smallest size it sees, looks again at a
// larger copy of the photo: twice its own size while that stays within kRetryMaxSide (one pyramid
// step up), else the photo reduced to kRetryMaxSide, which bounds the time of the second search.
// Faces at that size get the detector's smallest box, up to twice their width, and others may be
// smaller still; the second search boxes them to fit, so the photo is cut around the face.
constexpr int kSmallestFaceSide = 80; // the first pyramid level boxes faces 73 to 80 wide
// A face at that size may still be one the first search saw well: a portrait reduced a little
// for the search. Its jaw (shape points 0 to 16) spans nearly its box, as a face boxed at its own
// size does (about 1.05 of the box), and it scores clearly. Faces boxed too large, whose
// neighbours may be smaller still, fill 0.80 to 0.87 of the box and score 0.3 to 0.9 in group
// photos; a portrait's face at that size fills 0.95 and scores 1.2.
constexpr double kSureFaceJawFill = 0.9;
constexpr double kSureFaceConfidence = 1.0;
constexpr int kRetryMaxSide = 1600;
constexpr double kPyramidStep = 6.0 / 5.0;

// A search plane: the photo's own luminance when it needs no change, else pixels of its own.
struct Plane {
    std::vector<uint8_t> owned;
    const uint8_t* data {nullptr};
    int width {0};
    int height {0};

    Plane() = default;
    Plane(const uint8_t* pixels, int w, int h)
        : data(pixels)
        , width(w)
        , height(h) { }
    Plane(std::vector<uint8_t> pixels, int w, int h)
        : owned(std::move(pixels))
        , data(owned.data())
        , width(w)
        , height(h) { }
    // Moving keeps the vector's buffer, so data stays valid; a copy would not.
    Plane(Plane&&) = default;
    Plane& operator=(Plane&&) = default;
    Plane(const Plane&) = delete;
    Plane& operator=(const Plane&) = delete;

    media::GrayPlaneView view() const { return {data, width, height, width}; }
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
    const uint8_t* src = image.luminance().data();
    if (orientation == 1) return Plane(src, w, h);
    const bool turned = orientation >= 5 && orientation <= 8;
    const int width = turned ? h : w, height = turned ? w : h;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int v = 0; v < height; ++v) {
        for (int u = 0; u < width; ++u) {
            double x = 0;
            double y = 0;
            uprightToStored(orientation, w, h, u + 0.5, v + 0.5, x, y);
            const int sx = std::clamp(static_cast<int>(std::floor(x)), 0, w - 1);
            const int sy = std::clamp(static_cast<int>(std::floor(y)), 0, h - 1);
            pixels[static_cast<size_t>(v) * width + u] = src[static_cast<size_t>(sy) * w + sx];
        }
    }
    return Plane(std::move(pixels), width, height);
}

// Area-averaging reduction: every output pixel is the rounded mean of the source pixels it
// covers. The columns of an output row's source rows are summed first, so that each source
// pixel is read once; sums wrap as unsigned ints do in any order. The mean divides by a
// multiply: for n < 256 c, floor(n / c) == n * ceil(2^48 / c) >> 48 while c <= 2^20.
Plane reduced(const Plane& source, int maxSide) {
    const int longer = std::max(source.width, source.height);
    if (longer <= maxSide) return Plane(source.data, source.width, source.height);
    const double scale = static_cast<double>(maxSide) / longer;
    const int width = std::max(1, static_cast<int>(std::lround(source.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(source.height * scale)));
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    std::vector<int> x0(width + 1);
    for (int i = 0; i <= width; ++i)
        x0[i] = std::min(source.width, static_cast<int>(static_cast<long long>(i) * source.width / width));
    int widest = 1;
    for (int i = 0; i < width; ++i)
        widest = std::max(widest, x0[i + 1] - x0[i]);
    std::vector<unsigned> columns(source.width);
    std::vector<uint64_t> inverse(widest + 1); // by the span's width, for the row's span of rows
    for (int j = 0; j < height; ++j) {
        const int ya = static_cast<int>(static_cast<long long>(j) * source.height / height);
        const int yb
            = std::max(ya + 1, static_cast<int>(static_cast<long long>(j + 1) * source.height / height));
        const uint8_t* row = source.data + static_cast<size_t>(ya) * source.width;
        for (int x = 0; x < source.width; ++x)
            columns[x] = row[x];
        for (int y = ya + 1; y < yb; ++y) {
            row = source.data + static_cast<size_t>(y) * source.width;
            for (int x = 0; x < source.width; ++x)
                columns[x] += row[x];
        }
        const unsigned rows = static_cast<unsigned>(yb - ya);
        for (int span = 1; span <= widest; ++span) {
            const uint64_t count = static_cast<uint64_t>(rows) * span;
            inverse[span] = count <= (1u << 20) ? ((uint64_t {1} << 48) + count - 1) / count : 0;
        }
        uint8_t* out = pixels.data() + static_cast<size_t>(j) * width;
        for (int i = 0; i < width; ++i) {
            const int xa = x0[i];
            const int xb = std::max(xa + 1, x0[i + 1]);
            unsigned sum = 0;
            for (int x = xa; x < xb; ++x)
                sum += columns[x];
            const unsigned count = static_cast<unsigned>((yb - ya) * (xb - xa));
            const unsigned n = sum + count / 2;
            const uint64_t m = inverse[xb - xa];
            out[i] = static_cast<uint8_t>(m ? (n * m) >> 48 : n / count);
        }
    }
    return Plane(std::move(pixels), width, height);
}

// A face in upright photo pixels, top-left origin.
struct UprightFace {
    double left {0};
    double top {0};
    double right {0};
    double bottom {0};
    bool hasEyes {false};
    double side {0}; // the box's width in the searched plane's pixels, upsampling included
    bool sure {false}; // clear, and filling its box: seen at its own size
    CGPoint leftEye {};
    CGPoint rightEye {};

    bool contains(double x, double y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The faces of plane (upsampled that many times first, searched in that many pyramid levels, 0
// for all) that pass both looks, in upright pixels (plane pixels times toUpright).
std::vector<UprightFace> searchPlane(const Plane& plane, int upsample, double toUpright, int levels = 0) {
    const media::ShapeModel* shapeModel = media::ShapeModel::shared();
    media::FaceDetectorModel& detector = media::FaceDetectorModel::shared();
    std::vector<UprightFace> faces;
    for (const media::FaceBox& box :
        detector.detect(plane.view(), kCandidateMinConfidence, upsample, levels)) {
        media::Shape68 shape {};
        const bool hasShape = shapeModel && shapeModel->predict(plane.view(), box, shape);
        if (hasShape ? box.confidence + detector.alignedConfidence(plane.view(), box, shape) < kMinScoreSum
                     : box.confidence < kUnalignedMinConfidence)
            continue;
        UprightFace face;
        face.left = box.left * toUpright, face.top = box.top * toUpright;
        face.right = box.right * toUpright, face.bottom = box.bottom * toUpright;
        face.side = box.width() * std::ldexp(1.0, upsample);
        face.sure = hasShape && box.confidence >= kSureFaceConfidence
            && std::hypot(shape[32] - shape[0], shape[33] - shape[1]) >= kSureFaceJawFill * box.width();
        if (hasShape) {
            auto eyeCentre = [&](int first) {
                double u = 0, v = 0;
                for (int i = first; i < first + 6; ++i)
                    u += shape[2 * i], v += shape[2 * i + 1];
                return CGPoint {(u / 6 + 0.5) * toUpright, (v / 6 + 0.5) * toUpright};
            };
            face.leftEye = eyeCentre(36);
            face.rightEye = eyeCentre(42);
            face.hasEyes = true;
        }
        faces.push_back(face);
    }
    return faces;
}

// The second, larger search of a photo whose first search found no face or only small ones.
// Its pyramid stops where the first search's began: larger faces were searched already. Faces of
// the first search that the second does not find again are kept.
void searchAgainLarger(const Plane& upright, double firstScale, std::vector<UprightFace>& faces) {
    const bool allSmall = std::all_of(
        faces.begin(), faces.end(), [](const UprightFace& face) { return face.side < kSmallestFaceSide; });
    if (!allSmall) return;
    const int longer = std::max(upright.width, upright.height);
    const bool doubled = 2 * longer <= kRetryMaxSide;
    // Doubling adds no detail the photo lacks: a sure face was seen well at the photo's own size,
    // and the doubled search would cost several first searches to box it again. A reduced photo
    // still gets the larger search, which sees detail the first did not and boxes faces better.
    if (doubled && std::any_of(faces.begin(), faces.end(), [](const UprightFace& face) { return face.sure; }))
        return;
    const Plane larger = doubled ? Plane {} : reduced(upright, kRetryMaxSide);
    const Plane& plane = doubled ? upright : larger;
    const double scale = static_cast<double>(plane.width) / upright.width * (doubled ? 2 : 1);
    if (scale <= firstScale * 1.01) return;
    // Pyramid levels are 5/6 apart; one level past the first search's smallest faces.
    const int levels
        = static_cast<int>(std::log(scale / firstScale * kPyramidStep) / std::log(kPyramidStep)) + 1;
    std::vector<UprightFace> found
        = searchPlane(plane, doubled ? 1 : 0, static_cast<double>(upright.width) / plane.width, levels);
    for (const UprightFace& face : faces) {
        const double cx = (face.left + face.right) / 2, cy = (face.top + face.bottom) / 2;
        const bool again = std::any_of(
            found.begin(), found.end(), [&](const UprightFace& other) { return other.contains(cx, cy); });
        if (!again) found.push_back(face);
    }
    faces = std::move(found);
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
    std::vector<UprightFace> faces = searchPlane(plane, upsample, toUpright);
    // Camera frames come many a second: they get one search only.
    if (!m_options.tracking) searchAgainLarger(upright, std::ldexp(1.0, upsample) / toUpright, faces);

    const double w = image->width();
    const double h = image->height();
    auto toStored = [&](double u, double v) {
        CGPoint point;
        uprightToStored(orientation, w, h, u, v, point.x, point.y);
        point.y = h - point.y; // bottom-left origin
        return point;
    };
    std::vector<CIFaceFeature> features;
    for (const UprightFace& face : faces) {
        CIFaceFeature feature;
        const CGPoint a = toStored(face.left, face.top);
        const CGPoint b = toStored(face.right, face.bottom);
        feature.bounds.origin = {std::min(a.x, b.x), std::min(a.y, b.y)};
        feature.bounds.size.width = std::abs(b.x - a.x);
        feature.bounds.size.height = std::abs(b.y - a.y);
        if (face.hasEyes) {
            feature.leftEyePosition = toStored(face.leftEye.x, face.leftEye.y);
            feature.rightEyePosition = toStored(face.rightEye.x, face.rightEye.y);
            feature.hasLeftEyePosition = feature.hasRightEyePosition = true;
        }
        features.push_back(feature);
    }
    std::stable_sort(features.begin(), features.end(), [](const CIFaceFeature& a, const CIFaceFeature& b) {
        return a.bounds.size.width * a.bounds.size.height > b.bounds.size.width * b.bounds.size.height;
    });
    return features;
}
