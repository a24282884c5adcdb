#pragma once

#include "kit/coregraphics/CGContext.h"
#include "kit/uikit/UIImage.h"

#include <memory>

/// The platform's image-context functions over the calling thread's context stack: begin
/// pushes a top-left context of size x scale pixels, end pops it. Any thread; each thread has
/// its own stack.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale);
void UIGraphicsBeginImageContext(CGSize size);
std::shared_ptr<CGContext> UIGraphicsGetCurrentContext();
/// The current image context as an image of its scale; nullptr when none is current.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();
void UIGraphicsPushContext(std::shared_ptr<CGContext> context);
void UIGraphicsPopContext();
