/*
 * Builds the preview cell: an aspect-fit image view that fills the cell's content view.
 */
#include "creation/StickerPreviewCollectionViewCell.h"

std::shared_ptr<StickerPreviewCollectionViewCell> StickerPreviewCollectionViewCell::create(CGRect frame) {
    auto cell = std::make_shared<StickerPreviewCollectionViewCell>(frame);
    cell->m_imageView = UIImageView::create(CGRect {CGPointZero, frame.size});
    cell->m_imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    // The image view resizes with the cell, so the image keeps filling it when the cell's size
    // changes.
    cell->m_imageView->setAutoresizingMask(
        UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    cell->contentView()->addSubview(cell->m_imageView);
    return cell;
}
