#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIView.h"

class UIImage;

/// The kit views' image drawing into the current graphics context: stretchable images keep
/// their caps and stretch the column and row after them; content modes place an image in a
/// view's bounds. Main queue only.
namespace ImageDrawing {

/// Draws the image over rect, honouring its stretch caps.
void drawImage(const UIImage& image, CGRect rect);
/// The rectangle an image of `imageSize` takes in `bounds` under the content mode.
CGRect rectForContentMode(CGSize imageSize, CGRect bounds, UIViewContentMode mode);

} // namespace ImageDrawing
