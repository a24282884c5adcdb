/*
 * Builds the strip at the top of the shop's screens and lets a screen add one button on the right.
 * create() stacks three subviews in order: a shed decoration filled with plum across the whole
 * bar, a centred bold white title, and a back button at the left edge. The bar keeps the shed and
 * the back button so callers can reach them. addRightButton pins a button to the right edge and
 * returns it without storing it.
 */
#include "content/ShopNavigationBar.h"

#include "content/StickerShopLayout.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UILabel.h"
#include "ui/Palette.h"

namespace {

constexpr double kButtonSide = 44;
constexpr double kTitleFontSize = 18;

} // namespace

std::shared_ptr<ShopNavigationBar> ShopNavigationBar::create(double width, const std::string& title) {
    auto bar = std::make_shared<ShopNavigationBar>(CGRectMake(0, 0, width, kHeight));
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto shed = std::make_shared<StickerShopDecorationView>(kShedImageName);
    shed->setFrame(bar->bounds());
    shed->setBackgroundColor(Palette::plum());
    bar->m_shedView = shed;
    bar->addSubview(shed);
    // The title spans the width minus two button sides, so on a 320-wide bar it runs from x 44 to
    // x 276 and never lies under the back button or a right button.
    auto label = UILabel::create(CGRectMake(kButtonSide, 0, width - 2 * kButtonSide, kHeight));
    label->setText(title);
    label->setFont(UIFont::boldSystemFontOfSize(kTitleFontSize));
    label->setTextColor(Palette::white());
    label->setTextAlignment(UITextAlignment::Center);
    label->setBackgroundColor(UIColor::clearColor());
    bar->addSubview(label);
    bar->m_backButton = UIButton::buttonWithType(UIButtonType::Custom);
    bar->m_backButton->setFrame(CGRectMake(0, 0, kButtonSide, kButtonSide));
    bar->m_backButton->setImage(
        PlaceholderImages::imageNamed("btn_stickerShop_back.png"), UIControlStateNormal);
    bar->addSubview(bar->m_backButton);
    return bar;
}

std::shared_ptr<UIButton> ShopNavigationBar::addRightButton(
    const std::string& imageName, const std::string& title) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    // x comes from the bar's current width, so on a 320-wide bar it is 320 - 44 = 276. The
    // flexible left margin keeps the button on the right edge when the width changes. A second
    // call puts its button in the same place.
    button->setFrame(CGRectMake(bounds().size.width - kButtonSide, 0, kButtonSide, kButtonSide));
    button->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    // When no image of that name is found, the title is shown instead.
    if (auto image = UIImage::imageNamed(imageName))
        button->setImage(image, UIControlStateNormal);
    else
        button->setTitle(title, UIControlStateNormal);
    addSubview(button);
    return button;
}
