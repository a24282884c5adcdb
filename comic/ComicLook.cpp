/*
 * Turns a portrait model into a drawable value and draws it. `of` copies the model's texture,
 * artwork path, hair box and face box, together with the images the caller passes. `render` later
 * composes that value onto the fixed canvas without reading the model, so it can run off the main
 * queue. The free helpers convert degrees, build the face's transform and compute aspect-fill
 * boxes, and `render` uses all three.
 */
#include "comic/ComicLook.h"

#include "comic/ComicPortrait.h"
#include "kit/coregraphics/CGContext.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// A straight scale of degrees to radians, with the sign kept; for example, 90 gives pi / 2.
double comicRadians(double degrees) {
    return degrees / 180.0 * std::numbers::pi;
}

// The scale and the mirror are appended after the rotation, so they act along the face's own
// unturned axes: a flip mirrors across the face's width, not the canvas's.
CGAffineTransform comicFaceTransform(const ComicFaceAsset& face, double scale) {
    auto transform = CGAffineTransformMakeRotation(comicRadians(face.rotate() + face.offsetRotate()));
    transform = CGAffineTransformScale(transform, scale, scale);
    if (face.flip()) transform = CGAffineTransformScale(transform, -1, 1);
    return transform;
}

CGRect comicAspectFillRect(CGSize image, CGRect box) {
    // An empty or negative image size would divide by zero, so the box is returned unchanged.
    if (image.width <= 0 || image.height <= 0) return box;
    // The larger ratio makes the image cover the box. For example, a 100 x 50 image in a 200 x 200
    // box takes factor max(2, 4) = 4, becomes 400 x 200 and starts at x = -100, so it spills 100
    // points past each side.
    double factor = std::max(box.size.width / image.width, box.size.height / image.height);
    CGSize size {image.width * factor, image.height * factor};
    return CGRectMake(box.origin.x + (box.size.width - size.width) / 2,
        box.origin.y + (box.size.height - size.height) / 2, size.width, size.height);
}

ComicLook ComicLook::of(const ComicPortrait& portrait, std::shared_ptr<UIImage> portraitImage,
    std::shared_ptr<UIImage> face, std::shared_ptr<UIImage> hair, std::shared_ptr<UIImage> feature) {
    ComicLook look;
    look.textureImage = portrait.textureImage();
    look.portraitImage = std::move(portraitImage);
    look.portraitImagePath = portrait.portraitImagePath();
    look.faceImage = std::move(face);
    look.hairImage = std::move(hair);
    look.featureImage = std::move(feature);
    // The boxes are stored by value, so later edits to the portrait's boxes do not change this
    // look.
    look.hairAsset = portrait.comicHairAsset();
    look.faceAsset = portrait.comicFaceAsset();
    return look;
}

namespace {

void drawFilling(const UIImage* image, CGRect box) {
    if (image) image->drawInRect(comicAspectFillRect(image->size(), box));
}

// An image in a box about its centre, turned by the transform (in the box's own coordinates).
void drawInBox(CGContext& context, const UIImage* image, CGPoint center, CGSize size,
    const CGAffineTransform& transform) {
    // Nothing is drawn for a missing image or an empty box, and in that case the state is never
    // saved, so each save stays paired with its restore.
    if (!image || size.width <= 0 || size.height <= 0) return;
    context.saveGState();
    // Moving the origin to the box centre first makes the transform turn and mirror the image
    // about that centre instead of the canvas corner.
    context.translateCTM(center.x, center.y);
    context.concatCTM(transform);
    drawFilling(image, CGRectMake(-size.width / 2, -size.height / 2, size.width, size.height));
    context.restoreGState();
}

} // namespace

std::shared_ptr<UIImage> ComicLook::render() const {
    auto artwork = portraitImage;
    // The file is read only when no artwork image was given. If both are missing, only the texture
    // fills the canvas.
    if (!artwork && portraitImagePath) artwork = UIImage::imageWithContentsOfFile(*portraitImagePath);

    const CGSize canvas = ComicPortrait::kComicSize;
    // Scale 1 makes the bitmap exactly the canvas size in pixels. False keeps an alpha channel.
    UIGraphicsBeginImageContextWithOptions(canvas, false, 1);
    auto context = UIGraphicsGetCurrentContext();
    const CGRect whole = CGRectMake(0, 0, canvas.width, canvas.height);
    drawFilling(textureImage.get(), whole);
    drawFilling(artwork.get(), whole);

    // The feature is drawn below the face and the hair above it. Both use the hair box and the
    // same turn, so the face shows between them.
    auto hairTurn = CGAffineTransformMakeRotation(comicRadians(hairAsset.rotate()));
    drawInBox(*context, featureImage.get(), hairAsset.center(), hairAsset.size(), hairTurn);
    CGPoint faceCenter {
        faceAsset.center().x + faceAsset.offsetCenter().x, faceAsset.center().y + faceAsset.offsetCenter().y};
    // The user's size factor is applied to the box here, so the face transform below gets scale 1
    // and the factor is not applied twice.
    CGSize faceSize {
        faceAsset.size().width * faceAsset.offsetScale(), faceAsset.size().height * faceAsset.offsetScale()};
    // Unclipped, as the portrait view shows it.
    drawInBox(*context, faceImage.get(), faceCenter, faceSize, comicFaceTransform(faceAsset, 1));
    drawInBox(*context, hairImage.get(), hairAsset.center(), hairAsset.size(), hairTurn);

    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}
