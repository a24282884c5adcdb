/*
 * Finds faces for the engine along two paths. Stills go to the platform CIDetector; when it yields
 * nothing, "iPhone6" models fall back to the outside library on a gray copy of at most 400 pixels
 * a side. Camera planes are rearranged by orientation, scaled to 320 pixels wide and searched with
 * outside-library handles that exist only after setDetectMode(0) on such models. Each entry point
 * clears the kept face before detecting, and every accepted face then goes through keepIfLargest,
 * leaving the largest one for faceRect, leftEye and rightEye.
 */
#include "engine/PXDetectFace.h"

#include "engine/UIImage+ImageData.h"

#include "kit/foundation/CheckedCast.h"
#include "kit/media/SystemInfo.h"

#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr int kCameraPlaneWidth = 320;
constexpr int kStillMaxLength = 400;

// A product of a scale and a library coordinate as an int, truncated; held far from int's
// limits so that absurd records cannot overflow.
int truncated(double value) {
    // A NaN compares unequal to itself, so it becomes 0 here before the clamp.
    if (!(value == value)) return 0;
    return static_cast<int>(std::clamp(value, -1e9, 1e9));
}

double area(const CGRect& rect) {
    return rect.size.width * rect.size.height;
}

} // namespace

PXDetectFace::PXDetectFace() = default;

// Releases camera handles that may remain from a mode-0 setting.
PXDetectFace::~PXDetectFace() {
    destroyCameraHandles();
}

// Mode 0 turns on platform tracking, and other modes choose an accuracy level. The platform
// detector is rebuilt on each call.
void PXDetectFace::setDetectMode(int mode) {
    m_nDetectMode = mode;
    m_faceDetector.reset();
    CIDetectorOptions options;
    if (mode == 0)
        options.tracking = true;
    else
        options.accuracy = mode == 1 ? CIDetectorAccuracyLow : CIDetectorAccuracyHigh;
    m_faceDetector = CIDetector::detectorOfType(CIDetectorTypeFace, options);

    // Handles of an earlier mode 0 would otherwise be lost.
    destroyCameraHandles();
    // The camera handles persist across frames and are created only here. featuresInDataWithFacepp
    // finds nothing until mode 0 has been set on an "iPhone6" model.
    if (mode == 0 && isIPhone6()) {
        m_library = engine::FaceDetectionLibrary::shared();
        m_dtHandle = m_library->createDetector();
        m_dtResult = m_library->createResult();
        m_hasCameraHandles = true;
        m_library->setSizeOption(m_dtHandle, 40, 1024);
        m_library->setModeFlag(m_dtHandle, 1);
    }
}

void PXDetectFace::destroyCameraHandles() {
    // The flag makes repeated calls harmless, which lets both the destructor and setDetectMode use
    // this.
    if (!m_hasCameraHandles) return;
    m_library->destroyDetector(m_dtHandle);
    m_library->destroyResult(m_dtResult);
    m_dtHandle = m_dtResult = nullptr;
    m_hasCameraHandles = false;
}

std::vector<PXFaceFeature> PXDetectFace::featuresInImage(const UIImage& image) {
    resetKeptFace();
    std::optional<std::vector<CIFaceFeature>> found;
    if (m_faceDetector) found = m_faceDetector->featuresInImage(CIImage::imageWithCGImage(image.cgImage()));
    // found stays empty when no detector has been built yet or the detector returns nothing. An
    // empty list of faces still counts as an answer and does not fall back.
    if (!found) {
        if (isIPhone6()) return featuresInImageWithFacepp(image);
        return {};
    }
    const double height = image.size().height;
    std::vector<PXFaceFeature> faces;
    for (const CIFaceFeature& face : *found) {
        PXFaceFeature feature;
        feature.bounds = face.bounds;
        // The platform measures from the bottom left. For an image 1000 tall, a face at y 100 and
        // 200 high moves to y 700 measured from the top.
        feature.bounds.origin.y = height - face.bounds.origin.y - face.bounds.size.height;
        feature.hasLeftEyePosition = face.hasLeftEyePosition;
        feature.leftEyePosition = face.leftEyePosition;
        if (face.hasLeftEyePosition) feature.leftEyePosition.y = height - face.leftEyePosition.y;
        feature.hasRightEyePosition = face.hasRightEyePosition;
        feature.rightEyePosition = face.rightEyePosition;
        if (face.hasRightEyePosition) feature.rightEyePosition.y = height - face.rightEyePosition.y;
        faces.push_back(feature);
        keepIfLargest(feature);
    }
    return faces;
}

