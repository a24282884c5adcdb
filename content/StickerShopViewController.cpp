/*
 * Shows the shop's two shelves of sticker packets and starts their downloads. viewDidLoad fills
 * m_stickerPacketArray from the cached document and shows it. It then fetches a fresh document; on
 * success the shelves are read again from the cache. The data-source methods serve cells and shelf
 * headers from that array. Selecting an item, or a pending recommendation, opens a download popup
 * whose callback starts the download through the materia manager. The manager's notifications,
 * matched to rows by materia id, update the badge and progress of the cell showing that packet.
 */
#include "content/StickerShopViewController.h"

#include "content/LocalStickerPacketManager.h"
#include "content/MateriaContainer.h"
#include "content/PXMateriaManager.h"
#include "content/ShopImageLoader.h"
#include "content/ShopNavigationBar.h"
#include "content/ShopStickerPacketCell.h"
#include "content/StickerManageViewController.h"
#include "content/StickerPacketDownloadPopupView.h"
#include "content/StickerShopLayout.h"
#include "content/StickerShopManager.h"
#include "content/StickerShopShelfViews.h"
#include "content/ZEPAProgressView.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "ui/PXPopupView.h"
#include "ui/Palette.h"

namespace {

constexpr double kGridWidth = 320;
constexpr CGSize kNoNetworkSize {73, 125};
constexpr const char* kManageImageName = "btn_stickerShop_manage.png";
constexpr const char* kManageTitle = "管理";

// Titles in section 0 use one colour and every other section uses another.
UIColorPtr titleColorForShelf(int section) {
    return section == 0 ? UIColor::colorWithRGB255(114, 114, 114) : UIColor::colorWithRGB255(225, 155, 0);
}

} // namespace

// A null manager falls back to the shared one.
StickerShopViewController::StickerShopViewController(std::shared_ptr<PXMateriaManager> manager)
    : UIViewController("StickerShopViewController")
    , m_materiaManager(manager ? std::move(manager) : PXMateriaManager::sharedMateriaManager())
    , m_localStickerPacketManager(std::make_unique<LocalStickerPacketManager>()) { }

StickerShopViewController::~StickerShopViewController() {
    // Drops every observation registered under this screen.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<StickerShopViewController> StickerShopViewController::initWithNibName(
    std::shared_ptr<PXMateriaManager> manager) {
    auto screen = std::make_shared<StickerShopViewController>(std::move(manager));
    // Called once the screen is held by a shared pointer, since observe takes weak references to
    // it.
    screen->observe();
    return screen;
}

void StickerShopViewController::observe() {
    // Each handler holds a weak reference and does nothing once the screen is gone.
    std::weak_ptr<StickerShopViewController> weak = sharedFrom(this);
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(
        this, PXMateriaManagerDidDownloadFinishedNotification, nullptr, [weak](const NSNotification& note) {
            if (auto self = weak.lock()) self->materiaDownloadComplete(note);
        });
    center.addObserver(this, StickerPacketDidDeleteNotification, nullptr, [weak](const NSNotification& note) {
        if (auto self = weak.lock()) self->stickerPacketDidDelete(note);
    });
    center.addObserver(
        this, PXMateriaManagerDidDownloadCancelNotification, nullptr, [weak](const NSNotification& note) {
            if (auto self = weak.lock()) self->materiaDownloadCancel(note);
        });
}

void StickerShopViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = UIView::create(screen);
    root->setBackgroundColor(Palette::cloud());
    setView(root);
    const double top = ShopNavigationBar::kHeight;
    auto layout = std::make_shared<StickerShopLayout>();
    // The grid is a fixed 320 points wide and sits below the navigation bar, filling the rest of
    // the screen height.
    m_collectionView = std::make_shared<UICollectionView>(
        CGRectMake(0, top, kGridWidth, screen.size.height - top), layout);
    m_collectionView->setBackgroundColor(Palette::cloud());
    root->addSubview(m_collectionView);
    // Centred across the screen 100 points under the bar: on a 375-point screen its x is (375 -
    // 73) / 2 = 151.
    m_notnetworkImageView = UIImageView::create(
        CGRect {{(screen.size.width - kNoNetworkSize.width) / 2, top + 100}, kNoNetworkSize});
    m_notnetworkImageView->setImage(PlaceholderImages::imageNamed(kNoNetworkImageName));
    m_notnetworkImageView->setHidden(true);
    root->addSubview(m_notnetworkImageView);
    m_navigationBar = ShopNavigationBar::create(screen.size.width, kTitle);
    // Added last, so the bar stays above the grid and the placeholder.
    root->addSubview(m_navigationBar);
}

void StickerShopViewController::viewDidLoad() {
    // The shelves come from the cached document first, so a cached shop shows at once while the
    // fetch below runs.
    m_stickerPacketArray = StickerShopManager::stickerPacket();
    std::weak_ptr<StickerShopViewController> weak = sharedFrom(this);
    // Each button action holds a weak reference, so a tap after the screen is gone does nothing.
    auto wire = [&](UIControl& control, void (StickerShopViewController::*action)()) {
        control.addTarget(
            this,
            [weak, action](UIControl&, UIEvent*) {
                if (auto self = weak.lock()) (self.get()->*action)();
            },
            UIControlEventTouchUpInside);
    };
    wire(*m_navigationBar->backButton(), &StickerShopViewController::actionBack);
    wire(*m_navigationBar->addRightButton(kManageImageName, kManageTitle),
        &StickerShopViewController::actionManage);

    auto manager = m_materiaManager;
    m_collectionView->registerCellFactory(ShopStickerPacketCell::kReuseIdentifier,
        [manager] { return ShopStickerPacketCell::create(manager); });
    // Both header classes register under the header kind and both footers under the footer kind;
    // the reuse identifier then picks one per section.
    auto registerView = [&]<typename View>(const char* kind) {
        m_collectionView->registerSupplementaryViewFactory(
            kind, View::kReuseIdentifier, [] { return StickerShopShelfView::create<View>(); });
    };
    registerView.template operator()<FreeHeaderReusableView>(UICollectionElementKindSectionHeader);
    registerView.template operator()<StickerShopSecondShelfHeaderView>(UICollectionElementKindSectionHeader);
    registerView.template operator()<FreeFooterReusableView>(UICollectionElementKindSectionFooter);
    registerView.template operator()<StickerShopSecondShelfFooterView>(UICollectionElementKindSectionFooter);
    m_collectionView->setDataSource(weak);
    m_collectionView->setDelegate(sharedFrom(this));

    // Without a cached document the grid stays hidden behind the loading status until the fetch
    // ends.
    if (!StickerShopManager::lastResultDict()) {
        ProgressHUD::showWithStatus(kLoadingStatus, ProgressHUDMaskType::Clear);
        m_collectionView->setHidden(true);
    }
    reloadShelves();
    fetchDocument();
}

void StickerShopViewController::fetchDocument() {
    std::weak_ptr<StickerShopViewController> weak = sharedFrom(this);
    StickerShopManager::requestWithSuccess(
        [weak](const Value&) {
            auto self = weak.lock();
            // A view unloaded meanwhile has no grid to update.
            if (!self || !self->isViewLoaded()) return;
            self->m_collectionView->setHidden(false);
            self->m_notnetworkImageView->setHidden(true);
            ProgressHUD::dismiss();
            // The fetched value is not used: the shelves are read again from the cache the fetch
            // just wrote.
            self->m_stickerPacketArray = StickerShopManager::stickerPacket();
            self->reloadShelves();
        },
        [weak] {
            auto self = weak.lock();
            if (!self || !self->isViewLoaded()) return;
            ProgressHUD::dismiss();
            if (StickerShopManager::lastResultDict()) return; // the cached shelves stay
            self->m_collectionView->setHidden(true);
            self->m_notnetworkImageView->setHidden(false);
        });
}

