/*
 * Builds the share screens' bar buttons: a custom button with stretchable normal and highlighted
 * skins, a bold white title and an optional icon. Width follows the title's drawn width plus
 * padding, held to a minimum that an icon raises.
 */
#include "sharing/PXSkin.h"

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIStringDrawing.h"

#include <algorithm>

namespace {

// Caps are half the image size, truncated, so only the middle stretches: a 41 x 30 skin gets caps
// 20 and 15. A missing image gives nullptr, leaving that state unskinned.
std::shared_ptr<UIImage> stretchable(const char* name) {
    auto image = UIImage::imageNamed(name);
    if (!image) return nullptr;
    const CGSize size = image->size();
    return image->stretchableImageWithLeftCapWidth(int(size.width / 2), int(size.height / 2));
}

} // namespace

std::shared_ptr<UIButton> PXSkin::barButtonItemTitle(const std::string& title, UIControl::Action action) {
    return barButtonItemTitle(title, {}, std::move(action));
}

std::shared_ptr<UIButton> PXSkin::barButtonItemTitle(
    const std::string& title, const std::string& iconName, UIControl::Action action) {
    auto font = UIFont::boldSystemFontOfSize(kFontSize);
    // An empty title gives width 15, which the bounds below raise to 57.
    const double width
        = (title.empty() ? 0 : UIStringDrawing::sizeWithFont(title, *font).width) + kTitlePadding;
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    if (action) button->addTarget(button.get(), std::move(action), UIControlEventTouchUpInside);
    auto normal = stretchable("btn_nav_square_a.png");
    button->setBackgroundImage(normal, UIControlStateNormal);
    button->setBackgroundImage(stretchable("btn_nav_square_b.png"), UIControlStateHighlighted);
    // Without the normal skin the height falls back to 30.
    const double height = normal ? normal->size().height : 30;
    button->setBounds(CGRectMake(0, 0, std::max(width, kMinWidth), height));
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->titleLabel()->setFont(font);
    button->titleLabel()->setShadowOffset(CGSizeMake(0, -1));
    if (!iconName.empty()) {
        auto icon = UIImage::imageNamed(iconName);
        button->setImage(icon, UIControlStateNormal);
        button->setImage(icon, UIControlStateHighlighted);
        button->setBounds(CGRectMake(0, 0, std::max(width, kMinIconWidth), height));
        button->setTitleEdgeInsets(UIEdgeInsets {0, -5, 0, 0});
    }
    return button;
}
