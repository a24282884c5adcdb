/*
 * Builds one album comic cell in code: a white 97×120 rounded card holding an aspect-filled
 * thumbnail inset by 4 points.
 */
#include "creation/ComicGridViewCell.h"

#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIColor.h"

std::shared_ptr<ComicGridViewCell> ComicGridViewCell::loadFromNib() {
    // The constructor is private, so std::make_shared cannot reach it; plain new is used instead.
    std::shared_ptr<ComicGridViewCell> cell(new ComicGridViewCell(CGRectMake(0, 0, kWidth, kHeight)));
    cell->setBackgroundColor(UIColor::whiteColor());
    cell->layer()->setCornerRadius(8);
    // A 4-point margin on each side leaves an 89×112 image, which resizes with the card.
    auto image = UIImageView::create(CGRectMake(4, 4, kWidth - 8, kHeight - 8));
    image->setContentMode(UIViewContentMode::ScaleAspectFill);
    image->setClipsToBounds(true);
    image->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    cell->addSubview(image);
    // Kept only weakly, so imageView() returns null once nothing else owns the image view.
    cell->m_imageView = image;
    return cell;
}
