/*
 * Draws the full-screen dimming behind alerts, through a single shared instance created on first
 * use. The view is clear and non-opaque, so whatever drawRect leaves unfilled shows the screen
 * beneath it. setStyle only stores the style and asks for a redraw. The radial fill is a static
 * helper that draws into whatever context is current, so other views can reuse it.
 */
#include "ui/PXBackgroundView.h"

#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIScreen.h"

#include <algorithm>

PXBackgroundView::PXBackgroundView()
    : UIView(UIScreen::mainScreen().bounds()) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

std::shared_ptr<PXBackgroundView> PXBackgroundView::sharedBackground() {
    // The function-local static is built once, on the first call, and the same pointer is returned
    // from then on.
    static std::shared_ptr<PXBackgroundView> shared = std::make_shared<PXBackgroundView>();
    return shared;
}

void PXBackgroundView::setStyle(int style) {
    m_style = style;
    setNeedsDisplay();
}

void PXBackgroundView::drawRect(CGRect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    cairo_t* cr = context->cairo();
    const CGRect b = bounds();
    // Styles other than 0 and 1 fill nothing and leave the view fully transparent.
    if (m_style == 0) {
        fillRadialDimming(b);
    } else if (m_style == 1) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
        cairo_fill(cr);
    }
}

void PXBackgroundView::fillRadialDimming(CGRect b) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    cairo_t* cr = context->cairo();
    const double cx = CGRectGetMidX(b), cy = CGRectGetMidY(b);
    cairo_pattern_t* pattern
        = cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::min(b.size.width, b.size.height));
    cairo_pattern_add_color_stop_rgba(pattern, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(pattern, 1, 0, 0, 0, 0.75);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_fill(cr);
    // Cairo's source keeps its own reference, so the pattern can be released after the fill.
    cairo_pattern_destroy(pattern);
}
