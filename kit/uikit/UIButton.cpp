/*
 * Implements the button's per-state appearance, layout and drawing. Each setter stores a value
 * under an exact state key and calls applyState. applyState resolves every value for the current
 * state, makes the title label and image view once they have something to show, fills them in and
 * asks for layout and display. layoutSubviews places the image and title side by side inside the
 * content rect. drawRect paints the background image or, for the rounded-rect type, a rounded
 * button, plus an optional disc while highlighted.
 */
#include "kit/uikit/UIButton.h"

#include "kit/uikit/ImageDrawing.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <cmath>

namespace {

// Corner radius, in points, of the path the rounded-rect type fills and strokes in drawRect.
const double kRoundedRectRadius = 9;

} // namespace

UIButton::UIButton(CGRect frame, UIButtonType type)
    : UIControl(frame)
    , m_type(type) {
    // Only title colours get per-type defaults: the rounded-rect type has a highlighted title
    // colour of its own, and every other type starts with just a white normal title, leaving the
    // other states to fallback.
    if (type == UIButtonType::RoundedRect) {
        m_titleColors[UIControlStateNormal] = UIColor::colorWithRGBA(0.196, 0.31, 0.522, 1);
        m_titleColors[UIControlStateHighlighted] = UIColor::whiteColor();
    } else {
        m_titleColors[UIControlStateNormal] = UIColor::whiteColor();
    }
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    return std::make_shared<UIButton>(CGRect {}, type);
}

std::shared_ptr<UIButton> UIButton::systemDialogButton(
    const std::string& title, std::function<void()> onTap) {
    auto button = buttonWithType(UIButtonType::Custom);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::colorWithRGB255(0, 122, 255), UIControlStateNormal);
    button->setBackgroundColor(UIColor::whiteColor());
    // The button is its own target; the lambda ignores the control and event and runs onTap on
    // each touch up inside.
    button->addTarget(
        button.get(), [onTap = std::move(onTap)](UIControl&, UIEvent*) { onTap(); },
        UIControlEventTouchUpInside);
    return button;
}

// The exact state's entry wins when it is present and non-null. Otherwise a combined state takes
// the first non-null entry among its highlighted, selected and disabled parts, in that order.
// Otherwise it takes the normal entry, which may be null or missing (a default T). Example: for
// Highlighted|Selected with only a selected image set, the highlighted lookup finds nothing and
// the selected image is returned.
template <typename T> T UIButton::valueForState(const std::map<unsigned, T>& values, unsigned state) const {
    auto it = values.find(state);
    if (it != values.end() && it->second) return it->second;
    // A combined state falls back to its single parts, then to normal.
    for (unsigned part : {unsigned(UIControlStateHighlighted), unsigned(UIControlStateSelected),
             unsigned(UIControlStateDisabled)}) {
        // A single state was already tried exactly, so its own part is skipped, as are parts the
        // state lacks.
        if (!(state & part) || state == part) continue;
        auto single = values.find(part);
        if (single != values.end() && single->second) return single->second;
    }
    auto normal = values.find(UIControlStateNormal);
    return normal != values.end() ? normal->second : T {};
}

void UIButton::setTitle(const std::string& title, unsigned state) {
    m_titles[state] = title;
    applyState();
}

// Titles have no combined-state fallback, and a stored empty string counts as set: an empty
// highlighted title blanks the label while highlighted instead of falling back to normal.
std::string UIButton::titleForState(unsigned state) const {
    auto it = m_titles.find(state);
    if (it != m_titles.end()) return it->second;
    auto normal = m_titles.find(UIControlStateNormal);
    return normal != m_titles.end() ? normal->second : std::string();
}

void UIButton::setTitleColor(UIColorPtr color, unsigned state) {
    m_titleColors[state] = std::move(color);
    applyState();
}

UIColorPtr UIButton::titleColorForState(unsigned state) const {
    return valueForState(m_titleColors, state);
}

void UIButton::setTitleShadowColor(UIColorPtr color, unsigned state) {
    m_titleShadowColors[state] = std::move(color);
    applyState();
}

UIColorPtr UIButton::titleShadowColorForState(unsigned state) const {
    return valueForState(m_titleShadowColors, state);
}

void UIButton::setImage(std::shared_ptr<UIImage> image, unsigned state) {
    m_images[state] = std::move(image);
    applyState();
}

