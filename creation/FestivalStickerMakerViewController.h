#pragma once

#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/ShareViewController.h"

#include <memory>
#include <vector>

class ShareStickerPopupView;
class Sticker;
class StickerMakerManager;
class UIButton;
class UIImage;
class UIImageView;
class UIPageControl;
class ZOLCollectionViewGridLayout;

/// The sticker screen of an activity campaign: the stickers of the manager's one packet in a
/// paged grid over the campaign's background picture (decoded off the main thread before the
/// screen opens, and handed to it), with no packet strip, shop, locks or remembered pages.
/// Tapping a made sticker opens the sticker share popup. Shares ownership of the manager with
/// the loading screen. Main queue only.
class FestivalStickerMakerViewController : public UIViewController,
                                           public UICollectionViewDataSource,
                                           public UICollectionViewDelegate,
                                           public ShareOriginSource {
public:
    static constexpr unsigned kSharePopupMaskType = 3;
    static constexpr const char* kNibName = "FestivalStickerMakerViewController";
    static constexpr int kStickersPerPage = 4;

    /// The grid's cell size, spacing and margins for a number of stickers.
    struct GridLook {
        CGSize itemSize;
        CGSize spacing;
        UIEdgeInsets insets;
    };
    /// The look for `count` stickers in a page of the classic screen's height; the layout
    /// spreads the rows over what the insets leave.
    static GridLook gridLookForStickerCount(size_t count);
    /// The grid's page height, whatever the screen's.
    static constexpr double kGridHeight = 480;
    /// Points at the screen's foot in which the page control is centred.
    static constexpr double kPageControlRoom = 46;

    explicit FestivalStickerMakerViewController(std::shared_ptr<StickerMakerManager> manager);
    static std::shared_ptr<FestivalStickerMakerViewController> initWithStickerMakerManager(
        std::shared_ptr<StickerMakerManager> manager);

    const std::shared_ptr<StickerMakerManager>& stickerMakerManager() const { return m_stickerMakerManager; }
    const std::vector<std::shared_ptr<Sticker>>& stickers() const { return m_stickers; }
    const std::shared_ptr<UICollectionView>& stickerCollectionView() const { return m_stickerCollectionView; }
    const std::shared_ptr<UIPageControl>& pageControl() const { return m_pageControl; }
    const std::shared_ptr<UIButton>& backHomeButton() const { return m_backHomeButton; }
    const std::shared_ptr<UIButton>& backButton() const { return m_backButton; }
    const std::shared_ptr<UIImageView>& backgroundImageView() const { return m_backgroundImageView; }
    /// The campaign's background picture; set before the view loads (none without it).
    void setBackgroundImage(std::shared_ptr<UIImage> picture) { m_backgroundImage = std::move(picture); }
    /// The sticker whose share popup was last asked for.
    const std::shared_ptr<Sticker>& lastSharedSticker() const { return m_lastSharedSticker; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    /// Campaign shares are kept out of the sticker share counts.
    ShareOrigin shareOrigin() const override { return ShareOrigin::None; }

    void actionBack();
    void actionHome();
    void updateNumberOfPages();
    void updateCurrentPage();
    /// Opens the sticker share popup in maker preview mode for the sticker, and remembers both.
    void openShareStickerPopup(const std::shared_ptr<Sticker>& sticker);
    void shareStickerPopupNeedShowWindow();

    int collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;

private:
    std::shared_ptr<FestivalStickerMakerViewController> self();

    std::shared_ptr<UIButton> m_backHomeButton;
    std::shared_ptr<UIButton> m_backButton;
    std::shared_ptr<UIImage> m_backgroundImage;
    std::shared_ptr<UIImageView> m_backgroundImageView;
    std::shared_ptr<UIView> m_containerView;
    std::shared_ptr<StickerMakerManager> m_stickerMakerManager;
    std::weak_ptr<ShareStickerPopupView> m_shareStickerPopupView;
    std::shared_ptr<UICollectionView> m_stickerCollectionView;
    std::shared_ptr<ZOLCollectionViewGridLayout> m_gridLayout;
    std::shared_ptr<UIPageControl> m_pageControl;
    std::vector<std::shared_ptr<Sticker>> m_stickers;
    std::shared_ptr<Sticker> m_lastSharedSticker;
};
