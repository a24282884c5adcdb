/*
 * Builds the parts of a home block lazily: the title label, icon, badge and star are each made on
 * first use and added as subviews that take no touches, so taps reach the button. The image
 * setters skip a pointer that is already set. Non-empty star text shows the star and runs a
 * half-second spin; when it stops, a SpinObserver calls back into the block, which fades the
 * star's label in over one second.
 */
#include "app/HomeBlockButton.h"

#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "ui/Palette.h"

#include <cmath>
#include <numbers>

// Forwards the end of the spin to its block; m_owner is null once the block is destroyed, so a
// late callback is dropped.
class HomeBlockButton::SpinObserver : public CAAnimationDelegate {
public:
    explicit SpinObserver(HomeBlockButton* owner)
        : m_owner(owner) { }
    void animationDidStop(CAAnimation*, bool) override {
        if (m_owner) m_owner->starAnimationStopped();
    }
    HomeBlockButton* m_owner;
};

// The observer is shared with the animation and may outlive this block, so its back pointer is
// cleared here.
HomeBlockButton::~HomeBlockButton() {
    if (m_spinObserver) m_spinObserver->m_owner = nullptr;
}

// The frame takes the normal image's size at origin zero; with no image the block starts as a
// zero-size frame.
std::shared_ptr<HomeBlockButton> HomeBlockButton::initWithImage(
    std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlightedImage) {
    const CGSize size = image ? image->size() : CGSize {};
    auto button = std::make_shared<HomeBlockButton>(CGRectMake(0, 0, size.width, size.height));
    button->setNormalImage(std::move(image));
    button->setHighlightedImage(std::move(highlightedImage));
    return button;
}

void HomeBlockButton::setNormalImage(std::shared_ptr<UIImage> image) {
    // Comparing pointers keeps the control's image from being reset when the same image is set
    // again; the highlighted setter does the same.
    if (image == m_normalImage) return;
    m_normalImage = image;
    setImage(std::move(image), UIControlStateNormal);
}

void HomeBlockButton::setHighlightedImage(std::shared_ptr<UIImage> image) {
    if (image == m_highlightedImage) return;
    m_highlightedImage = image;
    setImage(std::move(image), UIControlStateHighlighted);
}

// The title sits 30 points above the bottom, 22 high, across the full width: on a 115-high block
// it spans y 85 to 107. A flexible width and top margin keep it at the bottom when the block
// resizes.
std::shared_ptr<UILabel> HomeBlockButton::blockTitleLabel() {
    if (!m_blockTitleLabel) {
        const CGRect b = bounds();
        m_blockTitleLabel = UILabel::create(CGRectMake(0, b.size.height - 30, b.size.width, 22));
        m_blockTitleLabel->setTextAlignment(UITextAlignment::Center);
        m_blockTitleLabel->setBackgroundColor(UIColor::clearColor());
        // Ink reads on every block colour; white does not on the light ones.
        m_blockTitleLabel->setTextColor(Palette::ink());
        m_blockTitleLabel->setFont(UIFont::boldSystemFontOfSize(15));
        m_blockTitleLabel->setAutoresizingMask(
            UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
        m_blockTitleLabel->setUserInteractionEnabled(false);
        addSubview(m_blockTitleLabel);
    }
    return m_blockTitleLabel;
}

// The 48-point icon is centred horizontally and placed as if the block were 70 points shorter,
// which lifts it above the title: for a 115-high block y = (115 - 70) / 2 = 22.5, so it ends at
// 70.5.
std::shared_ptr<UIImageView> HomeBlockButton::iconImageView() {
    if (!m_iconImageView) {
        const CGRect b = bounds();
        m_iconImageView
            = UIImageView::create(CGRectMake((b.size.width - 48) / 2, (b.size.height - 70) / 2, 48, 48));
        m_iconImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
        m_iconImageView->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin
            | UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin
            | UIViewAutoresizingFlexibleBottomMargin);
        m_iconImageView->setUserInteractionEnabled(false);
        addSubview(m_iconImageView);
    }
    return m_iconImageView;
}

void HomeBlockButton::setTitle(const std::string& title) {
    blockTitleLabel()->setText(title);
}

void HomeBlockButton::setIconImage(std::shared_ptr<UIImage> image) {
    iconImageView()->setImage(std::move(image));
}

