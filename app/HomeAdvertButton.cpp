/*
 * Builds the ad block's tile eagerly: create calls the lazy getter once, so the tile exists before
 * any ad arrives, and later calls return that same tile.
 */
#include "app/HomeAdvertButton.h"

#include "content/AdShowView.h"
#include "kit/uikit/CALayer.h"

std::shared_ptr<HomeAdvertButton> HomeAdvertButton::create(CGRect frame) {
    auto button = std::make_shared<HomeAdvertButton>(frame);
    button->adShowView();
    return button;
}

std::shared_ptr<AdShowView> HomeAdvertButton::adShowView() {
    if (!m_adShowView) {
        m_adShowView = AdShowView::create(CGRectMake(3, 3, 115, 115));
        m_adShowView->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin
            | UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleRightMargin
            | UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleHeight
            | UIViewAutoresizingFlexibleBottomMargin);
        m_adShowView->setUserInteractionEnabled(false);
        addSubview(m_adShowView);
        // Clipping keeps the tile inside the block, including the block's rounded corners.
        layer()->setMasksToBounds(true);
    }
    return m_adShowView;
}
