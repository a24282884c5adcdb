/*
 * Builds and shows the upload panel: the skin setters create the parts, showInView() puts a cover
 * and the panel into a parent, and buildContent() lays out every part again from the fields. Which
 * of the bar, text line and activity indicator appear depends on m_style, or for kStyleMixed on
 * the bits of m_viewFlag, while m_hideMask keeps each mixed part's hidden state across rebuilds.
 * setProgress() turns the upload counts into the width of a clipping container over the fill
 * image. Closing removes the panel and its cover, after an optional shrink-and-fade animation.
 */
#include "sharing/PXProgressView.h"

#include "kit/uikit/CAAnimation.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"

namespace {

constexpr double kTitleCentreY = 37.5;
constexpr double kLabelInset = 20;
constexpr double kLabelHeight = 39;
constexpr double kFontSize = 17;
constexpr double kButtonFontSize = 15;
constexpr double kButtonBottomMargin = 19;
constexpr double kGrayOpacity = 0.5;
constexpr const char* kPopKey = "progress.pop";

// Builds one animation group of a vertical scale through the given values at key times 0, 0.55,
// 0.6 and 1, plus an opacity fade. Both parts and the group last kPopDuration and fill both ways,
// so the first value holds before the start and the last one after the end. For example, {0, 0.98,
// 1.1, 1} grows the panel, overshoots it and settles it.
std::shared_ptr<CAAnimationGroup> popAnimation(
    std::vector<CAValue> scales, double fromOpacity, double toOpacity) {
    auto scale = CAKeyframeAnimation::animationWithKeyPath("transform.scale.y");
    scale->setValues(std::move(scales));
    scale->setKeyTimes({0, 0.55, 0.6, 1});
    auto fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(fromOpacity);
    fade->setToValue(toOpacity);
    std::vector<std::shared_ptr<CAAnimation>> parts {scale, fade};
    for (auto& part : parts) {
        part->setDuration(PXProgressView::kPopDuration);
        part->setFillMode(CAFillMode::Both);
    }
    auto group = CAAnimationGroup::animation();
    group->setAnimations(std::move(parts));
    group->setDuration(PXProgressView::kPopDuration);
    group->setFillMode(CAFillMode::Both);
    return group;
}

} // namespace

std::shared_ptr<PXProgressView> PXProgressView::initWithTitle(std::optional<std::string> title, int style) {
    return std::make_shared<PXProgressView>(std::move(title), style);
}

// The frame stays zero until setBackgroundImage() gives the panel its size.
PXProgressView::PXProgressView(std::optional<std::string> title, int style)
    : UIView(CGRect {})
    , m_title(std::move(title))
    , m_style(style) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

PXProgressView::~PXProgressView() = default;

void PXProgressView::setBackgroundImage(std::shared_ptr<UIImage> image) {
    if (!m_background) m_background = UIImageView::create();
    m_background->setImage(image);
    // The panel takes the image's size, and buildContent() lays out every part from those bounds.
    if (image) setBounds(CGRect {{0, 0}, image->size()});
}

void PXProgressView::setButtonImage(std::shared_ptr<UIImage> image, unsigned state) {
    // Made once; later calls only add images for other states.
    if (!m_button) {
        m_button = UIButton::buttonWithType(UIButtonType::Custom);
        // A weak capture, so the button's action does not keep the panel alive.
        std::weak_ptr<PXProgressView> weak = sharedFrom(this);
        m_button->addTarget(
            this,
            [weak](UIControl&, UIEvent*) {
                if (auto self = weak.lock()) self->buttonPressed();
            },
            UIControlEventTouchUpInside);
    }
    m_button->setBackgroundImage(image, state);
    if (image) m_button->setBounds(CGRect {{0, 0}, image->size()});
}

void PXProgressView::setProgressImage(std::shared_ptr<UIImage> image) {
    // Only the first image counts, so later calls are ignored.
    if (m_barBackground) return;
    m_barBackground = UIImageView::createWithImage(image);
}

// The fill sits inside a clipping container: setProgress() widens the container and uncovers more
// of the fill, which keeps its full size.
void PXProgressView::setTrackImage(std::shared_ptr<UIImage> image) {
    if (!m_fill) {
        m_fill = UIImageView::create();
        m_fillContainer = UIView::create();
        m_fillContainer->setClipsToBounds(true);
        m_fillContainer->setBackgroundColor(UIColor::clearColor());
        m_fillContainer->setOpaque(false);
        m_fillContainer->addSubview(m_fill);
    }
    m_fill->setImage(image);
    m_progressViewSize = image ? image->size() : CGSize {};
    m_fill->setFrame(CGRect {{0, 0}, m_progressViewSize});
    // The fill stays hidden until the next setProgress(), even while shown.
    m_fillContainer->setHidden(true);
}

