/*
 * Draws text through TextLayout inside the view's bounds and answers the geometry queries a text
 * input needs. placement() is the shared step. It picks the font (shrunk by effectiveFont when one
 * line must fit) and builds layout options from the label's properties. It then centres the
 * measured text block vertically, so drawing, caret, hit-testing and selection all agree on where
 * the text stands. sizeThatFits measures with the unshrunk font instead. Each setter marks the
 * view for redraw.
 */
#include "kit/uikit/UILabel.h"

#include "kit/uikit/TextLayout.h"
#include "kit/uikit/UIImageGraphics.h"

#include <cmath>

UILabel::UILabel(CGRect frame)
    : UIView(frame) {
    setUserInteractionEnabled(false);
    setBackgroundColor(UIColor::whiteColor());
}

std::shared_ptr<UILabel> UILabel::create(CGRect frame) {
    return std::make_shared<UILabel>(frame);
}

void UILabel::setText(std::string text) {
    m_text = std::move(text);
    setNeedsDisplay();
}

void UILabel::setFont(UIFontPtr font) {
    // A null font falls back to the 17-point system font rather than being stored.
    m_font = font ? std::move(font) : UIFont::systemFontOfSize(17);
    setNeedsDisplay();
}

void UILabel::setTextColor(UIColorPtr color) {
    m_textColor = std::move(color);
    setNeedsDisplay();
}

void UILabel::setHighlightedTextColor(UIColorPtr color) {
    m_highlightedTextColor = std::move(color);
    setNeedsDisplay();
}

void UILabel::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void UILabel::setEnabled(bool enabled) {
    m_enabled = enabled;
    setNeedsDisplay();
}

