#pragma once

#include "engine/CPXKobuFilter.h"
#include "kit/coregraphics/CGGeometry.h"
#include "kit/media/CIFaceFeature.h"
#include "kit/media/CIImage.h"
#include "kit/uikit/UIImage.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// The cartoon (line-art) filter of the comic mode: crops the face out of a photo, finds its
/// eyes (searching the crop's surroundings too, so that a face reaching past the crop's edges is
/// found), and answers an image of one colour whose alpha is the face's line drawing, written as
/// a PNG file and read back. Any queue; no state shared between calls.
class PXMagicComic {
public:
    /// Finds faces in an image, bottom-left origin, as the platform detector answers.
    using FaceFinder
        = std::function<std::optional<std::vector<CIFaceFeature>>(const std::shared_ptr<CIImage>& image)>;

    /// A cartoon face and whether the crop held a face at all.
    struct CartoonFace {
        std::shared_ptr<UIImage> image;
        bool faceFound {false};
    };

    /// Uses the platform face detector with low accuracy.
    PXMagicComic();
    explicit PXMagicComic(FaceFinder finder);

    /// crop: photo pixels, top-left origin, clipped to the photo. nullptr when the crop misses
    /// the photo, the dodge texture is unusable, or the PNG cannot be written.
    std::shared_ptr<UIImage> KobuFilter(const UIImage& photo, CGRect crop,
        const std::filesystem::path& filePath, int red, int green, int blue) const;
    /// The same, telling also whether the detector found a face whose box is centred in the crop.
    CartoonFace cartoonFace(const UIImage& photo, CGRect crop, const std::filesystem::path& filePath, int red,
        int green, int blue) const;
    /// The same in the colour (95, 63, 24).
    std::shared_ptr<UIImage> KobuFilter(
        const UIImage& photo, CGRect crop, const std::filesystem::path& filePath) const;

private:
    FaceFinder m_finder;
};
