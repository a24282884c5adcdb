/*
 * Extends the app's alert with a centred subtitle line under the title and an optional swap of its
 * two buttons' looks. The static constructor builds the base alert and then stores the subtitle.
 * Each layout pass first lets the base lay out. It then adds the subtitle line once, found again
 * later by its tag. Finally it puts a stretchable background behind the panel and centres the
 * panel in the view. addedPanelHeight reports the room the subtitle line takes, sized from the
 * title label.
 */
#include "services/PXPushAlertView.h"

#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"

namespace {

// The caps are half the width and half the height, so only the centre column and row stretch; a
// 40×30 image gets caps of 20 and 15.
std::shared_ptr<UIImage> stretchedFromCentre(const char* name) {
    auto image = PlaceholderImages::imageNamed(name);
    const CGSize size = image->size();
    return image->stretchableImageWithLeftCapWidth(int(size.width / 2), int(size.height / 2));
}

UIColorPtr textColour() {
    return UIColor::colorWithRGB255(116, 104, 93);
}

// A null view is skipped, so alerts without a message view still lay out.
void moveDown(const std::shared_ptr<UIView>& view, double by) {
    if (!view) return;
    CGRect frame = view->frame();
    frame.origin.y += by;
    view->setFrame(frame);
}

} // namespace

std::shared_ptr<PXPushAlertView> PXPushAlertView::initWithMainTitle(std::optional<std::string> title,
    std::optional<std::string> subTitle, std::optional<std::string> message,
    std::weak_ptr<PXAlertViewDelegate> delegate, std::string cancelButtonTitle,
    std::optional<std::string> otherButtonTitle) {
    auto alert = initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles<PXPushAlertView>(
        std::move(title), std::move(message), std::move(delegate), std::move(cancelButtonTitle),
        std::move(otherButtonTitle));
    alert->setSubTitle(std::move(subTitle));
    return alert;
}

void PXPushAlertView::layoutSubviews() {
    ZEPAAlertView::layoutSubviews();
    auto panel = containerView();
    // Finding the tag keeps later layout passes from adding the line again and growing the panel
    // twice.
    if (!panel->viewWithTag(kSubtitleTag)) addSubtitleLine();

    removeImageView();
    auto background = UIImageView::createWithImage(
        PlaceholderImages::imageNamed("bg_alert.png")->stretchableImageWithLeftCapWidth(82, 31));
    background->setTag(kBackgroundTag);
    // The background is sized after any growth from the subtitle line and inserted at index 0,
    // behind the panel's other views.
    background->setFrame(panel->bounds());
    background->setAutoresizingMask(UIViewAutoresizingNone);
    panel->insertSubview(background, 0);
    const CGRect b = bounds();
    panel->setCenter(CGPointMake(b.size.width / 2, b.size.height / 2));
    if (m_needChangeButtonStyle) swapButtonLooks();
}

double PXPushAlertView::addedPanelHeight() const {
    return subtitleLineHeight() + 2;
}

double PXPushAlertView::subtitleLineHeight() const {
    // Without a title label the line counts as 20 points, matching the fallback frame in
    // addSubtitleLine; the extra 2 matches the growth there.
    return titleLabel() ? heightForTitleLabel() : 20;
}

void PXPushAlertView::addSubtitleLine() {
    auto panel = containerView();
    const CGRect titleFrame
        = titleLabel() ? titleLabel()->frame() : CGRectMake(0, 0, panel->bounds().size.width, 20);
    auto label = UILabel::create(CGRectMake(0, 0, titleFrame.size.width, titleFrame.size.height));
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setShadowOffset(CGSizeZero);
    label->setTextColor(textColour());
    label->setTextAlignment(UITextAlignment::Center);
    label->setText(m_subTitle.value_or(""));
    label->setTag(kSubtitleTag);
    panel->addSubview(label);

    // The line keeps its room also without a subtitle, so every notice has the same layout.
    const double grow = label->frame().size.height + 2;
    // Example: a 20-point line grows the panel by 22 and moves the message and every button down
    // by 22.
    CGRect panelFrame = panel->frame();
    panelFrame.size.height += grow;
    panel->setFrame(panelFrame);
    moveDown(messageView(), grow);
    for (const auto& button : buttons())
        moveDown(button, grow);
    // The label is positioned last, kSubtitleOffset (25) below the title frame; a title at y 10
    // puts the line at y 35.
    label->setFrame(CGRectOffset(titleFrame, 0, kSubtitleOffset));
}

void PXPushAlertView::swapButtonLooks() {
    auto left = cancelButton();
    auto right = otherButton();
    // Both buttons are needed, so a single-button alert keeps its looks.
    if (!left || !right) return;
    // The other button takes the cancel images and the cancel button takes the confirm images,
    // which swaps their looks.
    right->setBackgroundImage(stretchedFromCentre("btn_alertview_cancel_a.png"), UIControlStateNormal);
    right->setBackgroundImage(stretchedFromCentre("btn_alertview_cancel_b.png"), UIControlStateHighlighted);
    right->setTitleColor(UIColor::colorWithRGB255(178, 113, 0), UIControlStateNormal);
    right->setTitleColor(UIColor::colorWithRGB255(178, 113, 0), UIControlStateHighlighted);
    left->setBackgroundImage(stretchedFromCentre("btn_alertview_confirm_a.png"), UIControlStateNormal);
    left->setBackgroundImage(stretchedFromCentre("btn_alertview_confirm_b.png"), UIControlStateHighlighted);
    left->setTitleColor(UIColor::colorWithRGB255(208, 108, 0), UIControlStateNormal);
    left->setTitleColor(UIColor::colorWithRGB255(176, 95, 0), UIControlStateHighlighted);
}
