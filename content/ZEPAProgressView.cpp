#include "content/ZEPAProgressView.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UILabel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kLabelFontSize = 9;

void setSource(cairo_t* cr, const UIColorPtr& color) {
    if (color) cairo_set_source_rgba(cr, color->red(), color->green(), color->blue(), color->alpha());
}

void strokeArc(cairo_t* cr, const ZEPAProgressView::ArcPath& arc, double lineWidth) {
    cairo_new_path(cr);
    cairo_arc(cr, arc.center.x, arc.center.y, std::max(arc.radius, 0.0), arc.startAngle, arc.endAngle);
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
}

} // namespace

ZEPAProgressView::ZEPAProgressView(CGRect frame)
    : UIView(frame) { }

std::shared_ptr<ZEPAProgressView> ZEPAProgressView::create(CGRect frame) {
    auto view = std::make_shared<ZEPAProgressView>(frame);
    // Adding the label needs the view to be owned already.
    view->initState();
    return view;
}

void ZEPAProgressView::initState() {
    m_baseColor = UIColor::colorWithRGBA(1.0, 0.81, 0.23, 1.0);
    m_centerColor = UIColor::colorWithRGBA(0.65, 0.40, 0.007, 0.75);
    m_progressTintColor = UIColor::whiteColor();
    m_label = UILabel::create();
    m_label->setTextColor(UIColor::whiteColor());
    m_label->setTextAlignment(UITextAlignment::Center);
    m_label->setFont(UIFont::boldSystemFontOfSize(kLabelFontSize));
    m_label->setBackgroundColor(UIColor::clearColor());
    addSubview(m_label);
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void ZEPAProgressView::setProgress(float progress) {
    const float old = m_progress;
    m_progress = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    // A download reports many times a second; the ring and its percentage change in whole
    // percents, a step of about a point of arc, so only those steps are drawn.
    if (percentText(m_progress) != percentText(old) || (m_progress > 0) != (old > 0)) setNeedsDisplay();
}

ZEPAProgressView::ArcPath ZEPAProgressView::layoutPath(double side, double fraction, double radius) {
    const double start = 3 * std::numbers::pi / 2;
    // The kit's angles grow clockwise on screen, as the platform's clockwise arcs do.
    return ArcPath {CGPoint {side / 2, side / 2}, radius, start, start + fraction * 2 * std::numbers::pi};
}

std::string ZEPAProgressView::percentText(float progress) {
    const float shown = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    return std::to_string(static_cast<int>(shown * 100)) + "%";
}

void ZEPAProgressView::drawRect(CGRect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    cairo_t* cr = context->cairo();
    const CGRect b = bounds();
    const double side = std::min(b.size.width, b.size.height);
    const double t = m_thicknessRatio, k = m_strokeRatio, p = m_progressRatio;
    cairo_save(cr);
    setSource(cr, m_baseColor);
    strokeArc(cr, layoutPath(side, 1.0, (side - t + k - 2) / 2), t + k);
    if (m_progress > 0) {
        setSource(cr, m_progressTintColor);
        strokeArc(cr, layoutPath(side, m_progress, (side - p - 2) / 2), p);
    }
    const double o = t + k;
    const CGRect disc = CGRectMake(o, o, b.size.width - 2 * o, b.size.height - 2 * o);
    if (disc.size.width > 0 && disc.size.height > 0) {
        setSource(cr, m_centerColor);
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_translate(cr, CGRectGetMidX(disc), CGRectGetMidY(disc));
        cairo_scale(cr, disc.size.width / 2, disc.size.height / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    // The label is a subview: change it after this drawing pass, not in the middle of it.
    if (!m_label) return;
    std::weak_ptr<UILabel> weakLabel = m_label;
    const std::string text = percentText(m_progress);
    DispatchQueue::main()->async([weakLabel, disc, text] {
        auto label = weakLabel.lock();
        // Setting what it already shows would have the label, and the ring under it, drawn
        // again, which would queue this again: the screen would never rest.
        if (!label) return;
        if (!(label->frame() == disc)) label->setFrame(disc);
        if (label->text() != text) label->setText(text);
    });
}
