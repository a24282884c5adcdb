/*
 * Styles the PXAlertView panel. setUpWithItems caps the other buttons at one; setStyle(1) builds a
 * progress bar, which layoutSubviews then adds to the panel as the append view. Each layout pass
 * restyles the buttons and labels, runs the base layout, and then replaces the stretched
 * background image behind everything. setProgress keeps the value and passes it on only to a bar
 * that exists at the time of the call.
 */
#include "ui/ZEPAAlertView.h"

#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"

namespace {

// A copy stretched from the middle, caps at half the width and height (whole points).
std::shared_ptr<UIImage> stretchedFromCentre(const char* name) {
    // For a 40×20 image the caps are 20 and 10, so only the middle column and row stretch; odd
    // sizes round down, so a width of 41 gives a cap of 20.
    auto image = PlaceholderImages::imageNamed(name);
    const CGSize size = image->size();
    return image->stretchableImageWithLeftCapWidth(int(size.width / 2), int(size.height / 2));
}

UIColorPtr rgb(int r, int g, int b) {
    return UIColor::colorWithRGB255(r, g, b);
}

} // namespace

void ZEPAAlertView::setUpWithItems(std::optional<std::string> title, std::optional<std::string> message,
    std::shared_ptr<PXActionButton> cancelItem, std::vector<std::shared_ptr<PXActionButton>> otherItems) {
    // Items after the first are dropped, so the panel shows the cancel button plus at most one
    // other.
    if (otherItems.size() > 1) otherItems.resize(1);
    PXAlertView::setUpWithItems(
        std::move(title), std::move(message), std::move(cancelItem), std::move(otherItems));
}

void ZEPAAlertView::setStyle(int style) {
    m_style = style;
    // Only style 1 builds a bar; other values are just recorded, and layoutSubviews then stops
    // adding the bar.
    if (style != 1) return;
    // A fresh bar replaces an earlier one, so the panel never holds two.
    if (m_progressView) {
        m_progressView->removeFromSuperview();
        // Clears the append view only if it is the old bar, so an append view set elsewhere stays.
        if (appendView() == m_progressView) setAppendView(nullptr);
    }
    m_progressView = UIProgressView::create(UIProgressViewStyle::Bar);
    m_progressView->setTrackImage(stretchedFromCentre("bg_progress.png"));
    m_progressView->setProgressImage(stretchedFromCentre("img_progress.png"));
    CGRect frame = m_progressView->frame();
    // Only the width is set; the height stays the one the bar style gives.
    frame.size.width = kProgressWidth;
    m_progressView->setFrame(frame);
    setNeedsLayout();
}

void ZEPAAlertView::setProgress(float progress) {
    m_progress = progress;
    if (m_progressView) m_progressView->setProgress(progress, false);
}

void ZEPAAlertView::formatButton(UIButton& button) {
    button.setBackgroundColor(UIColor::clearColor());
    button.titleLabel()->setShadowOffset(CGSizeZero);
    button.titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
}

void ZEPAAlertView::removeImageView() {
    // Removes only a direct child of the panel that carries the tag, so a deeper view with the
    // same tag stays.
    if (auto background = containerView()->viewWithTag(kBackgroundTag);
        background && background->superview() == containerView())
        background->removeFromSuperview();
}

void ZEPAAlertView::layoutSubviews() {
    // Done before the base layout, so that pass already sees the bar as the append view.
    if (m_style == 1 && m_progressView) {
        containerView()->addSubview(m_progressView);
        setAppendView(m_progressView);
    }
    // Buttons and labels are restyled on every pass, before the base layout places them.
    if (auto cancel = cancelButton()) {
        cancel->setBackgroundImage(stretchedFromCentre("btn_alertview_cancel_a.png"), UIControlStateNormal);
        cancel->setBackgroundImage(
            stretchedFromCentre("btn_alertview_cancel_b.png"), UIControlStateHighlighted);
        cancel->setTitleColor(rgb(178, 113, 0), UIControlStateNormal);
        cancel->setTitleColor(rgb(178, 113, 0), UIControlStateHighlighted);
        formatButton(*cancel);
    }
    if (auto other = otherButton()) {
        other->setBackgroundImage(stretchedFromCentre("btn_alertview_confirm_a.png"), UIControlStateNormal);
        other->setBackgroundImage(
            stretchedFromCentre("btn_alertview_confirm_b.png"), UIControlStateHighlighted);
        other->setTitleColor(rgb(208, 108, 0), UIControlStateNormal);
        other->setTitleColor(rgb(176, 95, 0), UIControlStateHighlighted);
        formatButton(*other);
    }
    if (auto title = titleLabel()) {
        title->setFont(UIFont::boldSystemFontOfSize(16));
        title->setTextColor(rgb(116, 104, 93));
        title->setShadowOffset(CGSizeZero);
        title->setTextAlignment(UITextAlignment::Center);
    }
    if (auto message = messageLabel()) {
        message->setFont(UIFont::systemFontOfSize(16));
        message->setTextColor(rgb(116, 104, 93));
        message->setShadowOffset(CGSizeZero);
        message->setTextAlignment(UITextAlignment::Left);
    }
    PXAlertView::layoutSubviews();

    // Rebuilt after the base layout, so it takes the panel's final bounds; removing the old one
    // first keeps one background across passes.
    removeImageView();
    auto panel = containerView();
    // Caps of 82 by 33 points keep the corners from stretching while the middle fills the panel.
    auto background = UIImageView::createWithImage(
        PlaceholderImages::imageNamed("bg_alert.png")->stretchableImageWithLeftCapWidth(82, 33));
    background->setTag(kBackgroundTag);
    background->setFrame(panel->bounds());
    background->setAutoresizingMask(UIViewAutoresizingNone);
    // Index 0 puts it behind the bar, the buttons and the labels.
    panel->insertSubview(background, 0);
}
