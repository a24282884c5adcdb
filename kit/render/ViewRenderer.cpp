/*
 * Draws view trees with cairo through a CGContext, using each layer's presentation values so that
 * running animations show where they are now. drawView places a view in its superview's space
 * (position, affine transform, anchor) and chooses how opacity is applied. It then hands off to
 * drawContent, which paints shadow, clip, background, custom drawing, subviews (recursing into
 * drawView) and border, in that order. renderView and renderScreen create an image context at a
 * resolved scale and wrap the bitmap as a UIImage. The damage overload of drawScreen clips to
 * device-pixel rectangles and sets the file-wide s_culling flag for the length of one full
 * drawScreen, so that drawContent can skip views lying outside the clip.
 */
#include "kit/render/ViewRenderer.h"

#include "kit/uikit/CAAnimation.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <cmath>

namespace {

// Multiplies the colour's own alpha by `alpha`: a shadow colour with alpha 0.8 at shadow opacity
// 0.5 fills at 0.4.
void setSource(cairo_t* cr, const UIColor& color, double alpha = 1) {
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha() * alpha);
}

// Set while a damaged part of the screen is drawn: views outside it draw nothing.
bool s_culling = false;

// True only when the layer's rectangle, widened by its offset copy when a shadow is drawn, misses
// the clip's extents on at least one axis.
bool isOutsideClip(cairo_t* cr, const CALayer& layer, CGRect bounds) {
    CGRect own = bounds;
    if (layer.shadowOpacity() > 0 && layer.shadowColor())
        own = CGRectUnion(own, CGRectOffset(bounds, layer.shadowOffset().width, layer.shadowOffset().height));
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // The clip's extents in user space hold the whole clip, so this never drops a visible view.
    return CGRectGetMaxX(own) < x1 || CGRectGetMinX(own) > x2 || CGRectGetMaxY(own) < y1
        || CGRectGetMinY(own) > y2;
}

// A scale of 0 or below means the main screen's scale, so 0 on a 2x screen gives 2.
double resolveScale(double scale) {
    return scale > 0 ? scale : UIScreen::mainScreen().scale();
}

void drawContent(CGContext& context, UIView& view, CGRect bounds) {
    cairo_t* cr = context.cairo();
    CALayer& layer = *view.layer();
    if (s_culling && isOutsideClip(cr, layer, bounds)) {
        // Its own drawing misses the damage, but unclipped subviews may reach into it.
        if (layer.masksToBounds()) return;
        // Iterates over a copy of the subview list, so drawing that adds or removes subviews does
        // not disturb the loop.
        for (const auto& subview : std::vector(view.subviews()))
            ViewRenderer::drawView(context, *subview);
        return;
    }
    // The shadow is painted before the masksToBounds clip below, so it can show outside the
    // bounds, and before the background, which covers the part it overlaps.
    if (layer.shadowOpacity() > 0 && layer.shadowColor()) {
        // A soft-less shadow: the layer's shape, offset, in the shadow colour.
        cairo_save(cr);
        cairo_translate(cr, layer.shadowOffset().width, layer.shadowOffset().height);
        CGContextAddRoundedRectPath(cr, bounds, layer.cornerRadius());
        setSource(cr, *layer.shadowColor(), layer.shadowOpacity());
        cairo_fill(cr);
        cairo_restore(cr);
    }
    // The clip is not undone here; it lasts until drawView's cairo_restore, so it also clips
    // custom drawing, subviews and the border.
    if (layer.masksToBounds()) {
        CGContextAddRoundedRectPath(cr, bounds, layer.cornerRadius());
        cairo_clip(cr);
    }
    if (auto background = layer.presentationBackgroundColor(); background && background->alpha() > 0) {
        CGContextAddRoundedRectPath(cr, bounds, layer.cornerRadius());
        setSource(cr, *background);
        cairo_fill(cr);
    }
    // The save and restore keep any transform, clip or source that drawRect sets from reaching the
    // subviews drawn next.
    if (view.hasCustomDrawing()) {
        cairo_save(cr);
        view.drawRect(bounds);
        cairo_restore(cr);
    }
    // Subviews come after the view's own content and before the border, so the border lies on top
    // of them.
    for (const auto& subview : std::vector(view.subviews()))
        ViewRenderer::drawView(context, *subview);
    if (layer.borderWidth() > 0 && layer.borderColor()) {
        // Stroking is centred on the path, so insetting by half the width keeps the whole stroke
        // inside the bounds and the clip. With width 2 and radius 4, the path lies 1 point in and
        // has radius 3.
        const double inset = layer.borderWidth() / 2;
        CGContextAddRoundedRectPath(
            cr, CGRectInset(bounds, inset, inset), std::max(0.0, layer.cornerRadius() - inset));
        setSource(cr, *layer.borderColor());
        cairo_set_line_width(cr, layer.borderWidth());
        cairo_stroke(cr);
    }
}

