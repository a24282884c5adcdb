/*
 * Builds a share-preview cell whose content view holds one aspect-fit image view filling the cell.
 */
#include "creation/ComicShareCollectionViewCell.h"

std::shared_ptr<ComicShareCollectionViewCell> ComicShareCollectionViewCell::create(CGRect frame) {
    auto cell = std::make_shared<ComicShareCollectionViewCell>(frame);
    // Placed at the origin with the cell's full size, and the autoresizing mask keeps it filling
    // the cell if the cell resizes.
    cell->m_imageView = UIImageView::create(CGRect {CGPointZero, frame.size});
    cell->m_imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    cell->m_imageView->setAutoresizingMask(
        UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    cell->contentView()->addSubview(cell->m_imageView);
    return cell;
}
