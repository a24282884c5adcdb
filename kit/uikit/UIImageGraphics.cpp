/*
 * Routes the platform's image-context functions onto CGContextStack: begin and push add an entry,
 * end and pop remove the top one, and the getters read the current entry. Each begin must be
 * matched by an end on the same stack, or later calls see the wrong context.
 */
#include "kit/uikit/UIImageGraphics.h"

// A scale of zero or less falls back to 1 before the context is created.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, double scale) {
    // A size the context refuses still pushes an entry, so begin and end stay paired.
    CGContextStack::push(CGContext::createImageContext(size, opaque, scale <= 0 ? 1 : scale));
}

void UIGraphicsBeginImageContext(CGSize size) {
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
}

std::shared_ptr<CGContext> UIGraphicsGetCurrentContext() {
    return CGContextStack::current();
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    auto context = CGContextStack::current();
    if (!context) return nullptr;
    // Passes the context's scale along with its pixels, so the image keeps the scale the context
    // was begun with.
    return UIImage::imageWithCGImage(context->createImage(), context->scale());
}

void UIGraphicsEndImageContext() {
    CGContextStack::pop();
}

void UIGraphicsPushContext(std::shared_ptr<CGContext> context) {
    CGContextStack::push(std::move(context));
}

void UIGraphicsPopContext() {
    CGContextStack::pop();
}
