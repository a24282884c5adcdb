#pragma once

#include "comic/ComicAsset.h"
#include "comic/ComicFaceAsset.h"
#include "kit/coregraphics/CGAffineTransform.h"

#include <memory>
#include <optional>
#include <string>

class ComicPortrait;
class UIImage;

/// Everything one comic portrait shows, copied from its model so that another thread can draw
/// it: the texture and the artwork (or the artwork's file, read when drawn), the face, hair and
/// feature images, and the hair and face boxes with the face's adjustments. Any queue: a value.
struct ComicLook {
    std::shared_ptr<UIImage> textureImage;
    std::shared_ptr<UIImage> portraitImage;
    std::optional<std::string> portraitImagePath;
    std::shared_ptr<UIImage> faceImage;
    std::shared_ptr<UIImage> hairImage;
    std::shared_ptr<UIImage> featureImage;
    ComicAsset hairAsset;
    ComicFaceAsset faceAsset;

    /// The look of a portrait wearing these images (main queue: reads the shared model).
    static ComicLook of(const ComicPortrait& portrait, std::shared_ptr<UIImage> portraitImage,
        std::shared_ptr<UIImage> face, std::shared_ptr<UIImage> hair, std::shared_ptr<UIImage> feature);

    /// Draws the 640 x 853 canvas at scale 1, bottom to top: texture and artwork filling the
    /// canvas, the feature and the hair in the hair box, the face in its adjusted box between
    /// them. Reads the artwork file first when the look has no artwork image. Any queue.
    std::shared_ptr<UIImage> render() const;
};

/// Degrees, clockwise on screen, as radians.
double comicRadians(double degrees);
/// The face's turn about its centre: its rotation plus the user's, scaled by `scale` on both
/// axes, mirrored left to right in its own coordinates when flipped.
CGAffineTransform comicFaceTransform(const ComicFaceAsset& face, double scale);
/// Where an image drawn with aspect fill lands inside a box (centred; covers the box).
CGRect comicAspectFillRect(CGSize image, CGRect box);
