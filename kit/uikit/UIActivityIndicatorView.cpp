/*
 * Draws and spins the indicator. drawRect strokes twelve round-capped spokes whose opacity rises
 * from a quarter to full around the circle. Spinning is a repeating keyframe rotation on the
 * layer, not a redraw. The style picks both the side, 37 for WhiteLarge and 20 otherwise, and the
 * colour; setColor overrides that colour until the style is set again. m_animating guards start
 * and stop, so the animation under the key "kit.spin" is added or removed only once, and
 * hidesWhenStopped decides visibility only while the indicator is stopped.
 */
#include "kit/uikit/UIActivityIndicatorView.h"

#include "kit/uikit/CAAnimation.h"
#include "kit/uikit/UIImageGraphics.h"

#include <cmath>

namespace {

const int kSpokes = 12;

} // namespace

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : m_style(style) {
    // setActivityIndicatorViewStyle below resizes the view about its centre, so a frame of the
    // right size at the origin is set first.
    setFrame(CGRectMake(0, 0, sideForStyle(), sideForStyle()));
    setUserInteractionEnabled(false);
    // The indicator starts hidden: it is not animating, and hidesWhenStopped starts out true.
    setHidden(true);
    setActivityIndicatorViewStyle(style);
}

std::shared_ptr<UIActivityIndicatorView> UIActivityIndicatorView::create(UIActivityIndicatorViewStyle style) {
    return std::make_shared<UIActivityIndicatorView>(style);
}

double UIActivityIndicatorView::sideForStyle() const {
    return m_style == UIActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    m_style = style;
    m_color = style == UIActivityIndicatorViewStyle::Gray ? UIColor::grayColor() : UIColor::whiteColor();
    CGRect frame = this->frame();
    // The centre is read before the resize and set again after it, so the view grows or shrinks in
    // place. Going from 20 to 37 about a centre of (10, 10) moves the origin to (-8.5, -8.5).
    const CGPoint center = this->center();
    frame.size = CGSizeMake(sideForStyle(), sideForStyle());
    setFrame(frame);
    setCenter(center);
    setNeedsDisplay();
}

void UIActivityIndicatorView::setColor(UIColorPtr color) {
    m_color = std::move(color);
    setNeedsDisplay();
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    // While the indicator animates it stays shown; the new setting applies at the next stop.
    if (!m_animating) setHidden(hides);
}

void UIActivityIndicatorView::startAnimating() {
    if (m_animating) return;
    m_animating = true;
    setHidden(false);
    // Whole turns in twelve steps a second, as the spokes move.
    auto spin = CAKeyframeAnimation::animationWithKeyPath("transform.rotation.z");
    // Thirteen values from 0 to 2π, a 30-degree step apart. The first and last values are the same
    // angle, so each repeat starts where the last one ended, and over one second each step takes
    // 1/12 s.
    std::vector<CAValue> steps;
    for (int i = 0; i <= kSpokes; ++i)
        steps.push_back(2 * M_PI * i / kSpokes);
    spin->setValues(steps);
    spin->setDuration(1);
    spin->setRepeatCount(CAAnimation::kRepeatForever);
    layer()->addAnimation(spin, "kit.spin");
}

void UIActivityIndicatorView::stopAnimating() {
    if (!m_animating) return;
    m_animating = false;
    layer()->removeAnimationForKey("kit.spin");
    if (m_hidesWhenStopped) setHidden(true);
}

CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const {
    return CGSizeMake(sideForStyle(), sideForStyle());
}

void UIActivityIndicatorView::drawRect(CGRect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context || !m_color) return;
    cairo_t* cr = context->cairo();
    const CGRect b = bounds();
    // The radius is half the shorter side. A 20-point view gives a radius of 10, a line width of
    // 2, and spokes running from 5 to 9 points out from the centre.
    const double radius = std::min(b.size.width, b.size.height) / 2;
    const double cx = b.origin.x + b.size.width / 2, cy = b.origin.y + b.size.height / 2;
    // save and restore keep the line cap, line width and source set here from reaching later
    // drawing in the same context.
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, radius * 0.2);
    for (int i = 0; i < kSpokes; ++i) {
        // Subtracting π/2 puts spoke 0 straight up. With cairo's y axis pointing down, rising
        // angles go clockwise on screen.
        const double angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        // The opacity rises from 0.25 at spoke 0 to 1.0 at spoke 11, about 0.068 a spoke, and is
        // then scaled by the colour's own alpha.
        const double alpha = 0.25 + 0.75 * double(i) / (kSpokes - 1);
        cairo_set_source_rgba(
            cr, m_color->red(), m_color->green(), m_color->blue(), m_color->alpha() * alpha);
        cairo_move_to(cr, cx + std::cos(angle) * radius * 0.5, cy + std::sin(angle) * radius * 0.5);
        cairo_line_to(cr, cx + std::cos(angle) * radius * 0.9, cy + std::sin(angle) * radius * 0.9);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}
