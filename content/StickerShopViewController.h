#pragma once

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/Value.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIViewController.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

class LocalStickerPacketManager;
class MateriaContainer;
class PXMateriaManager;
class ShopNavigationBar;
class ShopStickerPacketCell;
class StickerPacketDownloadPopupView;
class UIImageView;

/// The sticker shop: the shop document's packets standing on two shelves, each packet's
/// download popup, its download progress on its cell, the downloaded and time-limited badges,
/// and the way to the packet management screen. The cached document shows at once; a fresh
/// one replaces it when it arrives. Main queue only.
class StickerShopViewController : public UIViewController,
                                  public UICollectionViewDataSource,
                                  public UICollectionViewDelegate {
public:
    static constexpr const char* kTitle = "表情商店";
    static constexpr const char* kLoadingStatus = "努力加载中\n请稍等";
    static constexpr const char* kPacketFailureStatus = "表情包异常\n请稍后再试";
    /// How long a failed download's message stays.
    static constexpr double kFailureHudSeconds = 2.0;
    static constexpr const char* kNetworkFailureStatus = "网络异常\n下载被中断，请重试";
    static constexpr const char* kDownloadedBadge = "img_stickerShop_badge_downloaded.png";
    static constexpr const char* kTimeLimitBadge = "img_stickerShop_badge_timeLimit.png";
    static constexpr const char* kNoNetworkImageName = "icon_nowifi.png";
    static constexpr const char* kFreeBottomImage = "bg_stickerShop_free_bottomDecorationView.png";
    static constexpr const char* kSecondBottomImage = "bg_stickerShop_second_bottomDecorationView.png";
    static constexpr double kBottomEdgeHeight = 16;
    static constexpr double kSecondShelfFloorHeight = 1000;

    explicit StickerShopViewController(std::shared_ptr<PXMateriaManager> manager = nullptr);
    ~StickerShopViewController() override;
    /// Creates the screen and starts observing downloads and deletions.
    static std::shared_ptr<StickerShopViewController> initWithNibName(
        std::shared_ptr<PXMateriaManager> manager = nullptr);

    /// The item whose download popup opens at the next appearance (then forgotten).
    void setRecommendedDict(std::optional<Value> item) { m_recommendedDict = std::move(item); }
    const std::optional<Value>& recommendedDict() const { return m_recommendedDict; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;

    void actionBack();
    void actionManage();
    /// Opens the download popup of an item, as a tap on its cell does.
    void showDownloadPopup(const Value& item);
    std::optional<NSIndexPath> indexPathForMateriaId(const std::string& materiaId) const;

    void materiaDownloadComplete(const NSNotification& notification);
    void materiaDownloadCancel(const NSNotification& notification);
    void stickerPacketDidDelete(const NSNotification& notification);

    int numberOfSectionsInCollectionView(UICollectionView& collectionView) override;
    int collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(
        UICollectionView& collectionView, const std::string& kind, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;

    const std::array<Value::Array, 2>& stickerPacketArray() const { return m_stickerPacketArray; }
    const std::shared_ptr<UICollectionView>& collectionView() const { return m_collectionView; }
    const std::shared_ptr<UIImageView>& notnetworkImageView() const { return m_notnetworkImageView; }
    const std::shared_ptr<UIView>& collectionFooterView() const { return m_collectionFooterView; }
    const std::shared_ptr<ShopNavigationBar>& navigationBar() const { return m_navigationBar; }
    /// The popup last opened, while it lives.
    std::shared_ptr<StickerPacketDownloadPopupView> downloadPopup() const { return m_popup.lock(); }
    /// The cell on screen for a packet id, if any.
    std::shared_ptr<ShopStickerPacketCell> cellForMateriaId(const std::string& materiaId) const;

private:
    void observe();
    void fetchDocument();
    void reloadShelves();
    void rebuildFooterView();
    void fillCell(ShopStickerPacketCell& cell, const NSIndexPath& indexPath);
    void startDownload(const MateriaContainer& materia);
    void reloadVisibleItemForId(const std::string& materiaId);

    std::shared_ptr<UIView> m_collectionFooterView;
    std::shared_ptr<UICollectionView> m_collectionView;
    std::shared_ptr<ShopNavigationBar> m_navigationBar;
    std::shared_ptr<UIImageView> m_notnetworkImageView;
    std::optional<Value> m_recommendedDict;
    std::array<Value::Array, 2> m_stickerPacketArray;
    std::shared_ptr<PXMateriaManager> m_materiaManager;
    std::unique_ptr<LocalStickerPacketManager> m_localStickerPacketManager;
    std::weak_ptr<StickerPacketDownloadPopupView> m_popup;
};
