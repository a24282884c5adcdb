/*
 * Builds the gallery card: a rounded, bordered white content view with a thumbnail portrait view
 * centred in it. On reuse, it clears any transforms left on the portrait view's hair, face and
 * feature layers before the cell shows another portrait.
 */
#include "comic/ComicMakerCollectionViewCell.h"

#include "comic/ComicPortrait.h"
#include "comic/ComicPortraitView.h"
#include "comic/ComicStyle.h"
#include "kit/uikit/UIImageView.h"

namespace {

constexpr CGSize kCellSize {130, 162};
constexpr double kCardInset = 4;

} // namespace

std::shared_ptr<ComicMakerCollectionViewCell> ComicMakerCollectionViewCell::create() {
    auto cell
        = std::make_shared<ComicMakerCollectionViewCell>(CGRectMake(0, 0, kCellSize.width, kCellSize.height));
    auto content = cell->contentView();
    content->setBackgroundColor(ComicStyle::white());
    content->layer()->setCornerRadius(10);
    content->layer()->setBorderWidth(1);
    content->layer()->setBorderColor(UIColor::colorWithRGB255(0xE4, 0xDE, 0xD3));
    // The portrait keeps the canvas's shape, centred in the card.
    const CGSize canvas = ComicPortrait::kComicSize;
    // With the 162-point card and 4-point insets, the portrait is 154 high and 154 x 640 / 853,
    // about 115.6, wide. That leaves about 7.2 points on each side of the 130-point card.
    const double height = kCellSize.height - 2 * kCardInset;
    const double width = height * canvas.width / canvas.height;
    cell->m_comicPortraitView
        = ComicPortraitView::create(CGRectMake((kCellSize.width - width) / 2, kCardInset, width, height));
    cell->m_comicPortraitView->setUseThumbnail(true);
    // Clipping keeps a moved or enlarged face inside the portrait's frame.
    cell->m_comicPortraitView->setClipsToBounds(true);
    content->addSubview(cell->m_comicPortraitView);
    return cell;
}

void ComicMakerCollectionViewCell::prepareForReuse() {
    for (const auto& layer : {m_comicPortraitView->comicHairImageView(),
             m_comicPortraitView->comicFaceImageView(), m_comicPortraitView->comicFeatureImageView()})
        layer->setTransform(CGAffineTransformIdentity);
}