std::shared_ptr<UIImage> UIButton::imageForState(unsigned state) const {
    return valueForState(m_images, state);
}

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state) {
    m_backgroundImages[state] = std::move(image);
    applyState();
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(unsigned state) const {
    return valueForState(m_backgroundImages, state);
}

// The label is stored before applyState runs, so applyState sees it and does not call back into
// this method.
std::shared_ptr<UILabel> UIButton::titleLabel() {
    if (!m_titleLabel) {
        m_titleLabel = UILabel::create();
        m_titleLabel->setBackgroundColor(UIColor::clearColor());
        m_titleLabel->setFont(m_type == UIButtonType::RoundedRect ? UIFont::boldSystemFontOfSize(15)
                                                                  : UIFont::boldSystemFontOfSize(18));
        m_titleLabel->setTextAlignment(UITextAlignment::Center);
        m_titleLabel->setLineBreakMode(UILineBreakMode::MiddleTruncation);
        m_titleLabel->setShadowOffset(CGSizeMake(0, 0));
        addSubview(m_titleLabel);
        applyState();
    }
    return m_titleLabel;
}

std::shared_ptr<UIImageView> UIButton::imageView() {
    if (!m_imageView) {
        m_imageView = UIImageView::create();
        m_imageView->setContentMode(UIViewContentMode::Center);
        // Index 0 keeps the image view behind the title label and any other subview.
        insertSubview(m_imageView, 0);
        applyState();
    }
    return m_imageView;
}

void UIButton::setContentEdgeInsets(UIEdgeInsets insets) {
    m_contentEdgeInsets = insets;
    setNeedsLayout();
}

void UIButton::setTitleEdgeInsets(UIEdgeInsets insets) {
    m_titleEdgeInsets = insets;
    setNeedsLayout();
}

void UIButton::setImageEdgeInsets(UIEdgeInsets insets) {
    m_imageEdgeInsets = insets;
    setNeedsLayout();
}

void UIButton::stateDidChange() {
    applyState();
}

void UIButton::applyState() {
    const unsigned state = this->state();
    // Subviews appear only once there is something to show in them.
    if (!m_titleLabel && !currentTitle().empty()) titleLabel();
    if (!m_imageView && currentImage()) imageView();
    if (m_titleLabel) {
        m_titleLabel->setText(titleForState(state));
        m_titleLabel->setTextColor(titleColorForState(state));
        m_titleLabel->setShadowColor(titleShadowColorForState(state));
    }
    if (m_imageView) {
        m_imageView->setImage(imageForState(state));
        // The image is dimmed to 0.6 alpha only when no image is stored for that state. A key
        // stored for highlighted or disabled, even with a null image, turns dimming off for that
        // state. The adjusts flags are read only here.
        const bool dim
            = (isHighlighted() && m_adjustsImageWhenHighlighted && !m_images.count(UIControlStateHighlighted))
            || (!isEnabled() && m_adjustsImageWhenDisabled && !m_images.count(UIControlStateDisabled));
        m_imageView->setAlpha(dim ? 0.6 : 1.0);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

// Zero before the label exists or while its text is empty, so an image-only button lays out as if
// the title had no width.
CGSize UIButton::titleSize() const {
    if (!m_titleLabel || m_titleLabel->text().empty()) return CGSizeZero;
    return UIStringDrawing::sizeWithFont(m_titleLabel->text(), *m_titleLabel->font());
}

CGRect UIButton::contentRectForBounds(CGRect bounds) const {
    return UIEdgeInsetsInsetRect(bounds, m_contentEdgeInsets);
}

namespace {

// Left and right pin the item to an edge of the content; any other alignment centres it, rounding
// down. Example: content at x 10, 100 wide, with a 35-wide item gives 10 + floor(32.5) = 42.
double alignedX(UIControlContentHorizontalAlignment alignment, CGRect content, double width) {
    switch (alignment) {
    case UIControlContentHorizontalAlignment::Left:
        return content.origin.x;
    case UIControlContentHorizontalAlignment::Right:
        return content.origin.x + content.size.width - width;
    default:
        return content.origin.x + std::floor((content.size.width - width) / 2);
    }
}

double alignedY(UIControlContentVerticalAlignment alignment, CGRect content, double height) {
    switch (alignment) {
    case UIControlContentVerticalAlignment::Top:
        return content.origin.y;
    case UIControlContentVerticalAlignment::Bottom:
        return content.origin.y + content.size.height - height;
    default:
        return content.origin.y + std::floor((content.size.height - height) / 2);
    }
}

} // namespace

// Image and title are aligned as one group, image first. Example: centred content at x 0, 100
// wide, a 20-wide image and a 50-wide title make a group 20 + min(50, 80) = 70 wide starting at
// floor(15) = 15. With no image the rect has zero size at the aligned start and the content top.
CGRect UIButton::imageRectForContentRect(CGRect contentRect) const {
    auto image = currentImage();
    if (!image)
        return CGRectMake(alignedX(contentHorizontalAlignment(), contentRect, 0), contentRect.origin.y, 0, 0);
    const CGSize imageSize = image->size();
    const CGSize title = titleSize();
    const double total
        = imageSize.width + std::min(title.width, std::max(0.0, contentRect.size.width - imageSize.width));
    const double x = alignedX(contentHorizontalAlignment(), contentRect, total);
    const CGRect rect = CGRectMake(x, alignedY(contentVerticalAlignment(), contentRect, imageSize.height),
        imageSize.width, imageSize.height);
    // The image's own insets shrink and shift only its placed rect; the title's position does not
    // account for them.
    return UIEdgeInsetsInsetRect(rect, m_imageEdgeInsets);
}

CGRect UIButton::titleRectForContentRect(CGRect contentRect) const {
    const CGSize title = titleSize();
    auto image = currentImage();
    const double imageWidth = image ? image->size().width : 0;
    // The title gets at most the width left beside the image (never below zero) and at most the
    // content height. In the example above it is 50 wide at x 15 + 20 = 35, right after the image.
    const double width = std::min(title.width, std::max(0.0, contentRect.size.width - imageWidth));
    const double x = alignedX(contentHorizontalAlignment(), contentRect, imageWidth + width) + imageWidth;
    const double height = std::min(title.height, contentRect.size.height);
    const CGRect rect
        = CGRectMake(x, alignedY(contentVerticalAlignment(), contentRect, height), width, height);
    return UIEdgeInsetsInsetRect(rect, m_titleEdgeInsets);
}

// The proposed size is ignored. The result is title beside image plus the content insets, grown to
// at least the background image's size; title and image insets are not counted.
CGSize UIButton::sizeThatFits(CGSize) const {
    auto image = currentImage();
    const CGSize title = titleSize();
    CGSize size {title.width + (image ? image->size().width : 0),
        std::max(title.height, image ? image->size().height : 0.0)};
    size.width += m_contentEdgeInsets.left + m_contentEdgeInsets.right;
    size.height += m_contentEdgeInsets.top + m_contentEdgeInsets.bottom;
    if (auto background = currentBackgroundImage()) {
        size.width = std::max(size.width, background->size().width);
        size.height = std::max(size.height, background->size().height);
    }
    return size;
}

void UIButton::layoutSubviews() {
    const CGRect content = contentRectForBounds(bounds());
    if (m_imageView) m_imageView->setFrame(imageRectForContentRect(content));
    if (m_titleLabel) m_titleLabel->setFrame(titleRectForContentRect(content));
}

// A background image for the current state replaces the rounded-rect drawing. A custom button
// without one draws only the optional highlight disc here.
void UIButton::drawRect(CGRect rect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CGRect bounds = rect;
    if (auto background = currentBackgroundImage()) {
        ImageDrawing::drawImage(*background, bounds);
    } else if (m_type == UIButtonType::RoundedRect) {
        cairo_t* cr = context->cairo();
        // The half-point inset keeps the one-point stroke inside the rect. fill_preserve keeps the
        // path so the same outline is stroked after the fill.
        CGContextAddRoundedRectPath(cr, CGRectInset(bounds, 0.5, 0.5), kRoundedRectRadius);
        if (isHighlighted())
            cairo_set_source_rgb(cr, 0.0, 0.45, 0.95);
        else
            cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0.55, 0.55, 0.6, 1);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    // A translucent white disc, centred, with a radius of half the shorter side, drawn over the
    // background.
    if (m_showsTouchWhenHighlighted && isHighlighted()) {
        cairo_t* cr = context->cairo();
        cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
        cairo_arc(cr, bounds.size.width / 2, bounds.size.height / 2,
            std::min(bounds.size.width, bounds.size.height) / 2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}