// A view whose only drawing covers each pixel once fades the same with its opacity applied to
// that drawing, which spares an offscreen group the size of the view every frame.
bool fadesWithoutGroup(UIView& view) {
    const CALayer& layer = *view.layer();
    // Subviews, a border, a shadow or a visible background overlap other drawing. Fading each of
    // them separately would let the lower ones show through, so they need the group.
    if (!view.drawsEachPixelOnce() || !view.subviews().empty()) return false;
    if (layer.borderWidth() > 0 || (layer.shadowOpacity() > 0 && layer.shadowColor())) return false;
    auto background = layer.presentationBackgroundColor();
    return !background || background->alpha() <= 0;
}

} // namespace

// A hidden or fully transparent layer returns before anything is drawn, which also skips its whole
// subtree.
void ViewRenderer::drawView(CGContext& context, UIView& view) {
    CALayer& layer = *view.layer();
    if (layer.isHidden()) return;
    const double opacity = layer.presentationOpacity();
    if (opacity <= 0) return;
    cairo_t* cr = context.cairo();
    const CGPoint position = layer.presentationPosition();
    const CGRect bounds = layer.presentationBounds();
    const CGAffineTransform t = CATransform3DGetAffineTransform(layer.presentationTransform());
    const CGPoint anchor = layer.anchorPoint();

    cairo_save(cr);
    cairo_translate(cr, position.x, position.y);
    cairo_matrix_t matrix {t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_transform(cr, &matrix);
    // Shifts so that the anchor point of the bounds sits at the position. With bounds (0,0,40,20),
    // anchor 0.5 and position (160,100), and no transform, the view's top-left lands at (140,90).
    cairo_translate(cr, -anchor.x * bounds.size.width - bounds.origin.x,
        -anchor.y * bounds.size.height - bounds.origin.y);
    if (opacity < 1 && fadesWithoutGroup(view)) {
        const CGFloat alpha = context.alpha();
        // The context alpha is scaled for this view only and is put back straight after.
        context.setAlpha(alpha * opacity);
        drawContent(context, view, bounds);
        context.setAlpha(alpha);
    } else if (opacity < 1) {
        // Draws offscreen and then paints the result at `opacity`, so overlapping parts fade as
        // one picture.
        cairo_push_group(cr);
        drawContent(context, view, bounds);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    } else {
        drawContent(context, view, bounds);
    }
    cairo_restore(cr);
}

std::shared_ptr<UIImage> ViewRenderer::renderView(UIView& view, double scale) {
    const CAFrameTime frame;
    scale = resolveScale(scale);
    // Lays the view out first, so the picture shows its current layout.
    view.layoutIfNeeded();
    const CGRect bounds = view.bounds();
    auto context = CGContext::createImageContext(bounds.size, false, scale);
    if (!context) return nullptr;
    UIGraphicsPushContext(context);
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    // Undo the view's own placement so that its bounds fill the image.
    const CGPoint position = view.layer()->presentationPosition();
    const CGPoint anchor = view.layer()->anchorPoint();
    // Cancels the placement that drawView applies. For a frame of (10,20,100,50) with anchor 0.5,
    // the position is (60,45), and this translates by (-10,-20), which offsets drawView's
    // (+10,+20).
    cairo_translate(
        cr, -position.x + anchor.x * bounds.size.width, -position.y + anchor.y * bounds.size.height);
    drawView(*context, view);
    cairo_restore(cr);
    UIGraphicsPopContext();
    context->commit();
    auto bitmap = context->createImage();
    // Null when the context or its bitmap could not be created.
    return bitmap ? UIImage::imageWithCGImage(bitmap, scale) : nullptr;
}

std::shared_ptr<UIImage> ViewRenderer::renderWindow(UIWindow& window, double scale) {
    return renderView(window, scale);
}

void ViewRenderer::drawScreen(CGContext& context) {
    const CAFrameTime frame;
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    // Paints black in its own save and restore, so the source change does not persist.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // The no-op deleter lets the caller's context be pushed as current without the shared_ptr
    // taking ownership of it.
    UIGraphicsPushContext(std::shared_ptr<CGContext>(&context, [](CGContext*) {}));
    for (const auto& window : UIApplication::sharedApplication().visibleWindows()) {
        window->layoutIfNeeded();
        drawView(context, *window);
    }
    UIGraphicsPopContext();
    context.commit();
}

void ViewRenderer::drawScreen(CGContext& context, std::span<const DamageRect> damage) {
    const CAFrameTime frame;
    // Empty damage draws and commits nothing.
    if (damage.empty()) return;
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    // Damage rectangles are in device pixels, so they are added under the identity matrix. The
    // user matrix is then restored so that drawing keeps its scale while the clip stays in place.
    cairo_identity_matrix(cr);
    for (const auto& rect : damage)
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_clip(cr);
    cairo_set_matrix(cr, &user);
    // The flag is on only during this call, so drawContent culls nothing in other renders.
    s_culling = true;
    drawScreen(context);
    s_culling = false;
    cairo_restore(cr);
    context.commit();
}

std::shared_ptr<UIImage> ViewRenderer::renderScreen(double scale) {
    scale = resolveScale(scale);
    // Opaque, because drawScreen paints black under every window.
    auto context = CGContext::createImageContext(UIScreen::mainScreen().bounds().size, true, scale);
    if (!context) return nullptr;
    drawScreen(*context);
    auto bitmap = context->createImage();
    return bitmap ? UIImage::imageWithCGImage(bitmap, scale) : nullptr;
}