void StickerShopViewController::reloadShelves() {
    m_collectionView->reloadData();
    // Layout runs before the footer is rebuilt, so the content height the footer reads includes
    // the new data.
    m_collectionView->layoutIfNeeded();
    rebuildFooterView();
}

void StickerShopViewController::rebuildFooterView() {
    // Below the last row the shelves go on as their floor: a thin edge under the first shelf
    // alone, the second shelf's colour far down under two.
    if (m_collectionFooterView) m_collectionFooterView->removeFromSuperview();
    // The old floor is removed first, so repeated reloads leave only one. There are two sections
    // exactly when the second shelf has items.
    const bool twoShelves = numberOfSectionsInCollectionView(*m_collectionView) == 2;
    if (twoShelves) {
        m_collectionFooterView = UIView::create(CGRectMake(0, 0, kGridWidth, kSecondShelfFloorHeight));
        m_collectionFooterView->setBackgroundColor(UIColor::colorWithRGB255(255, 240, 138));
        auto edge = std::make_shared<StickerShopDecorationView>(kSecondBottomImage);
        edge->setFrame(CGRectMake(0, 0, kGridWidth, kBottomEdgeHeight));
        m_collectionFooterView->addSubview(edge);
    } else {
        m_collectionFooterView = std::make_shared<StickerShopDecorationView>(kFreeBottomImage);
        m_collectionFooterView->setFrame(CGRectMake(0, 0, kGridWidth, kBottomEdgeHeight));
    }
    const double contentHeight = m_collectionView->collectionViewLayout()->collectionViewContentSize().height;
    CGRect frame = m_collectionFooterView->frame();
    // Placed at the content's bottom edge, inside the scrolling area.
    frame.origin = CGPoint {0, contentHeight};
    m_collectionFooterView->setFrame(frame);
    m_collectionView->addSubview(m_collectionFooterView);
}

void StickerShopViewController::viewDidAppear(bool) {
    // A pending recommendation is cleared before its popup shows, so it shows once.
    if (!m_recommendedDict) return;
    const Value item = *m_recommendedDict;
    m_recommendedDict.reset();
    showDownloadPopup(item);
}

void StickerShopViewController::viewDidUnload() {
    // Drops the views that loadView made.
    m_collectionFooterView.reset();
    m_collectionView.reset();
    m_notnetworkImageView.reset();
    m_navigationBar.reset();
}

void StickerShopViewController::actionBack() {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void StickerShopViewController::actionManage() {
    if (auto navigation = navigationController())
        navigation->pushViewController(StickerManageViewController::initWithNibName(m_materiaManager), true);
}

int StickerShopViewController::numberOfSectionsInCollectionView(UICollectionView&) {
    // One section when the second shelf is empty, even if the first is empty too. Two when the
    // second shelf has items, even if the first is empty.
    return m_stickerPacketArray[1].empty() ? 1 : 2;
}

int StickerShopViewController::collectionViewNumberOfItemsInSection(UICollectionView&, int section) {
    // Sections outside 0 and 1 have no items.
    if (section < 0 || section > 1) return 0;
    return static_cast<int>(m_stickerPacketArray[section].size());
}

std::shared_ptr<UICollectionViewCell> StickerShopViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<ShopStickerPacketCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(
            ShopStickerPacketCell::kReuseIdentifier, indexPath));
    if (cell) fillCell(*cell, indexPath);
    return cell;
}