std::vector<PXFaceFeature> PXDetectFace::featuresInImageWithFacepp(const UIImage& image) {
    const int W0 = static_cast<int>(image.size().width);
    const int H0 = static_cast<int>(image.size().height);
    const auto small = UIImageImageData::imageWithMaxLength(image, kStillMaxLength);
    // Both the original size and the reduced bitmap must be non-empty, since c below divides by
    // the reduced width.
    if (W0 <= 0 || H0 <= 0 || !small || !small->cgImage()) return {};
    const CGImage& bitmap = *small->cgImage();
    const int w = bitmap.width();
    const int h = bitmap.height();
    std::vector<uint8_t> gray(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < gray.size(); ++i) {
        const uint32_t p = bitmap.pixels()[i];
        // The weights 77, 150 and 29 sum to 256, so the shift by 8 gives a weighted mean, and
        // adding 128 rounds it.
        gray[i] = static_cast<uint8_t>((redOf(p) * 77 + greenOf(p) * 150 + blueOf(p) * 29 + 128) >> 8);
    }
    // c maps reduced pixels back to photo points. For a 1200-wide photo reduced to 400, c is 3.
    const double c = static_cast<double>(W0) / w;

    auto library = engine::FaceDetectionLibrary::shared();
    auto detector = library->createDetector();
    auto result = library->createResult();
    auto landmarkDetector = library->createLandmarkDetector();
    auto landmarkResult = library->createLandmarkResult();
    // Still modes set a size option and mode flag on this per-call detector; mode 0 sets only the
    // flag.
    if (m_nDetectMode != 0) {
        library->setSizeOption(detector, 60, 1024);
        library->setModeFlag(detector, 0);
    } else {
        library->setModeFlag(detector, 1);
    }
    library->detect(detector, gray.data(), w, h, result);
    int32_t count = 0;
    library->faceCount(result, &count);

    std::vector<PXFaceFeature> faces;
    for (int32_t i = 0; i < count; ++i) {
        int32_t record[5] = {};
        library->face(result, i, record);
        const int x = std::max(0, truncated(c * record[1]));
        const int y = std::max(0, truncated(c * record[2]));
        // record[1..4] hold left, top, right and bottom, so width and height are differences. They
        // are computed in double so the subtraction cannot overflow before scaling.
        int width = truncated(c * (static_cast<double>(record[3]) - record[1]));
        int height = truncated(c * (static_cast<double>(record[4]) - record[2]));
        // A box spilling past the right edge is cut to end one pixel inside it. With W0 1200 and x
        // 1100, a width of 150 becomes 99.
        if (x + width > W0) width = W0 - x - 1;
        if (y + height > H0) height = H0 - y - 1;
        if (width <= 0 || height <= 0 || x >= W0 || y >= H0) continue;
        PXFaceFeature feature;
        feature.bounds = {{static_cast<double>(x), static_cast<double>(y)},
            {static_cast<double>(width), static_cast<double>(height)}};
        int32_t eyes[4] = {};
        // Eyes are kept only when both the landmark search and the eye read return 0. They are
        // scaled like the box and held inside the photo.
        if (library->landmarks(landmarkDetector, result, i, gray.data(), w, h, landmarkResult) == 0
            && library->eyePoints(landmarkResult, eyes) == 0) {
            auto eyeX
                = [&](int32_t v) { return static_cast<double>(std::clamp(truncated(c * v), 0, W0 - 1)); };
            auto eyeY
                = [&](int32_t v) { return static_cast<double>(std::clamp(truncated(c * v), 0, H0 - 1)); };
            feature.hasLeftEyePosition = feature.hasRightEyePosition = true;
            feature.leftEyePosition = {eyeX(eyes[0]), eyeY(eyes[1])};
            feature.rightEyePosition = {eyeX(eyes[2]), eyeY(eyes[3])};
        }
        faces.push_back(feature);
        keepIfLargest(feature);
    }
    // These handles were created for this call alone. No path returns between their creation and
    // here.
    library->destroyDetector(detector);
    library->destroyResult(result);
    library->destroyLandmarkDetector(landmarkDetector);
    library->destroyLandmarkResult(landmarkResult);
    return faces;
}

void PXDetectFace::rotation(uint8_t* plane, int* width, int* height, int bytesPerRow, int orientation) {
    if (!plane || !width || !height) return;
    const int w = *width;
    const int h = *height;
    if (w <= 0 || h <= 0 || bytesPerRow < w || orientation < 1 || orientation > 6) return;
    // The source rows are copied out tightly first because the output overwrites the same buffer
    // with a different row length.
    std::vector<uint8_t> in(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int r = 0; r < h; ++r)
        std::memcpy(in.data() + static_cast<size_t>(r) * w, plane + static_cast<size_t>(r) * bytesPerRow, w);
    auto at = [&](int r, int c) { return in[static_cast<size_t>(r) * w + c]; };
    // Orientations 1 and 2 swap the axes: a plane 4 wide and 3 tall comes out 3 wide and 4 tall.
    const bool swaps = orientation == 1 || orientation == 2;
    const int outWidth = swaps ? h : w;
    const int outHeight = swaps ? w : h;
    for (int i = 0; i < outHeight; ++i) {
        // Output rows are packed outWidth apart. They fit because the input held at least w·h
        // bytes, given bytesPerRow ≥ w.
        uint8_t* row = plane + static_cast<size_t>(i) * outWidth;
        for (int j = 0; j < outWidth; ++j) {
            switch (orientation) {
            case 1:
                row[j] = at(j, i);
                break;
            case 2:
                row[j] = at(h - 1 - j, w - 1 - i);
                break;
            case 3:
                row[j] = at(h - 1 - i, j);
                break;
            case 6:
                row[j] = at(h - 1 - i, w - 1 - j);
                break;
            default:
                row[j] = at(i, j);
                break;
            }
        }
    }
    *width = outWidth;
    *height = outHeight;
}

