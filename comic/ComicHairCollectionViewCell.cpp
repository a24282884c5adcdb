/*
 * Builds one icon cell of the hair and feature strips: a 64-point square whose content view holds
 * a white image view inset 4 points on each side, with aspect fit and rounded, clipped corners.
 */
#include "comic/ComicHairCollectionViewCell.h"

#include "comic/ComicStyle.h"
#include "kit/uikit/UIImageView.h"

std::shared_ptr<ComicHairCollectionViewCell> ComicHairCollectionViewCell::create() {
    auto cell = std::make_shared<ComicHairCollectionViewCell>(CGRectMake(0, 0, 64, 64));
    cell->m_imageView = UIImageView::create(CGRectMake(4, 4, 56, 56));
    cell->m_imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    // The flexible masks make the icon follow the cell if the layout gives it a size other than
    // 64.
    cell->m_imageView->setAutoresizingMask(
        UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    cell->m_imageView->setBackgroundColor(ComicStyle::white());
    cell->m_imageView->layer()->setCornerRadius(10);
    cell->m_imageView->setClipsToBounds(true);
    cell->contentView()->addSubview(cell->m_imageView);
    return cell;
}