// The badge is 30 points square at x = width - 23, y = -8, so it hangs 7 points past the right
// edge and 8 above the top. When the named background exists, its caps are half its size, so it
// stretches from the centre and wider badges keep their ends. The title is raised 5 points by the
// insets.
std::shared_ptr<UIButton> HomeBlockButton::makeBadgeView() {
    auto badge = UIButton::buttonWithType(UIButtonType::Custom);
    badge->setFrame(CGRectMake(bounds().size.width - 23, -8, 30, 30));
    badge->setUserInteractionEnabled(false);
    auto label = badge->titleLabel();
    label->setTextAlignment(UITextAlignment::Center);
    label->setMinimumFontSize(10);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setFont(UIFont::boldSystemFontOfSize(17));
    badge->setTitleEdgeInsets(UIEdgeInsets {-5, 0, 5, 0});
    if (auto background = PlaceholderImages::imageNamed(m_badgeImageName)) {
        const CGSize s = background->size();
        badge->setBackgroundImage(
            background->stretchableImageWithLeftCapWidth(int(s.width / 2), int(s.height / 2)),
            UIControlStateNormal);
    }
    addSubview(badge);
    return badge;
}

// Examples: 7 shows "7" 26 wide, 42 shows "42" 32 wide, and 250 shows "99+" 36 wide in a 15-point
// font instead of 17. The badge is made on the first positive value and afterwards is only hidden,
// never removed.
void HomeBlockButton::setBadgeValue(int value) {
    if (value <= 0) {
        if (m_badgeView) m_badgeView->setHidden(true);
        return;
    }
    if (!m_badgeView) m_badgeView = makeBadgeView();
    m_badgeView->setHidden(false);
    double width = 26;
    std::string text = std::to_string(value);
    auto font = UIFont::boldSystemFontOfSize(17);
    if (value >= 100) {
        width = 36;
        text = "99+";
        font = UIFont::boldSystemFontOfSize(15);
    } else if (value >= 10) {
        width = 32;
    }
    // Only the bounds change, so the badge grows or shrinks about its centre rather than from its
    // left edge.
    CGRect b = m_badgeView->bounds();
    b.size = CGSizeMake(width, 28);
    m_badgeView->setBounds(b);
    m_badgeView->titleLabel()->setFont(font);
    m_badgeView->setTitle(text, UIControlStateNormal);
}

// The star picture and its label are made once, 36 points square, 8 points in from the right edge
// and 6 from the top, with the label above the picture; the picture starts hidden.
void HomeBlockButton::setStarLabelText(const std::string& text) {
    if (!m_starImageView) {
        const double w = bounds().size.width;
        m_starImageView = UIImageView::create(CGRectMake(w - 44, 6, 36, 36));
        m_starImageView->setImage(PlaceholderImages::imageNamed("home_star"));
        m_starImageView->setHidden(true);
        m_starImageView->setUserInteractionEnabled(false);
        addSubview(m_starImageView);
        m_starLabel = UILabel::create(m_starImageView->frame());
        m_starLabel->setTextAlignment(UITextAlignment::Center);
        m_starLabel->setBackgroundColor(UIColor::clearColor());
        m_starLabel->setFont(UIFont::boldSystemFontOfSize(11));
        m_starLabel->setUserInteractionEnabled(false);
        addSubview(m_starLabel);
    }
    // The label's text is set only when it differs, but every non-empty call restarts the spin,
    // even when the text is unchanged.
    if (text != m_starLabelText) {
        m_starLabelText = text;
        m_starLabel->setText(text);
    }
    // Empty text hides the star picture; the label stays in place, showing empty text.
    if (text.empty()) {
        m_starImageView->setHidden(true);
        return;
    }
    m_starImageView->setHidden(false);
    startStarAnimation();
}

// Hides the label while the star turns once, from 0 to 2π, in 0.5 s at constant speed. Adding
// under kSpinAnimationKey replaces a spin still running, and one SpinObserver is made per block
// and reused for every spin.
void HomeBlockButton::startStarAnimation() {
    m_starLabel->setHidden(true);
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    spin->setFromValue(CAValue(0.0));
    spin->setToValue(CAValue(2 * std::numbers::pi));
    auto group = CAAnimationGroup::animation();
    group->setAnimations({spin});
    group->setDuration(0.5);
    group->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear));
    if (!m_spinObserver) m_spinObserver = std::make_shared<SpinObserver>(this);
    group->setDelegate(m_spinObserver);
    m_starImageView->layer()->addAnimation(group, kSpinAnimationKey);
}

// The guard covers a block whose star was never built. The label starts transparent and reaches
// full opacity over 1 s; the lambda holds its own reference to the label.
void HomeBlockButton::starAnimationStopped() {
    if (!m_starLabel) return;
    m_starLabel->setHidden(false);
    m_starLabel->setAlpha(0);
    auto label = m_starLabel;
    UIView::animateWithDuration(1.0, [label] { label->setAlpha(1); });
}
