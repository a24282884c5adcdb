#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIImage.h"

#include <memory>

/// Stretchable images for panels, buttons and progress bars: the left and top caps keep their
/// size and the column and row after them stretch. Any queue.
namespace UIImageTensile {

/// Caps at half the width and half the height, cut to whole numbers.
std::shared_ptr<UIImage> tensileImage(const UIImage& image);
/// Caps of the given width and height, cut to whole numbers.
std::shared_ptr<UIImage> tensileImageWithCapSize(const UIImage& image, CGSize capSize);

} // namespace UIImageTensile
