#pragma once

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/Value.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/ShareUnlockPopupView.h"
#include "sharing/ShareViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PacketIconCache;
class PageControl;
class ShareStickerPopupView;
class Sticker;
class StickerMakerManager;
class StickerPacket;
class UIButton;
class UIImageView;
class ZOLCollectionViewGridLayout;

/// The stickers of one face photo while the manager's workers make them: a strip of packets
/// with a shop entry and an arrow under the selected packet, and a paged grid of the selected
/// packet's stickers, four to a page, with a page control and a one-time paging hint. Each
/// packet remembers its grid page. Packets downloaded meanwhile join the strip at the front and
/// deleted ones leave it, the selection staying on the same packet. Tapping a made sticker opens
/// the sticker share popup; share-locked stickers and the attachment-bar packet open their
/// unlock popups. The loading screen below owns the manager. Main queue only.
class StickerMakerViewController : public UIViewController,
                                   public UICollectionViewDataSource,
                                   public UICollectionViewDelegate,
                                   public ShareUnlockPopupViewDelegate,
                                   public ShareOriginSource {
public:
    static constexpr unsigned kSharePopupMaskType = 3;
    static constexpr const char* kNibName = "StickerMakerViewController";
    static constexpr int kStickersPerPage = 4;
    static constexpr int kWalletAppLoadType = 2;
    static constexpr double kArrowAnimationDuration = 0.3;
    static constexpr double kHintFadeDuration = 0.3;
    // The strip's packets sit 56 points apart, the first centred at x = 100.
    static constexpr double kStripFirstCenter = 100;
    static constexpr double kStripCellPitch = 56;
    static constexpr const char* kBackClickId = "2220607";
    static constexpr const char* kBackToHomeClickId = "2220608";
    static constexpr const char* kShopClickId = "222013";
    static constexpr const char* kUnlockEvent = "unlock_sj_success";
    static constexpr const char* kUnlockStatus = "主题包激活成功!";

    /// Which popup a tap on a sticker or packet asked for, as last asked (for the popups'
    /// owners and for tests).
    enum class PopupKind { None, StickerAlbumPreview, StickerMakerPreview, ShareUnlock, AttachBarUnlock };
    struct PopupRequest {
        PopupKind kind {PopupKind::None};
        std::shared_ptr<Sticker> sticker;
    };
    /// Makes the shop screen, given the recommended item to offer when there is one.
    using ShopScreenFactory
        = std::function<std::shared_ptr<UIViewController>(std::optional<Value> recommended)>;

    explicit StickerMakerViewController(std::shared_ptr<StickerMakerManager> manager);
    ~StickerMakerViewController() override;
    static std::shared_ptr<StickerMakerViewController> initWithStickerMakerManager(
        std::shared_ptr<StickerMakerManager> manager);
    /// Set once at launch by whoever owns the shop screen; without it the shop entry does nothing.
    static void setShopScreenFactory(ShopScreenFactory factory);

    int appLoadType() const { return m_appLoadType; }
    void setAppLoadType(int type) { m_appLoadType = type; }
    std::shared_ptr<StickerMakerManager> stickerMakerManager() const { return m_stickerMakerManager.lock(); }
    unsigned selectedStickerPackageIndex() const { return m_selectedStickerPackageIndex; }
    const std::vector<double>& lastStickerCollectionViewOffset() const {
        return m_lastStickerCollectionViewOffset;
    }
    bool hasShowStickerViewCanPage() const { return m_hasShowStickerViewCanPage; }
    const PopupRequest& lastPopupRequest() const { return m_lastPopupRequest; }

    const std::shared_ptr<UIButton>& homeButton() const { return m_homeButton; }
    const std::shared_ptr<UIButton>& backButton() const { return m_backButton; }
    const std::shared_ptr<UIImageView>& arrowImage() const { return m_arrowImage; }
    const std::shared_ptr<UICollectionView>& stickerCollectionView() const { return m_stickerCollectionView; }
    const std::shared_ptr<UICollectionView>& stickerPackageCollectionView() const {
        return m_stickerPackageCollectionView;
    }
    const std::shared_ptr<PageControl>& pageControl() const { return m_pageControl; }
    /// The strip's icons, decoded on workers.
    const std::shared_ptr<PacketIconCache>& packetIcons() const { return m_packetIcons; }
    const std::shared_ptr<UIImageView>& pageTipImageView() const { return m_pageTipImageView; }
    const std::shared_ptr<UIView>& stickerShopView() const { return m_stickerShopView; }
    const std::shared_ptr<UIImageView>& recommendedImageView() const { return m_recommendedImageView; }
    const std::shared_ptr<UIView>& shopDefaultView() const { return m_shopDefaultView; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;

    void actionBack();
    void actionBackToHome();
    void actionShop();
    /// A share unlocked a sticker: the grid drops its badge.
    void shareUnlockSuccess(const std::string& unlockId);
    void shareUnlockSuccess(ShareUnlockPopupView& popup, const std::string& unlockId) override;
    /// Shares opened from here count as sticker shares.
    ShareOrigin shareOrigin() const override { return ShareOrigin::Sticker; }

    /// Opens the sticker share popup for a sticker, in album preview mode (a wallet-app entry)
    /// or maker preview mode.
    void openShareStickerPopup(const std::shared_ptr<Sticker>& sticker, PopupKind mode);
    /// Tells the popup opened from here that the screen shows again.
    void shareStickerPopupNeedShowWindow();

    void setSelectedStickerPackageIndex(unsigned index);
    void updateNumberOfPages(unsigned index);
    void updateCurrentPage();
    void updateRecommended();
    /// The arrow's x for the selected packet: centred 100 + 56 x index in the strip's content.
    static double arrowCenterX(unsigned index);

    void materiaDownloadComplete(const Value& userInfo);
    void stickerPacketDidDelete(const Value& userInfo);

    // Collection views (the strip and the grid).
    int collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    bool collectionViewShouldSelectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    void collectionViewDidDeselectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void scrollViewWillBeginDragging(UIScrollView& scrollView) override;

private:
    std::shared_ptr<StickerMakerViewController> self();
    std::vector<std::shared_ptr<StickerPacket>>* packets() const;
    std::shared_ptr<StickerPacket> packetAt(unsigned index) const;
    bool isAttachBarPacketLocked(const StickerPacket& packet) const;
    void layoutViews();
    void layoutStrip(CGRect bounds);
    void layoutGrid(CGRect bounds);
    void layoutShopEntry();
    void placeArrow(unsigned index);
    void moveArrowAnimated(unsigned index);
    void didSelectPacket(unsigned index);
    void didSelectSticker(unsigned index);
    void scrollToItemVisibleAtIndex(unsigned index, bool animated);
    void showPopupRequest(PopupRequest request);

    static ShopScreenFactory& shopScreenFactory();

    std::shared_ptr<UIButton> m_homeButton;
    std::shared_ptr<UIButton> m_backButton;
    bool m_isFirstToAppear {true};
    bool m_hasShowStickerViewCanPage {false};
    int m_appLoadType {0};
    // The loading screen below this one owns the manager.
    std::weak_ptr<StickerMakerManager> m_stickerMakerManager;
    std::shared_ptr<UIImageView> m_arrowImage;
    std::shared_ptr<UICollectionView> m_stickerCollectionView;
    std::shared_ptr<ZOLCollectionViewGridLayout> m_gridLayout;
    std::shared_ptr<UICollectionView> m_stickerPackageCollectionView;
    std::shared_ptr<PacketIconCache> m_packetIcons;
    std::shared_ptr<PageControl> m_pageControl;
    std::shared_ptr<UIImageView> m_pageTipImageView;
    std::shared_ptr<UIView> m_stickerShopView;
    std::shared_ptr<UIImageView> m_recommendedImageView;
    std::shared_ptr<UIView> m_shopDefaultView;
    unsigned m_selectedStickerPackageIndex {0};
    std::vector<double> m_lastStickerCollectionViewOffset;
    std::optional<Value> m_recommended;
    PopupRequest m_lastPopupRequest;
    std::weak_ptr<ShareStickerPopupView> m_shareStickerPopupView;
    NSNotificationCenter::ObserverId m_downloadObserver {0};
    NSNotificationCenter::ObserverId m_deleteObserver {0};
    NSNotificationCenter::ObserverId m_unlockObserver {0};
};
