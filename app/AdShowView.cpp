/*
 * Puts one image view filling the tile and shows the bundled "home_block_ad" picture, redrawing it
 * on each position change and counting every refresh.
 */
#include "app/AdShowView.h"

#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"

std::shared_ptr<AdShowView> AdShowView::create(CGRect frame) {
    return std::make_shared<AdShowView>(frame);
}

void AdShowView::setPosition(int position) {
    m_position = position;
    refresh();
}

void AdShowView::refresh() {
    ++m_refreshes;
    // Built on the first refresh only; later calls reset the image of the same view.
    if (!m_imageView) {
        m_imageView = UIImageView::create(bounds());
        m_imageView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        addSubview(m_imageView);
    }
    m_imageView->setImage(UIImage::imageNamed("home_block_ad"));
}