std::vector<PXFaceFeature> PXDetectFace::featuresInDataWithFacepp(
    uint8_t* plane, int width, int height, int bytesPerRow, int orientation, bool front) {
    // For the back camera, orientation 4 is handled as 6 and 3 as 5.
    if (!front) {
        if (orientation == 4)
            orientation = 6;
        else if (orientation == 3)
            orientation = 5;
    }
    resetKeptFace();
    if (!plane || width <= 0 || height <= 0 || bytesPerRow < width) return {};
    int W = width;
    int H = height;
    rotation(plane, &W, &H, bytesPerRow, orientation);
    // After a valid orientation, rotation has repacked the rows to W bytes apart. Any other value
    // leaves the original row spacing.
    const int stride = orientation >= 1 && orientation <= 6 ? W : bytesPerRow;
    resetKeptFace();

    // A 640×480 plane gives a ratio of 2 and 240 scaled rows. The same ratio maps detected boxes
    // back to plane pixels.
    const float ratio = static_cast<float>(W) / static_cast<float>(kCameraPlaneWidth);
    // A plane far taller than wide scales to more rows than an int counts: no face in it.
    const std::optional<int> scaledHeight = checkedCast<int>(static_cast<float>(H) / ratio);
    if (!scaledHeight || *scaledHeight <= 0 || !m_hasCameraHandles) return {};
    std::vector<uint8_t> scaled(static_cast<size_t>(kCameraPlaneWidth) * static_cast<size_t>(*scaledHeight));
    libyuv::ScalePlane(plane, stride, W, H, scaled.data(), kCameraPlaneWidth, kCameraPlaneWidth,
        *scaledHeight, libyuv::kFilterBilinear);

    m_library->detect(m_dtHandle, scaled.data(), kCameraPlaneWidth, *scaledHeight, m_dtResult);
    int32_t count = 0;
    m_library->faceCount(m_dtResult, &count);
    const double k = ratio;
    std::vector<PXFaceFeature> faces;
    for (int32_t i = 0; i < count; ++i) {
        int32_t record[5] = {};
        m_library->face(m_dtResult, i, record);
        const int x = std::max(0, truncated(k * record[1]));
        const int y = std::max(0, truncated(k * record[2]));
        int w = truncated(k * (static_cast<double>(record[3]) - record[1]));
        int h = truncated(k * (static_cast<double>(record[4]) - record[2]));
        if (x + w > W) w = W - x - 1;
        if (y + h > H) h = H - y - 1;
        if (w <= 0 || h <= 0 || x >= W || y >= H) continue;
        CGRect rect;
        switch (orientation) {
        case 1:
            // A transposed plane's x is the frame's row and its y is the frame's column. With a
            // bottom-left origin, the frame's y becomes W − x − w, because W here is the frame's
            // original height.
            rect = {{double(y), double(W - x - w)}, {double(h), double(w)}};
            break;
        case 2:
            rect = {{double(H - y - h), double(x)}, {double(h), double(w)}};
            break;
        case 4:
        case 5:
            rect = {{double(x), double(H - y - h)}, {double(w), double(h)}};
            break;
        case 6:
            rect = {{double(W - x - w), double(y)}, {double(w), double(h)}};
            break;
        // For orientation 3, the row reversal and the bottom-left origin cancel, so the box is
        // used as found.
        default:
            rect = {{double(x), double(y)}, {double(w), double(h)}};
            break;
        }
        PXFaceFeature feature;
        feature.bounds = rect;
        faces.push_back(feature);
        keepIfLargest(feature);
    }
    return faces;
}

std::string PXDetectFace::platform() const {
    return getSysInfoByName("hw.machine");
}

std::string PXDetectFace::getSysInfoByName(const char* name) const {
    return name ? SystemInfo::valueForName(name) : std::string();
}

bool PXDetectFace::isIPhone6() const {
    // Any identifier beginning with these characters matches.
    return platform().starts_with("iPhone6");
}

void PXDetectFace::resetKeptFace() {
    m_rectFace = {};
    m_pointLeftEye = {};
    m_pointRightEye = {};
}

void PXDetectFace::keepIfLargest(const PXFaceFeature& face) {
    // The comparison is strict, so among faces of equal area the first one kept stays. A cleared
    // rectangle has area 0, so any face with a positive area replaces it.
    if (area(face.bounds) <= area(m_rectFace)) return;
    m_rectFace = face.bounds;
    m_pointLeftEye = face.leftEyePosition;
    m_pointRightEye = face.rightEyePosition;
}
