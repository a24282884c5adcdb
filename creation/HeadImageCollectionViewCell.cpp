/*
 * Builds the history picker's photo cell and drives its selection mark. Use create() rather than
 * the constructor alone: the constructor only styles the cell, and setUp() adds the three image
 * views that the accessors and the show, hide and pop methods depend on.
 */
#include "creation/HeadImageCollectionViewCell.h"

#include "kit/helpers/ViewAnimations.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"

std::shared_ptr<HeadImageCollectionViewCell> HeadImageCollectionViewCell::create() {
    auto cell = std::make_shared<HeadImageCollectionViewCell>(CGRectMake(0, 0, kSize.width, kSize.height));
    // Without this call the image-view members stay null, yet every other method uses them.
    cell->setUp();
    return cell;
}

HeadImageCollectionViewCell::HeadImageCollectionViewCell(CGRect frame)
    : UICollectionViewCell(frame) {
    setBackgroundColor(UIColor::whiteColor());
    // Rounded corners need clipping turned on, or the subviews would draw over the corners.
    layer()->setCornerRadius(10);
    setClipsToBounds(true);
}

void HeadImageCollectionViewCell::setUp() {
    m_headImageView = UIImageView::create(bounds());
    m_headImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    m_maskImageView = UIImageView::create(bounds());
    m_maskImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    m_selectedImageView = UIImageView::createWithImage(UIImage::imageNamed("img_history_selected.png"));
    // Places the 26-point mark 4 points from the top and right edges; at the 96-point width, x is
    // 96 - 30 = 66.
    m_selectedImageView->setFrame(CGRectMake(bounds().size.width - 30, 4, 26, 26));
    m_selectedImageView->setHidden(true);
    // In this order, the mask outline sits over the photo and the selection mark sits over both.
    for (const auto& view : {m_headImageView, m_maskImageView, m_selectedImageView})
        contentView()->addSubview(view);
}

void HeadImageCollectionViewCell::popInSelectedImageView() {
    ViewAnimations::popIn(*m_selectedImageView, kPopDuration);
}

void HeadImageCollectionViewCell::popOutSelectedImageView() {
    ViewAnimations::popOut(*m_selectedImageView, kPopDuration);
}

void HeadImageCollectionViewCell::showSelectedImageView() {
    m_selectedImageView->setHidden(false);
}

void HeadImageCollectionViewCell::hideSelectedImageView() {
    m_selectedImageView->setHidden(true);
}