void PXProgressView::showInView(UIView& parent) {
    // Closing first removes any earlier cover and content, so a second showing does not stack
    // them.
    close();
    m_grayView = UIView::create(parent.bounds());
    m_grayView->setBackgroundColor(
        m_displayGrayView ? UIColor::colorWithWhite(0, kGrayOpacity) : UIColor::clearColor());
    m_grayView->setOpaque(false);
    parent.addSubview(m_grayView);
    // Laid out before centring, using the bounds the background image set.
    buildContent();
    const CGRect area = parent.bounds();
    // The panel is centred horizontally, and kLiftAboveCentre (100) points above the parent's
    // middle. It is added after the cover, so it sits above it.
    setCenter(CGPointMake(CGRectGetMidX(area), CGRectGetMidY(area) - kLiftAboveCentre));
    parent.addSubview(sharedFrom(this));
}

void PXProgressView::showInView(UIView& parent, bool animated) {
    showInView(parent);
    if (!animated) return;
    // Pops the panel in while the cover fades in over the same duration.
    layer()->addAnimation(popAnimation({0.0, 0.98, 1.1, 1.0}, 0, 1), kPopKey);
    auto fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(0.0);
    fade->setToValue(1.0);
    fade->setDuration(kPopDuration);
    m_grayView->layer()->addAnimation(fade, kPopKey);
}

void PXProgressView::close() {
    // Iterates over a copy, because removing each child changes subviews().
    for (const auto& child : std::vector(subviews()))
        child->removeFromSuperview();
    if (m_grayView) m_grayView->removeFromSuperview();
    m_grayView.reset();
    removeFromSuperview();
}

void PXProgressView::closeAnimated(bool animated) {
    // With no animation, or no parent, the panel closes at once.
    if (!animated || !isShown()) {
        close();
        return;
    }
    auto group = popAnimation({1.0, 1.1, 0.98, 0.0}, 1, 0);
    std::weak_ptr<PXProgressView> weak = sharedFrom(this);
    // close() runs only once the shrink ends; the weak capture skips it if the panel is already
    // gone.
    group->onStop = [weak](bool) {
        if (auto self = weak.lock()) self->close();
    };
    layer()->addAnimation(group, kPopKey);
}

// A fixed style shows only its own part. kStyleMixed shows each part whose bit is set in
// m_viewFlag, so a flag of 5 (bar and activity) shows both of those but not the text line.
bool PXProgressView::partShown(int onlyStyle, ViewFlag flag) const {
    return m_style == onlyStyle || (m_style == kStyleMixed && (m_viewFlag & flag) != 0);
}

void PXProgressView::buildContent() {
    // Each showing rebuilds the content from scratch, so parts added last time do not pile up.
    for (const auto& child : std::vector(subviews()))
        child->removeFromSuperview();
    const double width = bounds().size.width;
    const double height = bounds().size.height;
    if (m_background) {
        m_background->setFrame(bounds());
        addSubview(m_background);
    }
    if (!m_titleLabel) {
        m_titleLabel = UILabel::create();
        m_titleLabel->setFont(UIFont::systemFontOfSize(kFontSize));
        m_titleLabel->setNumberOfLines(2);
        m_titleLabel->setLineBreakMode(UILineBreakMode::TailTruncation);
        m_titleLabel->setTextColor(UIColor::whiteColor());
        m_titleLabel->setBackgroundColor(UIColor::clearColor());
        m_titleLabel->setTextAlignment(UITextAlignment::Center);
    }
    // The label is kLabelInset narrower than the panel and centred at kTitleCentreY from the top.
    m_titleLabel->setBounds(CGRectMake(0, 0, width - kLabelInset, kLabelHeight));
    m_titleLabel->setCenter(CGPointMake(width / 2, kTitleCentreY));
    m_titleLabel->setText(m_title.value_or(""));
    m_titleLabel->setHidden(!m_title);
    addSubview(m_titleLabel);
    if (m_button) {
        const double buttonHeight = m_button->bounds().size.height;
        // The button rests kButtonBottomMargin above the panel's bottom edge.
        m_button->setCenter(CGPointMake(width / 2, height - buttonHeight / 2 - kButtonBottomMargin));
        m_button->setTitle(m_buttonTitle, UIControlStateNormal);
        m_button->titleLabel()->setFont(UIFont::fontWithName("Helvetica", kButtonFontSize));
        m_button->setHidden(m_buttonHidden);
        addSubview(m_button);
    }
    if (partShown(kStyleBar, kViewFlagBar)) layoutBar(width, height);
    if (partShown(kStyleActivity, kViewFlagActivity)) {
        if (!m_activity) m_activity = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::White);
        m_activity->setCenter(CGPointMake(width / 2, height / 2));
        m_activity->startAnimating();
        // Only a mixed panel applies the hide mask; a fixed style always shows its part.
        if (m_style == kStyleMixed) m_activity->setHidden(partHidden(kViewFlagActivity));
        addSubview(m_activity);
    }
    if (partShown(kStyleText, kViewFlagText)) {
        if (!m_detailLabel) {
            m_detailLabel = UILabel::create();
            m_detailLabel->setFont(UIFont::systemFontOfSize(kFontSize));
            m_detailLabel->setTextColor(UIColor::whiteColor());
            m_detailLabel->setBackgroundColor(UIColor::clearColor());
            m_detailLabel->setTextAlignment(UITextAlignment::Center);
        }
        m_detailLabel->setBounds(CGRectMake(0, 0, width - kLabelInset, kLabelHeight));
        m_detailLabel->setCenter(CGPointMake(width / 2, height / 2));
        m_detailLabel->setText(m_detail);
        if (m_style == kStyleMixed) m_detailLabel->setHidden(partHidden(kViewFlagText));
        addSubview(m_detailLabel);
    }
}

