/*
 * Adds a close button that overhangs the ZEPAAlertView panel's top-right corner, and lets only
 * PXActionButton children of the panel take touches.
 */
#include "ui/TrickPopupView.h"

#include "kit/uikit/PlaceholderImages.h"

// Base layout first, so the panel's bounds are final before the button is placed against them.
void TrickPopupView::layoutSubviews() {
    ZEPAAlertView::layoutSubviews();
    auto panel = containerView();
    // One close button, placed again on every pass.
    if (!m_closeButton) {
        m_closeButton = PXActionButton::buttonWithType(UIButtonType::Custom);
        m_closeButton->setImage(PlaceholderImages::imageNamed("btn_popup_close.png"), UIControlStateNormal);
        std::weak_ptr<TrickPopupView> weakSelf = sharedFrom(this);
        // Weak, so the button, which this view holds, does not keep it alive.
        m_closeButton->setAction([weakSelf] {
            if (auto self = weakSelf.lock()) self->dismiss();
        });
    }
    m_closeButton->sizeToFit();
    const CGSize size = m_closeButton->bounds().size;
    // Half the button's width overhangs the panel's right edge, less 5 points: a 30-point-wide
    // button on a 280-point panel gets x = 280 - 15 - 5 = 260 and ends at 290.
    m_closeButton->setFrame(
        CGRectMake(panel->bounds().size.width - size.width / 2 - 5, 0, size.width, size.height));
    if (m_closeButton->superview() != panel) panel->addSubview(m_closeButton);
}

// Frames are compared in panel coordinates, so only buttons whose superview is the panel can
// match; any other point returns null and the popup takes no touch there.
std::shared_ptr<UIView> TrickPopupView::hitTest(CGPoint point, UIEvent*) {
    auto panel = containerView();
    const CGPoint inPanel = panel->convertPointFromView(point, this);
    for (const auto& subview : subviews())
        for (const auto& candidate : subview->subviews()) {
            auto button = std::dynamic_pointer_cast<PXActionButton>(candidate);
            if (button && CGRectContainsPoint(button->frame(), inPanel)) return button;
        }
    return nullptr;
}
