#include "comic/ComicStyle.h"

#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIView.h"

namespace ComicStyle {

UIColorPtr ink() {
    return UIColor::colorWithRGB255(0x2B, 0x2B, 0x35);
}
UIColorPtr cloud() {
    return UIColor::colorWithRGB255(0xF6, 0xF4, 0xF0);
}
UIColorPtr sky() {
    return UIColor::colorWithRGB255(0x38, 0xB6, 0xFF);
}
UIColorPtr sunflower() {
    return UIColor::colorWithRGB255(0xFF, 0xC9, 0x3C);
}
UIColorPtr coral() {
    return UIColor::colorWithRGB255(0xFF, 0x6B, 0x5B);
}
UIColorPtr white() {
    return UIColor::colorWithRGB255(0xFF, 0xFF, 0xFF);
}

std::shared_ptr<UIView> topBar(double width, const std::string& title) {
    auto bar = UIView::create(CGRectMake(0, 0, width, kTopBarHeight));
    bar->setBackgroundColor(sky());
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto label = UILabel::create(CGRectMake(60, 0, width - 120, kTopBarHeight));
    label->setText(title);
    label->setFont(UIFont::boldSystemFontOfSize(18));
    label->setTextColor(white());
    label->setTextAlignment(UITextAlignment::Center);
    label->setBackgroundColor(UIColor::colorWithRGBA(0, 0, 0, 0));
    bar->addSubview(label);
    return bar;
}

std::shared_ptr<UIButton> roundButton(CGRect frame, const std::string& imageName) {
    auto button = std::make_shared<UIButton>(frame);
    button->setImage(PlaceholderImages::imageNamed(imageName), UIControlStateNormal);
    return button;
}

} // namespace ComicStyle
