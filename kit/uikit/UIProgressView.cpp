/*
 * A view that draws a horizontal bar: a track across the whole bounds, then a fill whose width is
 * the bounds width times the progress. Each setter stores its value and marks the view for
 * redrawing. drawRect chooses an image over a tint colour for each layer. The height follows the
 * style and is written into the frame whenever the style is set.
 */
#include "kit/uikit/UIProgressView.h"

#include "kit/uikit/ImageDrawing.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <algorithm>
#include <cmath>

UIProgressView::UIProgressView(UIProgressViewStyle style)
    : m_style(style) {
    // Starts 150 points wide; the height comes from the style.
    setFrame(CGRectMake(0, 0, 150, heightForStyle()));
    // Not opaque, since the rounded ends leave the corners unpainted.
    setOpaque(false);
}

std::shared_ptr<UIProgressView> UIProgressView::create(UIProgressViewStyle style) {
    return std::make_shared<UIProgressView>(style);
}

double UIProgressView::heightForStyle() const {
    return m_style == UIProgressViewStyle::Bar ? kBarHeight : kDefaultHeight;
}

void UIProgressView::setProgressViewStyle(UIProgressViewStyle style) {
    m_style = style;
    CGRect frame = this->frame();
    frame.size.height = heightForStyle();
    setFrame(frame);
    setNeedsDisplay();
}

void UIProgressView::setProgress(float progress, bool) {
    // Values outside 0 to 1 are clamped, so 1.5 is stored as 1.
    m_progress = std::clamp(progress, 0.0f, 1.0f);
    setNeedsDisplay();
}

void UIProgressView::setProgressTintColor(UIColorPtr color) {
    m_progressTintColor = std::move(color);
    setNeedsDisplay();
}

void UIProgressView::setTrackTintColor(UIColorPtr color) {
    m_trackTintColor = std::move(color);
    setNeedsDisplay();
}

void UIProgressView::setProgressImage(std::shared_ptr<UIImage> image) {
    m_progressImage = std::move(image);
    setNeedsDisplay();
}

void UIProgressView::setTrackImage(std::shared_ptr<UIImage> image) {
    m_trackImage = std::move(image);
    setNeedsDisplay();
}

CGRect UIProgressView::progressRect() const {
    CGRect rect = bounds();
    // Rounded to whole points: 150 points at 0.333 gives 49.95, drawn 50 wide.
    rect.size.width = std::round(rect.size.width * m_progress);
    return rect;
}

CGSize UIProgressView::sizeThatFits(CGSize size) const {
    // Keeps the current width and answers the style's height.
    return CGSizeMake(bounds().size.width, heightForStyle());
}

namespace {

void roundedBar(cairo_t* cr, CGRect rect, const UIColor& color) {
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    // The radius is half the smaller side. A 9-point-high bar gets 4.5-point round ends, and a
    // fill narrower than its height draws as a circle of that width.
    const double r = std::min(rect.size.height / 2, rect.size.width / 2);
    cairo_new_sub_path(cr);
    // The right half-circle runs from top to bottom and the left one from bottom back to top, so
    // the two arcs and the closing line make one stadium outline.
    cairo_arc(cr, rect.origin.x + rect.size.width - r, rect.origin.y + r, r, -M_PI / 2, M_PI / 2);
    cairo_arc(cr, rect.origin.x + r, rect.origin.y + r, r, M_PI / 2, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    cairo_fill(cr);
}

} // namespace

void UIProgressView::drawRect(CGRect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CGRect filled = progressRect();
    if (m_trackImage)
        ImageDrawing::drawImage(*m_trackImage, bounds());
    else if (m_trackTintColor)
        roundedBar(context->cairo(), bounds(), *m_trackTintColor);
    // The track is drawn first and the fill over it; an empty fill stops after the track.
    if (filled.size.width <= 0) return;
    if (m_progressImage)
        ImageDrawing::drawImage(*m_progressImage, filled);
    else if (m_progressTintColor)
        roundedBar(context->cairo(), filled, *m_progressTintColor);
}
