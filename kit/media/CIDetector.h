#pragma once

#include "kit/media/CIFaceFeature.h"
#include "kit/media/CIImage.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view CIDetectorTypeFace = "CIDetectorTypeFace";
inline constexpr std::string_view CIDetectorAccuracyLow = "CIDetectorAccuracyLow";
inline constexpr std::string_view CIDetectorAccuracyHigh = "CIDetectorAccuracyHigh";

/// The options of detectorOfType: the platform's CIDetectorAccuracy and CIDetectorTracking.
struct CIDetectorOptions {
    std::string accuracy {CIDetectorAccuracyLow}; // CIDetectorAccuracyLow or CIDetectorAccuracyHigh
    bool tracking {false}; // frames of a video: favour speed
};

/// The options of one search: CIDetectorImageOrientation, the EXIF orientation (1 to 8) in
/// which the image must be turned to stand upright. Results stay in the image's own
/// coordinates.
struct CIFeatureOptions {
    int imageOrientation {1};
};

/// The platform face detector: finds frontal faces and their eyes in a CIImage. Results use the
/// platform's convention: image pixels, origin at the bottom-left. Faces the detector is not
/// sure of are not reported: a missed face is better than a false one. One detector may be used
/// from any queue; searches of all detectors share the process's models, built once.
class CIDetector {
public:
    /// A detector for CIDetectorTypeFace; null for any other type.
    static std::shared_ptr<CIDetector> detectorOfType(std::string_view type, CIDetectorOptions options = {});

    /// The faces in the image, largest first; an empty array when there is none; nullopt (the
    /// platform's nil) for a null image.
    std::optional<std::vector<CIFaceFeature>> featuresInImage(
        const std::shared_ptr<CIImage>& image, CIFeatureOptions options = {}) const;

    const CIDetectorOptions& options() const { return m_options; }

private:
    explicit CIDetector(CIDetectorOptions options)
        : m_options(std::move(options)) { }

    CIDetectorOptions m_options;
};
