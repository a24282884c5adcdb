/*
 * Builds the common look of the share screens from palette colours and bundled images: the ink top
 * bar, the title button with an optional logo, and the patterned root background. Every method is
 * static and keeps no state. The colour getters forward to Palette, and setTitleLogo only adjusts
 * the images and insets of a button it is given, such as one makeTitleButton returned.
 */
#include "sharing/ShareScreenStyle.h"

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "ui/Palette.h"

UIColorPtr ShareScreenStyle::cloud() {
    return Palette::cloud();
}

UIColorPtr ShareScreenStyle::ink() {
    return Palette::ink();
}

UIColorPtr ShareScreenStyle::coral() {
    return Palette::coral();
}

std::shared_ptr<UIView> ShareScreenStyle::makeBar(double width) {
    auto bar = UIView::create(CGRectMake(0, 0, width, kBarHeight));
    bar->setBackgroundColor(ink());
    // Without a "bg_navigationbar" image in the bundle the bar stays a plain ink fill. With one,
    // an image view the size of the bar is stretched over it.
    if (auto image = UIImage::imageNamed("bg_navigationbar")) {
        auto background = UIImageView::create(bar->bounds());
        background->setImage(image);
        background->setContentMode(UIViewContentMode::ScaleToFill);
        bar->addSubview(background);
    }
    return bar;
}

std::shared_ptr<UIButton> ShareScreenStyle::makeTitleButton(CGRect frame) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(kTitleFontSize));
    button->titleLabel()->setLineBreakMode(UILineBreakMode::TailTruncation);
    // Ink on the coral bar: above 4.5 : 1 over the whole of its gradient.
    auto colour = ink();
    button->setTitleColor(colour, UIControlStateNormal);
    button->setTitleColor(colour, UIControlStateHighlighted);
    return button;
}

void ShareScreenStyle::setTitleLogo(UIButton& button, const std::shared_ptr<UIImage>& logo) {
    button.setImage(logo, UIControlStateNormal);
    button.setImage(logo, UIControlStateHighlighted);
    // The logo and the name keep a gap between them, the pair still centred.
    const double half = logo ? kLogoTitleGap / 2 : 0;
    button.setImageEdgeInsets(UIEdgeInsetsMake(0, -half, 0, half));
    button.setTitleEdgeInsets(UIEdgeInsetsMake(0, half, 0, -half));
}

void ShareScreenStyle::addBackground(UIView& root) {
    auto pattern = UIImage::imageNamed("bg_share_pattern");
    // Without the pattern image nothing is added, and the root keeps the colour it already has.
    if (!pattern) return;
    auto background = UIImageView::create(root.bounds());
    background->setImage(pattern);
    background->setContentMode(UIViewContentMode::ScaleAspectFill);
    background->setClipsToBounds(true);
    background->setUserInteractionEnabled(false);
    // Index 0 puts the pattern behind every subview, including ones added later. With interaction
    // off, the image view never takes a touch.
    root.insertSubview(background, 0);
}
