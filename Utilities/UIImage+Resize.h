#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIImage.h"

#include <memory>
#include <vector>

/// Image halving, cropping, fill-and-crop resizing and thumbnails for widgets and sharing. An
/// orientation outside the eight answers nil (logged as "Invalid image orientation"). Any
/// queue: no state.
namespace UIImageResize {

/// The left and right halves of the bitmap, at the image's scale; with an odd pixel width both
/// hold the middle column. Empty for an image without bitmap.
std::vector<std::shared_ptr<UIImage>> split(const UIImage& image);
/// The bitmap's pixels in rect (rounded outwards, clipped), scale 1, up.
std::shared_ptr<UIImage> croppedImage(const UIImage& image, CGRect rect);
/// Upright, scaled to cover the size, centre-cropped to it (whole pixels), scale 1.
std::shared_ptr<UIImage> resizedImageToSize(const UIImage& image, CGSize size);
/// The image itself when it has fewer points than the budget; else a box thumbnail holding
/// about that many pixels, recompressed as JPEG 0.9.
std::shared_ptr<UIImage> scaleWithPixlNum(const std::shared_ptr<UIImage>& image, int pixelBudget);
/// Drawn at the larger of box / size per side; with cut and a box of two non-zero sides, the
/// centred box of that drawing.
std::shared_ptr<UIImage> thumbnail(const UIImage& image, CGSize box, bool cut);
/// The same on the receiver, with medium interpolation quality.
std::shared_ptr<UIImage> thumbnailWithSize(const UIImage& image, CGSize box, bool cut);
/// A thumbnail for WeChat (longer side at most 300 unless very long or tall), JPEG 0.5.
std::shared_ptr<UIImage> weixinThumbnail(const UIImage& image);
/// The image's size at the screen's scale, filled with the colour where the image is opaque.
std::shared_ptr<UIImage> imageByFilledWithColor(const UIImage& image, const UIColor& color);
/// Redrawn at factor x its size.
std::shared_ptr<UIImage> scaleWithFloat(const UIImage& image, double factor);
std::shared_ptr<UIImage> CutImage(const UIImage& image, CGRect rect);
std::shared_ptr<UIImage> ResetBackImage(const UIImage& image, CGSize size);
/// An image of that size tiled with upright copies of the image at its size.
std::shared_ptr<UIImage> carvelBuiltImage(const UIImage& image, CGSize size);

} // namespace UIImageResize
