#pragma once

#include "engine/PXFaceFeature.h"
#include "kit/media/CMSampleBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

class CIDetector;
class PXDetectFace;

/// The face search of camera frames: on "iPhone6" models the engine's detector over a gray
/// plane (the red byte of each pixel) kept between frames, elsewhere the platform detector at
/// low accuracy, told how the frame must be turned to stand upright. Results are frame pixels
/// with a bottom-left origin. Used on the camera's serial queue only.
class CameraFaceRoute {
public:
    CameraFaceRoute();
    ~CameraFaceRoute();

    /// The EXIF orientation that turns a frame upright for a device orientation (1 to 6, 0
    /// unknown) and camera side.
    static int imageOrientationForDevice(int deviceOrientation, bool front);
    /// Whether the engine's detector serves (the device model begins with "iPhone6").
    bool usesEngine() const { return m_engine != nullptr; }
    std::vector<PXFaceFeature> featuresInFrame(const CVPixelBuffer& frame, int deviceOrientation, bool front);
    /// Width x height of the gray plane kept for the engine (0 before the first frame).
    size_t grayPlaneSize() const { return m_grayPlane.size(); }
    /// Copies the red byte of every pixel, row by row at the buffer's stride, into the plane
    /// (resized to width x height).
    static void copyGrayPlane(const CVPixelBuffer& frame, std::vector<uint8_t>& plane);

private:
    std::unique_ptr<PXDetectFace> m_engine;
    std::shared_ptr<CIDetector> m_platform;
    std::vector<uint8_t> m_grayPlane;
};
