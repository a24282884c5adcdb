/*
 * Builds the comic screens' shared pieces: five colours pass straight through from Palette, white
 * is made here, and the two factories return a ready top bar and an image button that the caller
 * adds to its own view.
 */
#include "comic/ComicStyle.h"

#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIView.h"
#include "ui/Palette.h"

namespace ComicStyle {

UIColorPtr ink() {
    return Palette::ink();
}
UIColorPtr cloud() {
    return Palette::cloud();
}
UIColorPtr sky() {
    return Palette::sky();
}
UIColorPtr sunflower() {
    return Palette::sunflower();
}
UIColorPtr coral() {
    return Palette::coral();
}
UIColorPtr white() {
    // Opaque white from 255 in each channel, used for the top bar's title.
    return UIColor::colorWithRGB255(0xFF, 0xFF, 0xFF);
}

std::shared_ptr<UIView> topBar(double width, const std::string& title) {
    auto bar = UIView::create(CGRectMake(0, 0, width, kTopBarHeight));
    bar->setBackgroundColor(sky());
    // Only the bar stretches with its superview; the label keeps the frame it gets here.
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // The label keeps 60 points clear at each end, so on a 320-point bar it is 200 points wide and
    // starts at x 60.
    auto label = UILabel::create(CGRectMake(60, 0, width - 120, kTopBarHeight));
    label->setText(title);
    label->setFont(UIFont::boldSystemFontOfSize(18));
    label->setTextColor(white());
    label->setTextAlignment(UITextAlignment::Center);
    // A fully transparent background lets the bar's sky colour show behind the title.
    label->setBackgroundColor(UIColor::colorWithRGBA(0, 0, 0, 0));
    bar->addSubview(label);
    return bar;
}

std::shared_ptr<UIButton> roundButton(CGRect frame, const std::string& imageName) {
    // The frame is used as given, and the picture is set only for the normal state.
    auto button = std::make_shared<UIButton>(frame);
    button->setImage(PlaceholderImages::imageNamed(imageName), UIControlStateNormal);
    return button;
}

} // namespace ComicStyle
