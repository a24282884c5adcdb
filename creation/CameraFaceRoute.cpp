/*
 * Finds faces in BGRA camera frames using one of two detectors, chosen once in the constructor
 * from the device model string. On the engine route each frame's red channel is copied into a gray
 * plane that is reused between frames, and the engine searches that plane at a fixed orientation.
 * On the platform route the frame is wrapped as an image and searched with the EXIF orientation
 * derived from the device orientation and camera side. Both routes return PXFaceFeature values,
 * and frames that fail the size checks give an empty list.
 */
#include "creation/CameraFaceRoute.h"

#include "engine/PXDetectFace.h"
#include "kit/media/CIDetector.h"
#include "kit/media/CIImage.h"
#include "kit/media/SystemInfo.h"

namespace {

// The engine gets this value no matter what featuresInFrame is told, so device orientation and
// camera side play no part on that route.
constexpr int kEngineFrameOrientation = 1;

bool isEngineModel() {
    // rfind starting at position 0 only checks whether the model string begins with the prefix.
    return SystemInfo::valueForName("hw.machine").rfind("iPhone6", 0) == 0;
}

} // namespace

CameraFaceRoute::CameraFaceRoute() {
    // Exactly one of the two detectors is created, and featuresInFrame tests m_engine to pick the
    // route.
    if (isEngineModel()) {
        m_engine = std::make_unique<PXDetectFace>();
        m_engine->setDetectMode(0);
    } else {
        m_platform = CIDetector::detectorOfType(
            CIDetectorTypeFace, {.accuracy = std::string(CIDetectorAccuracyLow)});
    }
}

CameraFaceRoute::~CameraFaceRoute() = default;

int CameraFaceRoute::imageOrientationForDevice(int deviceOrientation, bool front) {
    // For example, device orientation 4 gives 1 with the front camera and 3 with the back one.
    // Every value other than 2, 3 and 4 gives 6.
    switch (deviceOrientation) {
    case 2:
        return 8;
    case 4:
        return front ? 1 : 3;
    case 3:
        return front ? 3 : 1;
    default:
        return 6; // portrait, face up, face down, unknown
    }
}

void CameraFaceRoute::copyGrayPlane(const CVPixelBuffer& frame, std::vector<uint8_t>& plane) {
    const size_t width = size_t(frame.width()), height = size_t(frame.height());
    // A frame of another size gets a plane of its own size rather than overrunning the old one.
    if (plane.size() != width * height) plane.assign(width * height, 0);
    frame.lockBaseAddress();
    for (size_t y = 0; y < height; ++y) {
        // Source rows are found by stride and written out packed. For a 4-pixel-wide frame with a
        // 20-byte stride, source row 2 starts at byte 40 and output row 2 starts at index 8.
        const uint8_t* row = frame.baseAddress() + y * size_t(frame.bytesPerRow());
        uint8_t* out = plane.data() + y * width;
        for (size_t x = 0; x < width; ++x)
            out[x] = row[x * 4 + 2];
    }
    frame.unlockBaseAddress();
}

std::vector<PXFaceFeature> CameraFaceRoute::featuresInFrame(
    const CVPixelBuffer& frame, int deviceOrientation, bool front) {
    // The guard requires at least 4 bytes per pixel in each row and at least stride times height
    // bytes of data, so both routes read only inside the buffer. A failing frame gives an empty
    // list.
    if (frame.width() <= 0 || frame.height() <= 0 || frame.bytesPerRow() < frame.width() * 4
        || frame.dataSize() < size_t(frame.bytesPerRow()) * size_t(frame.height()))
        return {};
    if (m_engine) {
        copyGrayPlane(frame, m_grayPlane);
        // The plane's stride is passed as the frame's width because copyGrayPlane packs its rows
        // with no padding.
        return m_engine->featuresInDataWithFacepp(
            m_grayPlane.data(), frame.width(), frame.height(), frame.width(), kEngineFrameOrientation, false);
    }
    frame.lockBaseAddress();
    auto image = CIImage::imageWithBitmap(
        frame.baseAddress(), frame.width(), frame.height(), frame.bytesPerRow(), CIImage::PixelFormat::BGRA8);
    frame.unlockBaseAddress();
    // A missing platform detector, or a search that returns nothing, leads to an empty list. Only
    // the bounds and eye fields are carried over into each feature.
    auto found = m_platform ? m_platform->featuresInImage(
                     image, {.imageOrientation = imageOrientationForDevice(deviceOrientation, front)})
                            : std::nullopt;
    std::vector<PXFaceFeature> features;
    for (const auto& face : found.value_or(std::vector<CIFaceFeature> {}))
        features.push_back({face.bounds, face.hasLeftEyePosition, face.leftEyePosition,
            face.hasRightEyePosition, face.rightEyePosition});
    return features;
}
