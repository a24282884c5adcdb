#pragma once

#include "engine/FaceDetectionLibrary.h"
#include "engine/PXFaceFeature.h"

#include "kit/media/CIDetector.h"
#include "kit/uikit/UIImage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The engine's face detector: faces of a still photo through the platform detector (falling
/// back to the outside library on "iPhone6" models when the platform answers nothing), faces of
/// a camera frame's gray plane through the outside library. Keeps the largest face of the last
/// detection with its eye points. Owned by one camera preview or face finder and used from one
/// queue at a time.
class PXDetectFace {
public:
    PXDetectFace();
    ~PXDetectFace();
    PXDetectFace(const PXDetectFace&) = delete;
    PXDetectFace& operator=(const PXDetectFace&) = delete;

    /// 0: camera frames (platform tracking; on "iPhone6" models the outside library's camera
    /// handles too); 1: stills at low accuracy; any other value: stills at high accuracy.
    void setDetectMode(int mode);

    /// Faces of a photo in its points, top-left origin, in the detector's order.
    std::vector<PXFaceFeature> featuresInImage(const UIImage& image);
    /// Faces of a photo found by the outside library on a copy of at most 400 pixels a side.
    std::vector<PXFaceFeature> featuresInImageWithFacepp(const UIImage& image);
    /// Faces of a camera frame's gray plane, which is rearranged in place by orientation; frame
    /// pixels with a bottom-left origin, no eyes. A plane without pixels, with rows shorter
    /// than its width, or faces outside it give no faces.
    std::vector<PXFaceFeature> featuresInDataWithFacepp(
        uint8_t* plane, int width, int height, int bytesPerRow, int orientation, bool front);
    /// Rearranges the plane in place by orientation (1 transpose, 2 the other diagonal, 3 rows
    /// reversed, 4 and 5 repacked, 6 half a turn) into rows width bytes apart; width and height
    /// are updated. Other orientations, and planes that are not valid, stay as they are.
    static void rotation(uint8_t* plane, int* width, int* height, int bytesPerRow, int orientation);

    CGRect faceRect() const { return m_rectFace; }
    CGPoint leftEye() const { return m_pointLeftEye; }
    CGPoint rightEye() const { return m_pointRightEye; }
    int detectMode() const { return m_nDetectMode; }

    /// The device model identifier ("hw.machine").
    std::string platform() const;
    std::string getSysInfoByName(const char* name) const;

private:
    bool isIPhone6() const;
    void resetKeptFace();
    void keepIfLargest(const PXFaceFeature& face);
    void destroyCameraHandles();

    CGRect m_rectFace;
    CGPoint m_pointLeftEye;
    CGPoint m_pointRightEye;
    int m_nDetectMode {-1};
    std::shared_ptr<CIDetector> m_faceDetector;
    std::shared_ptr<engine::FaceDetectionLibrary> m_library;
    engine::FaceDetectionLibrary::Handle m_dtHandle {nullptr};
    engine::FaceDetectionLibrary::Handle m_dtResult {nullptr};
    bool m_hasCameraHandles {false};
};
