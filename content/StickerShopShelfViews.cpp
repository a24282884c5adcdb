/*
 * Builds the shelf header and footer views. create<View>() constructs a subclass, which only
 * passes its picture, title and height. It then calls loadSubviews, which adds a picture filling
 * the bounds and a title label over it.
 */
#include "content/StickerShopShelfViews.h"

#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "ui/Palette.h"

namespace {

constexpr double kTitleInset = 20;
constexpr double kTitleFontSize = 17;

} // namespace

StickerShopShelfView::StickerShopShelfView(std::string imageName, std::string title, double height)
    : UICollectionReusableView(CGRectMake(0, 0, kWidth, height))
    , m_imageName(std::move(imageName))
    , m_title(std::move(title)) { }

void StickerShopShelfView::loadSubviews() {
    const double height = bounds().size.height;
    setBackgroundColor(UIColor::clearColor());
    m_imageView = UIImageView::create(bounds());
    // Footers pass an empty name and keep an image view with no image.
    if (!m_imageName.empty()) m_imageView->setImage(PlaceholderImages::imageNamed(m_imageName));
    m_imageView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(m_imageView);
    // Inset 20 points on each side, so 280 of the 320 points wide, and as tall as the view.
    m_titleLabel = UILabel::create(CGRectMake(kTitleInset, 0, kWidth - 2 * kTitleInset, height));
    m_titleLabel->setText(m_title);
    m_titleLabel->setFont(UIFont::boldSystemFontOfSize(kTitleFontSize));
    m_titleLabel->setTextColor(Palette::white());
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    addSubview(m_titleLabel);
}

FreeHeaderReusableView::FreeHeaderReusableView()
    : StickerShopShelfView("img_stickerShop_freeHeader.png", kTitle, kHeaderHeight) { }

StickerShopSecondShelfHeaderView::StickerShopSecondShelfHeaderView()
    : StickerShopShelfView("img_stickerShop_secondHeader.png", kTitle, kHeaderHeight) { }

// Zero height, matching the zero footer size that the layout sets.
FreeFooterReusableView::FreeFooterReusableView()
    : StickerShopShelfView({}, {}, 0) { }

StickerShopSecondShelfFooterView::StickerShopSecondShelfFooterView()
    : StickerShopShelfView({}, {}, 0) { }