void StickerShopViewController::fillCell(ShopStickerPacketCell& cell, const NSIndexPath& indexPath) {
    // A reused cell starts with its progress hidden and reset.
    cell.progressView()->setHidden(true);
    cell.progressView()->setProgress(0);
    // The reused cell's old packet keeps only its cached progress.
    if (cell.materia().isValid())
        (void)m_materiaManager->setDownloadProgressBlock(
            nullptr, cell.materia().materiaId()); // false: none runs
    const MateriaContainer materia(m_stickerPacketArray[indexPath.section][indexPath.row]);
    cell.setMateria(materia);
    // A packet still downloading shows its progress again.
    if (m_materiaManager->checkDownloadingForMateria(materia)) cell.setDownloadProgress();
    cell.titleLabel()->setText(materia.name());
    cell.titleLabel()->setTextColor(titleColorForShelf(indexPath.section));
    std::weak_ptr<ShopStickerPacketCell> weakCell = sharedFrom(&cell);
    const std::string id = materia.materiaId();
    // The predicate tells the loader whether the cell still shows this id, so an image arriving
    // after reuse does not land on another packet.
    ShopImageLoader::load(cell.thumbnailImageView(), materia.imageUrl(), [weakCell, id] {
        auto shown = weakCell.lock();
        return shown && shown->materia().materiaId() == id;
    });
    std::shared_ptr<UIImage> badge;
    // A packet stored locally gets the downloaded badge ahead of the time-limit badge. With
    // neither, the badge is cleared, removing one left over from reuse.
    if (materia.isValid()
        && m_localStickerPacketManager->checkLocalStickerPacketByPackerId(materia.materiaId()))
        badge = PlaceholderImages::imageNamed(kDownloadedBadge);
    else if (materia.timeLimited())
        badge = PlaceholderImages::imageNamed(kTimeLimitBadge);
    cell.badgeImageView()->setImage(badge);
}

std::shared_ptr<UICollectionReusableView>
StickerShopViewController::collectionViewViewForSupplementaryElementOfKind(
    UICollectionView& collectionView, const std::string& kind, const NSIndexPath& indexPath) {
    const bool header = kind == UICollectionElementKindSectionHeader;
    // Section 0 uses the free views and every other section the second shelf's views.
    const char* identifier = indexPath.section == 0
        ? (header ? FreeHeaderReusableView::kReuseIdentifier : FreeFooterReusableView::kReuseIdentifier)
        : (header ? StickerShopSecondShelfHeaderView::kReuseIdentifier
                  : StickerShopSecondShelfFooterView::kReuseIdentifier);
    return collectionView.dequeueReusableSupplementaryViewOfKind(kind, identifier, indexPath);
}

void StickerShopViewController::collectionViewDidSelectItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    // Deselected at once; indexes outside the shelves open nothing.
    collectionView.deselectItemAtIndexPath(indexPath, false);
    if (indexPath.section < 0 || indexPath.section > 1) return;
    const auto& shelf = m_stickerPacketArray[indexPath.section];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(shelf.size())) return;
    showDownloadPopup(shelf[indexPath.row]);
}

void StickerShopViewController::showDownloadPopup(const Value& item) {
    auto popup = StickerPacketDownloadPopupView::create(m_materiaManager);
    const MateriaContainer materia(item);
    popup->setMateria(materia);
    std::weak_ptr<StickerShopViewController> weak = sharedFrom(this);
    // The callback captures the packet, so it downloads the item shown even if the shelves reload
    // meanwhile.
    popup->setCallback([weak, materia](StickerPacketDownloadPopupView&) {
        if (auto self = weak.lock()) self->startDownload(materia);
    });
    PXPopupView::showPopupView(popup, StickerPacketDownloadPopupView::kMaskType);
    // The presenter joins this screen's view, so it goes away with the screen.
    view()->addSubview(PXPopupView::sharedView());
    m_popup = popup;
}

void StickerShopViewController::startDownload(const MateriaContainer& materia) {
    m_materiaManager->downloadMateriaForMateria(materia);
    // Only a cell currently on screen shows progress here; others pick it up in fillCell.
    if (auto cell = cellForMateriaId(materia.materiaId())) cell->setDownloadProgress();
}

