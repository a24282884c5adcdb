/*
 * Builds one album tile in code: a 90-point white square with a 10-point corner radius, holding an
 * aspect-fit image view inset 5 points on every side that resizes with the tile.
 */
#include "creation/StickerGridViewCell.h"

#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIColor.h"

std::shared_ptr<StickerGridViewCell> StickerGridViewCell::loadFromNib() {
    std::shared_ptr<StickerGridViewCell> cell(new StickerGridViewCell(CGRectMake(0, 0, kSide, kSide)));
    cell->setBackgroundColor(UIColor::whiteColor());
    cell->layer()->setCornerRadius(10);
    auto image = UIImageView::create(CGRectMake(5, 5, kSide - 10, kSide - 10));
    image->setContentMode(UIViewContentMode::ScaleAspectFit);
    image->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    cell->addSubview(image);
    // Only a weak reference is kept here, so imageView() returns null once nothing else holds the
    // view.
    cell->m_imageView = image;
    return cell;
}