void UILabel::setTextAlignment(UITextAlignment alignment) {
    m_alignment = alignment;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(int lines) {
    // Negative counts clamp to 0, which means no line limit.
    m_numberOfLines = std::max(0, lines);
    setNeedsDisplay();
}

void UILabel::setLineBreakMode(UILineBreakMode mode) {
    m_lineBreakMode = mode;
    setNeedsDisplay();
}

void UILabel::setShadowColor(UIColorPtr color) {
    m_shadowColor = std::move(color);
    setNeedsDisplay();
}

void UILabel::setShadowOffset(CGSize offset) {
    m_shadowOffset = offset;
    setNeedsDisplay();
}

void UILabel::setAdjustsFontSizeToFitWidth(bool adjusts) {
    m_adjustsFontSizeToFitWidth = adjusts;
    setNeedsDisplay();
}

void UILabel::setMinimumFontSize(double size) {
    m_minimumFontSize = size;
    setNeedsDisplay();
}

UIFontPtr UILabel::effectiveFont() const {
    // Shrinking applies only to a single non-empty line with the flag set; otherwise the set font
    // is used as is.
    if (!m_adjustsFontSizeToFitWidth || m_numberOfLines != 1 || m_text.empty()) return m_font;
    double actual = m_font->pointSize();
    // actual is passed as an out value and read afterwards as the size chosen for the bounds
    // width.
    UIStringDrawing::sizeWithFont(
        m_text, *m_font, m_minimumFontSize, &actual, bounds().size.width, m_lineBreakMode);
    // An unchanged size returns the label's own font instead of asking for a resized one.
    return actual == m_font->pointSize() ? m_font : m_font->fontWithSize(actual);
}

CGRect UILabel::textRectForBounds(CGRect bounds, int numberOfLines) const {
    const UIFontPtr font = effectiveFont();
    TextLayout::Options options;
    options.width = bounds.size.width;
    options.maxHeight = bounds.size.height;
    options.numberOfLines = numberOfLines;
    options.lineBreakMode = m_lineBreakMode;
    const CGSize size = TextLayout::measure(m_text, *font, options);
    // Only the size is measured; the rect keeps the bounds origin, without the vertical centring
    // that placement applies.
    return CGRectMake(bounds.origin.x, bounds.origin.y, size.width, size.height);
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    TextLayout::Options options;
    // For a single line the proposed width is set aside (width -1) and Clip replaces the break
    // mode.
    options.width = m_numberOfLines == 1 ? -1 : size.width;
    options.numberOfLines = m_numberOfLines;
    options.lineBreakMode = m_numberOfLines == 1 ? UILineBreakMode::Clip : m_lineBreakMode;
    // Uses m_font, not effectiveFont, so shrink-to-fit never lowers the fitted size.
    return TextLayout::measure(m_text, *m_font, options);
}

namespace {

void setColor(cairo_t* cr, const UIColor& color) {
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
}

} // namespace

struct UILabel::Placement {
    UIFontPtr font;
    TextLayout::Options options;
    CGRect textRect;
};

UILabel::Placement UILabel::placement() const {
    const CGRect bounds = this->bounds();
    // textRect starts as the full bounds; only its y and height change below.
    Placement placed {effectiveFont(), {}, bounds};
    placed.options.width = bounds.size.width;
    placed.options.maxHeight = bounds.size.height;
    placed.options.numberOfLines = m_numberOfLines;
    placed.options.lineBreakMode = m_lineBreakMode;
    placed.options.alignment = m_alignment;
    // An empty text still has a line for the caret to stand on.
    const double needed = m_text.empty() ? placed.font->lineHeight()
                                         : TextLayout::measure(m_text, *placed.font, placed.options).height;
    // Example: bounds 44 tall and text 21 tall give floor(11.5) = 11. Text taller than the bounds
    // gets a negative offset and rises above the top, while the empty-text line is kept at y >= 0.
    const double offset = std::floor((bounds.size.height - needed) / 2);
    placed.textRect.origin.y += m_text.empty() ? std::max(0.0, offset) : offset;
    placed.textRect.size.height = needed;
    return placed;
}

CGRect UILabel::caretRectForIndex(size_t index) const {
    const Placement placed = placement();
    return TextLayout::caretRect(m_text, *placed.font, placed.textRect, placed.options, index);
}

size_t UILabel::indexForPoint(CGPoint point) const {
    const Placement placed = placement();
    return TextLayout::indexAtPoint(m_text, *placed.font, placed.textRect, placed.options, point);
}

std::vector<CGRect> UILabel::selectionRectsForRange(size_t start, size_t end) const {
    const Placement placed = placement();
    return TextLayout::selectionRects(m_text, *placed.font, placed.textRect, placed.options, start, end);
}

void UILabel::drawRect(CGRect) {
    auto context = UIGraphicsGetCurrentContext();
    // Empty text draws nothing; the line placement() keeps for empty text serves only the caret
    // and hit-testing queries.
    if (!context || m_text.empty()) return;
    cairo_t* cr = context->cairo();
    const Placement placed = placement();
    const UIFontPtr& font = placed.font;
    const TextLayout::Options& options = placed.options;
    const CGRect textRect = placed.textRect;

    // The shadow is drawn first, beneath the text, and only when a colour is set and the offset is
    // non-zero; the default offset is (0, -1).
    if (m_shadowColor && (m_shadowOffset.width != 0 || m_shadowOffset.height != 0)) {
        setColor(cr, *m_shadowColor);
        TextLayout::draw(
            cr, m_text, *font, CGRectOffset(textRect, m_shadowOffset.width, m_shadowOffset.height), options);
    }
    // The highlighted colour is used only when highlighted and set; a null result falls back to
    // black.
    UIColorPtr color = m_highlighted && m_highlightedTextColor ? m_highlightedTextColor : m_textColor;
    if (!color) color = UIColor::blackColor();
    // Disabled text keeps its colour at 0.44 of its alpha: a fully opaque colour draws at alpha
    // 0.44.
    if (!m_enabled) color = color->colorWithAlphaComponent(color->alpha() * 0.44);
    setColor(cr, *color);
    TextLayout::draw(cr, m_text, *font, textRect, options);
}