std::optional<NSIndexPath> StickerShopViewController::indexPathForMateriaId(
    const std::string& materiaId) const {
    // An empty id matches nothing. Otherwise every item is scanned, and the first match in
    // shelf-then-row order is returned.
    if (materiaId.empty()) return std::nullopt;
    for (int section = 0; section < 2; ++section)
        for (size_t row = 0; row < m_stickerPacketArray[section].size(); ++row)
            if (MateriaContainer(m_stickerPacketArray[section][row]).materiaId() == materiaId)
                return NSIndexPath::indexPathForItem(static_cast<int>(row), section);
    return std::nullopt;
}

std::shared_ptr<ShopStickerPacketCell> StickerShopViewController::cellForMateriaId(
    const std::string& materiaId) const {
    auto path = indexPathForMateriaId(materiaId);
    if (!path || !m_collectionView) return nullptr;
    return std::dynamic_pointer_cast<ShopStickerPacketCell>(m_collectionView->cellForItemAtIndexPath(*path));
}

void StickerShopViewController::reloadVisibleItemForId(const std::string& materiaId) {
    // Only the first visible item showing that id is reloaded.
    if (!m_collectionView || materiaId.empty()) return;
    for (const auto& visible : m_collectionView->indexPathsForVisibleItems()) {
        const auto& shelf = m_stickerPacketArray[visible.section];
        if (visible.row >= static_cast<int>(shelf.size())) continue;
        if (MateriaContainer(shelf[visible.row]).materiaId() != materiaId) continue;
        auto collection = m_collectionView;
        collection->performBatchUpdates(
            [collection, visible] { collection->reloadItemsAtIndexPaths({visible}); }, {});
        return;
    }
}

void StickerShopViewController::materiaDownloadComplete(const NSNotification& notification) {
    const Value& result = notification.userInfo[PXMateriaManagerCompleteUserInfoKey];
    const std::string id = result["id"].toText().value_or(std::string());
    // Success needs a true "success" and no "error"; a missing id matches no cell.
    const bool success = result["success"].toBool() && result["error"].isNull();
    if (success) {
        // Reloaded first; then the cell found for that id gets the downloaded badge and hidden
        // progress.
        reloadVisibleItemForId(id);
        if (auto cell = cellForMateriaId(id)) {
            cell->badgeImageView()->setImage(PlaceholderImages::imageNamed(kDownloadedBadge));
            cell->progressView()->setHidden(true);
            cell->progressView()->setProgress(0);
        }
        return;
    }
    if (auto cell = cellForMateriaId(id)) {
        cell->progressView()->setHidden(true);
        cell->progressView()->setProgress(0);
    }
    // Only a download the user started from the popup reports its failure, and only once.
    if (!m_materiaManager->needShowFaildTips()) return;
    // A packet-file error code picks the packet message; any other failure picks the network
    // message.
    const bool packetFault = result["error"]["code"].toInteger() == PXMateriaManager::kPacketFileErrorCode;
    ProgressHUD::showErrorWithStatus(
        packetFault ? kPacketFailureStatus : kNetworkFailureStatus, kFailureHudSeconds);
    // Cleared, so later failures stay quiet until the manager sets it again.
    m_materiaManager->setNeedShowFaildTips(false);
}

void StickerShopViewController::materiaDownloadCancel(const NSNotification& notification) {
    const Value& materia = notification.userInfo[PXMateriaManagerCancelUserInfoKey]["materia"];
    auto path = indexPathForMateriaId(MateriaContainer(materia).materiaId());
    // A packet no longer on the shelves, or a section the grid does not have, reloads nothing.
    if (!path || !m_collectionView || path->section >= m_collectionView->numberOfSections()) return;
    m_collectionView->reloadItemsAtIndexPaths({*path});
}

void StickerShopViewController::stickerPacketDidDelete(const NSNotification& notification) {
    // A missing or non-text id becomes empty, which reloads nothing.
    reloadVisibleItemForId(notification.userInfo["id"].toText().value_or(std::string()));
}
