/*
 * Builds the shared pieces of the settings-style screens, each function returning or changing one
 * view on its own: colours taken from the palette, the top bar with a centred title and a back
 * button, the selected and normal cell backgrounds, a bottom separator, a section header and a
 * patterned page. Callers put them together themselves; no function keeps state between calls.
 */
#include "services/ServicesScreenStyle.h"

#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UITableViewCell.h"
#include "ui/Palette.h"

namespace ServicesScreenStyle {

UIColorPtr cloud() {
    return Palette::cloud();
}

UIColorPtr ink() {
    return Palette::ink();
}

UIColorPtr coral() {
    return Palette::coral();
}

std::shared_ptr<UIView> topBar(double width, const std::string& title, std::function<void()> back,
    std::shared_ptr<UIButton>* backButton) {
    // The bar is kBarHeight (44) high and stretches with its superview's width; the background
    // image is added only when the bundle has "bg_navigationbar", otherwise the ink colour shows.
    auto bar = UIView::create(CGRectMake(0, 0, width, kBarHeight));
    bar->setBackgroundColor(ink());
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    if (auto image = UIImage::imageNamed("bg_navigationbar")) {
        auto background = UIImageView::create(bar->bounds());
        background->setImage(image);
        background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        bar->addSubview(background);
    }
    // The title leaves 80 points free on each side so it never lies under the back button: with
    // width 320 it spans x 80 to 240, while the button spans x 6 to 70.
    auto label = UILabel::create(CGRectMake(80, 0, width - 160, kBarHeight));
    label->setText(title);
    label->setFont(UIFont::boldSystemFontOfSize(18));
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(UITextAlignment::Center);
    bar->addSubview(label);

    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    // The button sits 4 points inside the bar at top and bottom, so it is 44 − 8 = 36 high.
    button->setFrame(CGRectMake(6, 4, 64, kBarHeight - 8));
    button->setTitle("返回", UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setTitleColor(UIColor::colorWithWhite(1, 0.6), UIControlStateHighlighted);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    button->setBackgroundColor(UIColor::colorWithWhite(1, 0.15));
    button->layer()->setCornerRadius(8);
    button->setExclusiveTouch(true);
    // The bar is the target and `back` moves into the handler; an empty `back` makes a tap do
    // nothing.
    button->addTarget(
        bar.get(),
        [back = std::move(back)](UIControl&, UIEvent*) {
            if (back) back();
        },
        UIControlEventTouchUpInside);
    bar->addSubview(button);
    // `backButton` is an optional out-parameter; a null pointer simply skips handing the button
    // back.
    if (backButton) *backButton = button;
    return bar;
}

void styleCell(UITableViewCell& cell) {
    auto selected = UIView::create(cell.bounds());
    selected->setBackgroundColor(UIColor::colorWithRGB255(255, 147, 22));
    cell.setSelectedBackgroundView(selected);
    cell.setBackgroundColor(UIColor::colorWithRGB255(243, 243, 243));
}

void addSeparator(UITableViewCell& cell) {
    auto content = cell.contentView();
    const CGRect b = content->bounds();
    // The one-point line sits on the content's last row and starts at kCellInset: for content 320
    // by 48 it is at y 47, x 15, width 305. The flexible top margin keeps it at the bottom when
    // the cell's height changes.
    auto line = UIView::create(CGRectMake(kCellInset, b.size.height - 1, b.size.width - kCellInset, 1));
    line->setBackgroundColor(UIColor::colorWithRGB255(224, 221, 214));
    line->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    content->addSubview(line);
}

std::shared_ptr<UIView> sectionHeader(double width, const std::string& title, double labelY) {
    auto header = UIView::create(CGRectMake(0, 0, width, 35));
    header->setBackgroundColor(UIColor::clearColor());
    // The label starts at x 15 and is width − 20 wide, so its right edge is 5 points inside the
    // header.
    auto label = UILabel::create(CGRectMake(kCellInset, labelY, width - 20, 15));
    label->setText(title);
    label->setFont(UIFont::boldSystemFontOfSize(14));
    label->setTextColor(UIColor::colorWithRGB255(162, 162, 162));
    label->setBackgroundColor(UIColor::clearColor());
    header->addSubview(label);
    return header;
}

std::shared_ptr<UIView> tablePage(const CGRect& frame) {
    auto page = UIView::create(frame);
    page->setBackgroundColor(cloud());
    if (auto pattern = UIImage::imageNamed("bg_tableView")) {
        auto background = UIImageView::create(page->bounds());
        background->setImage(pattern);
        background->setContentMode(UIViewContentMode::ScaleAspectFill);
        background->setClipsToBounds(true);
        // Added first, the pattern lies under every view added to the page later, such as the
        // table.
        page->addSubview(background);
    }
    return page;
}

} // namespace ServicesScreenStyle
