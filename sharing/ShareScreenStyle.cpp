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
    auto colour = UIColor::colorWithRGBA(0.69, 0.52, 0.09, 1);
    button->setTitleColor(colour, UIControlStateNormal);
    button->setTitleColor(colour, UIControlStateHighlighted);
    return button;
}
