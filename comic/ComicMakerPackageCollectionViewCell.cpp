/*
 * Builds a square packet tab: the packet icon, inset 4 points, and a full-size ring image over it
 * that starts hidden. The maker shows the ring only on the chosen tab.
 */
#include "comic/ComicMakerPackageCollectionViewCell.h"

#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIImageView.h"

std::shared_ptr<ComicMakerPackageCollectionViewCell> ComicMakerPackageCollectionViewCell::create() {
    auto cell = std::make_shared<ComicMakerPackageCollectionViewCell>(CGRectMake(0, 0, kSide, kSide));
    cell->m_imageView = UIImageView::create(CGRectMake(4, 4, kSide - 8, kSide - 8));
    cell->m_imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    cell->m_selectedImageView = UIImageView::create(CGRectMake(0, 0, kSide, kSide));
    cell->m_selectedImageView->setImage(PlaceholderImages::imageNamed("img_comic_tab_selected"));
    cell->m_selectedImageView->setHidden(true);
    // The ring is added after the icon, so it draws above it.
    cell->contentView()->addSubview(cell->m_imageView);
    cell->contentView()->addSubview(cell->m_selectedImageView);
    return cell;
}
