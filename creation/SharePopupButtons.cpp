#include "creation/SharePopupButtons.h"

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UILabel.h"
#include "ui/Palette.h"

namespace SharePopupButtons {
namespace {

constexpr double kTitleTop = 52;
constexpr double kTitleHeight = 18;
constexpr CGSize kCloseSize {34, 30};

std::shared_ptr<UIButton> addButton(UIView& parent, CGRect frame, Action tap) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->addTarget(
        button.get(), [tap = std::move(tap)](UIControl&, UIEvent*) { tap(); }, UIControlEventTouchUpInside);
    parent.addSubview(button);
    return button;
}

} // namespace

ShareSlot addShareSlot(
    UIView& parent, CGRect frame, const std::string& title, const std::string& icon, Action tap) {
    auto button = addButton(parent,
        CGRectMake(frame.origin.x + (frame.size.width - kIconSide) / 2, frame.origin.y, kIconSide, kIconSide),
        std::move(tap));
    if (auto image = UIImage::imageNamed(icon)) button->setImage(image, UIControlStateNormal);
    auto label = UILabel::create(CGRectMake(frame.origin.x + kLabelInset, frame.origin.y + kTitleTop,
        frame.size.width - 2 * kLabelInset, kTitleHeight));
    label->setText(title);
    label->setFont(UIFont::systemFontOfSize(12));
    label->setTextColor(Palette::ink());
    label->setTextAlignment(UITextAlignment::Center);
    label->setBackgroundColor(UIColor::clearColor());
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(9);
    parent.addSubview(label);
    return {button, label};
}

std::shared_ptr<UIButton> addIconButton(
    UIView& parent, CGRect frame, const char* icon, const char* fallback, Action tap) {
    auto button = addButton(parent, frame, std::move(tap));
    if (auto image = UIImage::imageNamed(icon))
        button->setImage(image, UIControlStateNormal);
    else
        button->setTitle(fallback, UIControlStateNormal);
    button->setTitleColor(Palette::ink(), UIControlStateNormal);
    return button;
}

std::shared_ptr<UIButton> addCloseButton(UIView& parent, Action tap) {
    const CGRect corner
        = CGRectMake(parent.bounds().size.width - kCloseSize.width, 0, kCloseSize.width, kCloseSize.height);
    return addIconButton(parent, corner, "btn_popup_close", "×", std::move(tap));
}

} // namespace SharePopupButtons