void PXProgressView::layoutBar(double width, double height) {
    if (m_barBackground) {
        m_barBackground->setCenter(CGPointMake(width / 2, height / 2));
        addSubview(m_barBackground);
    }
    // Keeps the width the last setProgress() gave and recentres the container on the panel's full
    // fill size, so the bar grows from its left edge.
    if (m_fillContainer) {
        CGRect frame = m_fillContainer->frame();
        frame.origin = CGPointMake(
            width / 2 - m_progressViewSize.width / 2, height / 2 - m_progressViewSize.height / 2);
        m_fillContainer->setFrame(frame);
        addSubview(m_fillContainer);
    }
    if (m_style == kStyleMixed) {
        const bool hidden = partHidden(kViewFlagBar);
        if (m_barBackground) m_barBackground->setHidden(hidden);
        // Hiding takes the fill down as well, but a shown part leaves the fill as setTrackImage()
        // or setProgress() set it.
        if (m_fillContainer && hidden) m_fillContainer->setHidden(true);
    }
}

// Every image of an upload gets an equal share of the bar. For example, with a 200-point fill,
// three images, one already sent and progress 0.5, the width is 200 × 1.5 / 3 = 100.
void PXProgressView::setProgress(float progress) {
    m_progressValue = progress;
    if (!m_fillContainer) return;
    // An upload of no images still draws: a count below one reads as one, never a division by 0.
    const double count = m_uploadCount > 0 ? m_uploadCount : 1;
    CGRect frame = m_fillContainer->frame();
    frame.size.width = m_progressViewSize.width * (m_uploadedCount + progress) / count;
    frame.size.height = m_progressViewSize.height;
    m_fillContainer->setFrame(frame);
    // Any progress shows the bar again, even if a mixed panel had hidden it.
    m_fillContainer->setHidden(false);
    if (m_barBackground) m_barBackground->setHidden(false);
}

void PXProgressView::setTitle(std::optional<std::string> title) {
    m_title = std::move(title);
    if (m_titleLabel) {
        m_titleLabel->setText(m_title.value_or(""));
        m_titleLabel->setHidden(!m_title);
    }
}

void PXProgressView::setButtonTitle(std::string title) {
    m_buttonTitle = std::move(title);
    if (m_button) m_button->setTitle(m_buttonTitle, UIControlStateNormal);
}

void PXProgressView::setDetail(std::string detail) {
    m_detail = std::move(detail);
    if (m_detailLabel) m_detailLabel->setText(m_detail);
}

void PXProgressView::setPartHidden(ViewFlag flag, bool hidden) {
    // Sets or clears the part's bit in m_hideMask, and leaves the other bits as they are.
    m_hideMask = hidden ? (m_hideMask | flag) : (m_hideMask & ~unsigned(flag));
}

void PXProgressView::showProgressView() {
    // The mask bit is updated too, so the next buildContent() keeps the same state.
    setPartHidden(kViewFlagBar, false);
    if (m_barBackground) m_barBackground->setHidden(false);
    if (m_fillContainer) m_fillContainer->setHidden(false);
}

void PXProgressView::hideProgressView() {
    setPartHidden(kViewFlagBar, true);
    if (m_barBackground) m_barBackground->setHidden(true);
    if (m_fillContainer) m_fillContainer->setHidden(true);
}

void PXProgressView::showActivity() {
    setPartHidden(kViewFlagActivity, false);
    if (m_activity) m_activity->setHidden(false);
}

void PXProgressView::hideActivity() {
    setPartHidden(kViewFlagActivity, true);
    if (m_activity) m_activity->setHidden(true);
}

void PXProgressView::showLabel() {
    setPartHidden(kViewFlagText, false);
    if (m_detailLabel) m_detailLabel->setHidden(false);
}

void PXProgressView::hideLabel() {
    setPartHidden(kViewFlagText, true);
    if (m_detailLabel) m_detailLabel->setHidden(true);
}

void PXProgressView::showButton() {
    // Kept in a field because buildContent() applies it at every showing.
    m_buttonHidden = false;
    if (m_button) m_button->setHidden(false);
}

void PXProgressView::hideButton() {
    m_buttonHidden = true;
    if (m_button) m_button->setHidden(true);
}

void PXProgressView::buttonPressed() {
    // Holds the panel while the delegate runs, since the delegate may drop the last reference to
    // it.
    auto keepAlive = sharedFrom(this);
    if (auto d = delegate()) d->buttonPressedForProgressView(*this);
}
