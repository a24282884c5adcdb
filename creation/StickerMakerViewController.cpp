/*
 * Drives the sticker maker screen: a coral bar with back and home buttons, a horizontal strip of
 * packets under it, and a paged grid of the selected packet's stickers with page dots and a paging
 * hint that is shown until the grid is first dragged. The same controller is data source and
 * delegate for both collection views, and each callback tells them apart by comparing the view's
 * address with the grid's. The packet list belongs to the manager, which is held weakly;
 * m_selectedStickerPackageIndex and m_lastStickerCollectionViewOffset, one remembered horizontal
 * offset per packet, are shifted to match when a download inserts a packet at the front or a
 * deletion removes one. Notification observers added in initWithStickerMakerManager and removed in
 * the destructor bring downloads, deletions and share unlocks back in; unlock and share popups go
 * through PXPopupView.
 */
#include "creation/StickerMakerViewController.h"

#include "Utilities/ClickCount.h"
#include "Utilities/SettingManager.h"
#include "content/LocalStickerPacketManager.h"
#include "content/PXMateriaManager.h"
#include "content/StickerPacket.h"
#include "content/StickerShopManager.h"
#include "creation/PacketIconCache.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/StickerMakerGridViewCell.h"
#include "creation/StickerMakerManager.h"
#include "creation/StickerMakerPackageCollectionViewCell.h"
#include "creation/StickerScreenActions.h"
#include "creation/StickerScreenColors.h"
#include "creation/ZOLCollectionViewGridLayout.h"
#include "kit/foundation/Log.h"
#include "kit/helpers/PageControl.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/helpers/ViewAnimations.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UICollectionViewFlowLayout.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "sharing/WeChatAttachBarUnlockPopupView.h"
#include "ui/PXPopupView.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char* kDomain = "maker";
constexpr double kBarHeight = 44;
constexpr double kStripHeight = 90;
// Rows this far apart; the grid's height follows from it and the insets.
constexpr double kGridRowGap = 26;
constexpr CGSize kGridItemSize {135, 135};
constexpr CGSize kGridSpacing {26, 0};
constexpr UIEdgeInsets kTallGridInsets {95, 12, 61, 12};
constexpr UIEdgeInsets kGridInsets {75, 12, 38, 12};
constexpr CGSize kArrowSize {16, 8};
constexpr CGRect kShopFrame {{8, 8}, {56, 64}};
constexpr CGSize kPageTipSize {150, 28};
constexpr double kPageTipFootMargin = 4;
constexpr double kPageControlHeight = 20;
constexpr double kPageDotDiameter = 6;
constexpr double kPageDotSpacing = 9;

// An empty file name gives an empty path, which the strip cell's showIcon treats as no picture;
// any other name is joined to the packet's directory.
std::string packetFile(const StickerPacket& packet, const std::string& file) {
    if (file.empty()) return {};
    return (std::filesystem::path(packet.sticketPacketPath()) / file).string();
}

} // namespace

// The offset list starts with one zero per packet present now; without a manager it stays empty,
// and the per-packet offset lookups then fall back to 0 and skip storing.
StickerMakerViewController::StickerMakerViewController(std::shared_ptr<StickerMakerManager> manager)
    : UIViewController(kNibName)
    , m_hasShowStickerViewCanPage(SettingManager::sharedManager()->hasShowStickerViewCanPage())
    , m_stickerMakerManager(manager)
    , m_packetIcons(std::make_shared<PacketIconCache>()) {
    if (manager) m_lastStickerCollectionViewOffset.assign(manager->stickerPacketArray().size(), 0);
}

// Each token removed here was stored by initWithStickerMakerManager; a screen built without that
// factory has none.
StickerMakerViewController::~StickerMakerViewController() {
    if (m_downloadObserver) NSNotificationCenter::defaultCenter().removeObserver(m_downloadObserver);
    if (m_deleteObserver) NSNotificationCenter::defaultCenter().removeObserver(m_deleteObserver);
    if (m_unlockObserver) NSNotificationCenter::defaultCenter().removeObserver(m_unlockObserver);
}

// The factory to use: the observers capture only a weak pointer, so a notification that arrives
// after the screen is gone does nothing, and the tokens are kept for the destructor.
std::shared_ptr<StickerMakerViewController> StickerMakerViewController::initWithStickerMakerManager(
    std::shared_ptr<StickerMakerManager> manager) {
    auto screen = std::make_shared<StickerMakerViewController>(std::move(manager));
    std::weak_ptr<StickerMakerViewController> weak = screen;
    auto& center = NSNotificationCenter::defaultCenter();
    screen->m_downloadObserver = center.addObserver(screen.get(),
        PXMateriaManagerDidDownloadFinishedNotification, nullptr, [weak](const NSNotification& notification) {
            if (auto screen = weak.lock()) screen->materiaDownloadComplete(notification.userInfo);
        });
    screen->m_deleteObserver = center.addObserver(screen.get(), StickerPacketDidDeleteNotification, nullptr,
        [weak](const NSNotification& notification) {
            if (auto screen = weak.lock()) screen->stickerPacketDidDelete(notification.userInfo);
        });
    // Whichever popup's share unlocked a sticker, its badge goes at once.
    screen->m_unlockObserver
        = center.addObserver(screen.get(), ShareUnlockPopupView::kStickerUnlockedNotification, nullptr,
            [weak](const NSNotification& notification) {
                if (auto screen = weak.lock())
                    screen->shareUnlockSuccess(notification.userInfo["unlockId"].asString());
            });
    return screen;
}

// A function-local static shared by every screen; it stays empty until setShopScreenFactory is
// called, and actionShop then does nothing.
StickerMakerViewController::ShopScreenFactory& StickerMakerViewController::shopScreenFactory() {
    static ShopScreenFactory factory;
    return factory;
}

void StickerMakerViewController::setShopScreenFactory(ShopScreenFactory factory) {
    shopScreenFactory() = std::move(factory);
}

// Works only while the controller is owned by a shared_ptr, as the factory above ensures.
std::shared_ptr<StickerMakerViewController> StickerMakerViewController::self() {
    return std::static_pointer_cast<StickerMakerViewController>(shared_from_this());
}

// Points into the manager's own vector, so erasing through it changes the manager's list; it is
// null once the manager is gone.
std::vector<std::shared_ptr<StickerPacket>>* StickerMakerViewController::packets() const {
    auto manager = m_stickerMakerManager.lock();
    return manager ? &manager->stickerPacketArray() : nullptr;
}

// Out-of-range indices and a missing manager both give null, so callers only need a null check.
std::shared_ptr<StickerPacket> StickerMakerViewController::packetAt(unsigned index) const {
    auto* list = packets();
    if (!list || index >= list->size()) return nullptr;
    return (*list)[index];
}

bool StickerMakerViewController::isAttachBarPacketLocked(const StickerPacket& packet) const {
    return packet.hasAttachBarLock()
        && !SettingManager::sharedManager()->unlockWeChatAttachmentBarStickerPachet();
}

// Matches layoutStrip, whose left inset and gap place cell i's centre at kStripFirstCenter +
// kStripCellPitch × i, so the arrow can be moved without asking the layout.
double StickerMakerViewController::arrowCenterX(unsigned index) {
    return kStripFirstCenter + kStripCellPitch * index;
}

// MARK: View set-up

void StickerMakerViewController::layoutViews() {
    // The grid is added before the strip so the strip covers the grid's top inset band; the bar is
    // added last and sits on top.
    auto root = view();
    CGRect bounds = root->bounds();
    root->setBackgroundColor(StickerScreenColors::color(StickerScreenColors::kCloud));
    layoutGrid(bounds);
    layoutStrip(bounds);

    auto bar = std::make_shared<UIView>(CGRectMake(0, 0, bounds.size.width, kBarHeight));
    bar->setBackgroundColor(StickerScreenColors::color(StickerScreenColors::kCoral));
    root->addSubview(bar);
    // The buttons belong to the view tree, so their actions capture a weak pointer rather than the
    // controller.
    std::weak_ptr<StickerMakerViewController> weak = self();
    m_backButton = StickerScreenActions::barButton("btn_stickerMaker_back.png");
    m_backButton->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto screen = weak.lock()) screen->actionBack();
        },
        UIControlEventTouchUpInside);
    bar->addSubview(m_backButton);
    m_homeButton = StickerScreenActions::barButton("btn_stickerMaker_home.png");
    m_homeButton->setFrame(CGRectMake(bounds.size.width - kBarHeight, 0, kBarHeight, kBarHeight));
    m_homeButton->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto screen = weak.lock()) screen->actionBackToHome();
        },
        UIControlEventTouchUpInside);
    bar->addSubview(m_homeButton);
}

void StickerMakerViewController::layoutGrid(CGRect bounds) {
    // Worked for the short screen (top 75, bottom 38): top = 44 + 90 − 75 = 59 and height = 75 + 2
    // × 135 + 26 + 38 = 409; on the tall screen, top = 39 and height = 95 + 270 + 26 + 61 = 452.
    bool tall = UIScreen::mainScreen().isTall();
    UIEdgeInsets insets = tall ? kTallGridInsets : kGridInsets;
    m_gridLayout = std::make_shared<ZOLCollectionViewGridLayout>();
    m_gridLayout->setReferenceItemSize(kGridItemSize);
    m_gridLayout->setMinimumInterItemSpacing(kGridSpacing);
    m_gridLayout->setContentInsets(insets);
    // The strip covers the grid's top band; the page control sits in its bottom band.
    double top = kBarHeight + kStripHeight - insets.top;
    double height = insets.top + kGridItemSize.height * 2 + kGridRowGap + insets.bottom;
    // The grid is clipped when the view is shorter than its full height below top.
    CGRect frame = CGRectMake(0, top, bounds.size.width, std::min(height, bounds.size.height - top));
    m_stickerCollectionView = std::make_shared<UICollectionView>(frame, m_gridLayout);
    m_stickerCollectionView->setPagingEnabled(true);
    m_stickerCollectionView->setShowsHorizontalScrollIndicator(false);
    m_stickerCollectionView->setAlwaysBounceHorizontal(true);
    m_stickerCollectionView->registerCellFactory(
        StickerMakerGridViewCell::kReuseIdentifier, [] { return StickerMakerGridViewCell::create(); });
    m_stickerCollectionView->setDataSource(std::weak_ptr<UICollectionViewDataSource>(self()));
    m_stickerCollectionView->setDelegate(self());
    view()->addSubview(m_stickerCollectionView);

    // The dots sit in the grid's bottom band and the paging hint under them. The short screen
    // has no room below the dots: there the hint keeps to the screen's foot and the dots move up
    // between it and the stickers, so the hint covers none of them.
    const double bottom = frame.origin.y + frame.size.height;
    const double rowsBottom = bottom - insets.bottom;
    double dotsCentre = bottom - insets.bottom / 2;
    double tipY = dotsCentre + kPageControlHeight / 2 + 8;
    if (tipY + kPageTipSize.height > bounds.size.height) {
        tipY = bounds.size.height - kPageTipSize.height - kPageTipFootMargin;
        dotsCentre = (rowsBottom + tipY) / 2;
    }
    m_pageControl = std::make_shared<PageControl>(
        CGRectMake(0, dotsCentre - kPageControlHeight / 2, bounds.size.width, kPageControlHeight));
    m_pageControl->setIndicatorDiameter(kPageDotDiameter);
    m_pageControl->setIndicatorMargin(kPageDotSpacing);
    m_pageControl->setAlignment(PageControl::Alignment::Center);
    m_pageControl->setPageIndicatorTintColor(StickerScreenColors::color(StickerScreenColors::kPageDot));
    m_pageControl->setCurrentPageIndicatorTintColor(
        StickerScreenColors::color(StickerScreenColors::kCurrentPageDot));
    // The dots only mirror the grid's scrolling; taps on them do nothing.
    m_pageControl->setUserInteractionEnabled(false);
    view()->addSubview(m_pageControl);

    m_pageTipImageView = UIImageView::create(CGRectMake(
        (bounds.size.width - kPageTipSize.width) / 2, tipY, kPageTipSize.width, kPageTipSize.height));
    m_pageTipImageView->setImage(UIImage::imageNamed("img_stickerMaker_pageTip.png"));
    // Hidden until updateNumberOfPages finds the hint not yet dismissed.
    m_pageTipImageView->setHidden(true);
    view()->addSubview(m_pageTipImageView);
}

// With horizontal scrolling the line spacing is the gap between columns, so pitch − 56 puts
// consecutive cell centres exactly one pitch apart; the bottom inset of 90 − 80 = 10 leaves a
// single row of cells at the strip's top.
void StickerMakerViewController::layoutStrip(CGRect bounds) {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirection::Horizontal);
    layout->setItemSize(StickerMakerPackageCollectionViewCell::kCellSize);
    layout->setMinimumLineSpacing(kStripCellPitch - StickerMakerPackageCollectionViewCell::kCellSize.width);
    layout->setMinimumInteritemSpacing(0);
    double left = kStripFirstCenter - StickerMakerPackageCollectionViewCell::kCellSize.width / 2;
    layout->setSectionInset(
        {0, left, kStripHeight - StickerMakerPackageCollectionViewCell::kCellSize.height, 16});
    m_stickerPackageCollectionView = std::make_shared<UICollectionView>(
        CGRectMake(0, kBarHeight, bounds.size.width, kStripHeight), layout);
    m_stickerPackageCollectionView->setBackgroundColor(
        StickerScreenColors::color(StickerScreenColors::kWhite));
    m_stickerPackageCollectionView->setShowsHorizontalScrollIndicator(false);
    m_stickerPackageCollectionView->setAlwaysBounceHorizontal(true);
    m_stickerPackageCollectionView->setAllowsSelection(true);
    m_stickerPackageCollectionView->setAllowsMultipleSelection(false);
    m_stickerPackageCollectionView->registerCellFactory(
        StickerMakerPackageCollectionViewCell::kReuseIdentifier,
        [] { return StickerMakerPackageCollectionViewCell::create(); });
    m_stickerPackageCollectionView->setDataSource(std::weak_ptr<UICollectionViewDataSource>(self()));
    m_stickerPackageCollectionView->setDelegate(self());
    view()->addSubview(m_stickerPackageCollectionView);

    // Its y of 90 − 8 = 82 is in the strip's own coordinates, since viewDidLoad adds the arrow to
    // the strip, where it sits on the strip's bottom edge.
    m_arrowImage = UIImageView::create(
        CGRectMake(0, kStripHeight - kArrowSize.height, kArrowSize.width, kArrowSize.height));
    m_arrowImage->setImage(UIImage::imageNamed("img_stickerMaker_arrow.png"));
    // The shop entry is built here but added to the strip only in viewDidLoad.
    layoutShopEntry();
}

// Three layers in one frame: the default picture, the recommended moving thumbnail (hidden until
// downloaded), and a clear button on top that takes every tap.
void StickerMakerViewController::layoutShopEntry() {
    m_stickerShopView = std::make_shared<UIView>(kShopFrame);
    CGRect inside = CGRectMake(0, 0, kShopFrame.size.width, kShopFrame.size.height);
    auto defaultLook = UIImageView::create(inside);
    defaultLook->setImage(UIImage::imageNamed("img_stickerMaker_shop.png"));
    m_shopDefaultView = defaultLook;
    m_stickerShopView->addSubview(m_shopDefaultView);
    m_recommendedImageView = UIImageView::create(inside);
    m_recommendedImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    m_recommendedImageView->setHidden(true);
    m_stickerShopView->addSubview(m_recommendedImageView);
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(inside);
    std::weak_ptr<StickerMakerViewController> weak = self();
    button->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto screen = weak.lock()) screen->actionShop();
        },
        UIControlEventTouchUpInside);
    m_stickerShopView->addSubview(button);
}

void StickerMakerViewController::viewDidLoad() {
    layoutViews();
    if (m_appLoadType == kWalletAppLoadType) m_homeButton->setHidden(true);
    updateNumberOfPages(m_selectedStickerPackageIndex);
    // Lays out the strip first so placeArrow can read the selected cell's attributes.
    m_stickerPackageCollectionView->layoutIfNeeded();
    m_stickerPackageCollectionView->addSubview(m_arrowImage);
    placeArrow(m_selectedStickerPackageIndex);
    // The shop entry scrolls with the packets.
    m_stickerPackageCollectionView->addSubview(m_stickerShopView);
    updateNumberOfPages(m_selectedStickerPackageIndex);
}

// Centres the arrow under the cell using the layout's attributes; when the item has no attributes
// the arrow stays where it is.
void StickerMakerViewController::placeArrow(unsigned index) {
    auto attributes
        = m_stickerPackageCollectionView->layoutAttributesForItemAtIndexPath({0, static_cast<int>(index)});
    if (!attributes) return;
    CGRect cell = attributes->frame;
    CGRect arrow = m_arrowImage->frame();
    arrow.origin.x = cell.origin.x + cell.size.width / 2 - arrow.size.width / 2;
    m_arrowImage->setFrame(arrow);
}

// Uses the arithmetic centre, which is usable inside batch updates while the layout is changing.
void StickerMakerViewController::moveArrowAnimated(unsigned index) {
    auto arrow = m_arrowImage;
    double x = arrowCenterX(index);
    UIView::animateWithDuration(
        kArrowAnimationDuration, [arrow, x] { arrow->setCenter(CGPointMake(x, arrow->center().y)); });
}

void StickerMakerViewController::viewWillAppear(bool) {
    // The shop entry is refreshed on every appearance; the first appearance also selects packet 0
    // and runs didSelectPacket itself, so the grid, arrow and cell look follow.
    updateRecommended();
    if (!m_isFirstToAppear) return;
    m_isFirstToAppear = false;
    // An empty strip leaves nothing selected.
    if (m_stickerPackageCollectionView->numberOfItemsInSection(0) == 0) return;
    m_stickerPackageCollectionView->selectItemAtIndexPath(
        {0, 0}, false, UICollectionViewScrollPositionCenteredHorizontally);
    didSelectPacket(0);
    placeArrow(m_selectedStickerPackageIndex);
}

void StickerMakerViewController::viewDidAppear(bool) {
    shareStickerPopupNeedShowWindow();
}

void StickerMakerViewController::didReceiveMemoryWarning() {
    logInfo(kDomain, "didReceiveMemoryWarning");
    UIViewController::didReceiveMemoryWarning();
    if (auto manager = m_stickerMakerManager.lock()) manager->clearMemory();
}

// Views are dropped here; the page and selection helpers check for null views before using them.
void StickerMakerViewController::viewDidUnload() {
    m_stickerPackageCollectionView.reset();
    m_stickerCollectionView.reset();
    m_pageControl.reset();
    m_arrowImage.reset();
    m_pageTipImageView.reset();
    m_stickerShopView.reset();
    m_recommendedImageView.reset();
    m_shopDefaultView.reset();
    if (auto manager = m_stickerMakerManager.lock()) manager->clearMemory();
}

// MARK: Packets and pages

void StickerMakerViewController::setSelectedStickerPackageIndex(unsigned index) {
    // The index is stored even without views, so it survives until the next load.
    m_selectedStickerPackageIndex = index;
    if (!m_stickerCollectionView) return;
    m_stickerCollectionView->reloadData();
    m_stickerCollectionView->layoutIfNeeded();
    // The stored offset is always page × width, so packet 3 left on page 2 of a 320-wide grid
    // returns to x = 640; a packet without an entry opens at 0.
    double offset
        = index < m_lastStickerCollectionViewOffset.size() ? m_lastStickerCollectionViewOffset[index] : 0;
    m_stickerCollectionView->setContentOffset(
        CGPointMake(offset, m_stickerCollectionView->contentOffset().y));
    updateNumberOfPages(index);
    updateCurrentPage();
}

void StickerMakerViewController::updateNumberOfPages(unsigned index) {
    auto packet = packetAt(index);
    int stickers = packet ? static_cast<int>(packet->stickerArray().size()) : 0;
    // A missing packet counts as zero stickers.
    const int pages = ZOLCollectionViewGridLayout::numberOfPages(stickers, kStickersPerPage);
    if (m_pageControl) m_pageControl->setNumberOfPages(pages);
    // The paging hint shows under every packet until the grid is first dragged.
    if (m_pageTipImageView && !m_hasShowStickerViewCanPage) m_pageTipImageView->setHidden(false);
}

void StickerMakerViewController::updateCurrentPage() {
    if (!m_stickerCollectionView || !m_pageControl) return;
    // The stored offset snaps to the page start, so a half-way drag is remembered as its whole
    // page; called on every grid scroll.
    double width = m_stickerCollectionView->bounds().size.width;
    int page = ZOLCollectionViewGridLayout::pageForOffset(
        m_stickerCollectionView->contentOffset().x, width, m_pageControl->numberOfPages());
    m_pageControl->setCurrentPage(page);
    if (m_selectedStickerPackageIndex < m_lastStickerCollectionViewOffset.size())
        m_lastStickerCollectionViewOffset[m_selectedStickerPackageIndex] = page * width;
}

void StickerMakerViewController::scrollToItemVisibleAtIndex(unsigned index, bool animated) {
    auto attributes
        = m_stickerPackageCollectionView->layoutAttributesForItemAtIndexPath({0, static_cast<int>(index)});
    if (!attributes) return;
    CGRect cell = attributes->frame;
    // A rect three cells wide centred on the cell keeps one neighbour on each side visible: a cell
    // at x 100 and 56 wide gives x 44 to 212.
    m_stickerPackageCollectionView->scrollRectToVisible(
        CGRectMake(cell.origin.x - cell.size.width, cell.origin.y, cell.size.width * 3, cell.size.height),
        animated);
}

// MARK: Collection views

int StickerMakerViewController::collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int) {
    auto* list = packets();
    if (!list) return 0;
    if (&collectionView == m_stickerCollectionView.get()) {
        auto packet = packetAt(m_selectedStickerPackageIndex);
        return packet ? static_cast<int>(packet->stickerArray().size()) : 0;
    }
    // The strip counts packets; the grid case above counts the selected packet's stickers.
    int count = static_cast<int>(list->size());
    // A wallet-app entry does not show the attachment-bar packet (the list's last) while locked.
    if (m_appLoadType == kWalletAppLoadType
        && !SettingManager::sharedManager()->unlockWeChatAttachmentBarStickerPachet())
        count = std::max(count - 1, 0);
    return count;
}

std::shared_ptr<UICollectionViewCell> StickerMakerViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    if (&collectionView == m_stickerCollectionView.get()) {
        auto cell = std::static_pointer_cast<StickerMakerGridViewCell>(
            collectionView.dequeueReusableCellWithReuseIdentifier(
                StickerMakerGridViewCell::kReuseIdentifier, indexPath));
        auto packet = packetAt(m_selectedStickerPackageIndex);
        // A dequeued cell whose sticker index is out of range is returned unfilled.
        if (!cell || !packet || static_cast<size_t>(indexPath.item()) >= packet->stickerArray().size())
            return cell;
        auto sticker = packet->stickerArray()[static_cast<size_t>(indexPath.item())];
        cell->setStickerMakerManager(m_stickerMakerManager);
        cell->setSticker(sticker);
        // The share-lock badge never shows in the wallet app, where taps open the album preview
        // instead; 0 is passed when there is no badge.
        bool badge = sticker->hasShareLock() && m_appLoadType != kWalletAppLoadType;
        cell->setShareLock(badge ? static_cast<int>(sticker->shareType()) : 0);
        return cell;
    }
    auto cell = std::static_pointer_cast<StickerMakerPackageCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(
            StickerMakerPackageCollectionViewCell::kReuseIdentifier, indexPath));
    auto packet = packetAt(static_cast<unsigned>(indexPath.item()));
    if (!cell || !packet) return cell;
    // All strip cells share this screen's cache, so each icon file is decoded once however many
    // cells show it.
    cell->setIconCache(m_packetIcons);
    cell->setImageA(packetFile(*packet, packet->imageA()));
    cell->setImageB(packetFile(*packet, packet->imageB()));
    bool selected = static_cast<unsigned>(indexPath.item()) == m_selectedStickerPackageIndex;
    // Reused cells take their look without animation, so a recycled cell never animates in.
    cell->setSelectedAnimated(selected, false);
    cell->titleLabel()->setText(packet->name());
    // A locked attachment-bar packet shows its lock picture and lock name unless it is the
    // selected one; showIcon keeps that picture until the cell's next change of look.
    if (!selected && isAttachBarPacketLocked(*packet)) {
        cell->showIcon(packetFile(*packet, packet->imageLock()));
        cell->titleLabel()->setText(packet->nameLock());
    }
    return cell;
}

bool StickerMakerViewController::collectionViewShouldSelectItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    // Any grid cell may be selected; in the strip, reselecting the current packet and selecting a
    // missing one are refused.
    if (&collectionView == m_stickerCollectionView.get()) return true;
    unsigned index = static_cast<unsigned>(indexPath.item());
    if (index == m_selectedStickerPackageIndex) return false;
    auto packet = packetAt(index);
    if (!packet || !packet->hasAttachBarLock()) return packet != nullptr;
    // A locked attachment-bar packet can be chosen only once the app is in the attachment bar;
    // otherwise the unlock popup opens and the selection is refused.
    if (SettingManager::sharedManager()->hasAddToWeChatAttachmentBar()) return true;
    showPopupRequest({PopupKind::AttachBarUnlock, nullptr});
    return false;
}

void StickerMakerViewController::collectionViewDidSelectItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    if (&collectionView == m_stickerCollectionView.get())
        didSelectSticker(static_cast<unsigned>(indexPath.item()));
    else
        didSelectPacket(static_cast<unsigned>(indexPath.item()));
}

// Selects first so the grid reloads with the new packet before any animation starts.
void StickerMakerViewController::didSelectPacket(unsigned index) {
    setSelectedStickerPackageIndex(index);
    auto cell = std::dynamic_pointer_cast<StickerMakerPackageCollectionViewCell>(
        m_stickerPackageCollectionView->cellForItemAtIndexPath({0, static_cast<int>(index)}));
    auto packet = packetAt(index);
    auto settings = SettingManager::sharedManager();
    // Runs once: a packet added to the attachment bar but not yet unlocked plays the unlock
    // animation, gets its real name back, and the unlock flag is saved, so later selections take
    // the plain selected animation.
    if (packet && packet->hasAttachBarLock() && settings->hasAddToWeChatAttachmentBar()
        && !settings->unlockWeChatAttachmentBarStickerPachet()) {
        if (cell) {
            cell->unlockAnimation();
            cell->titleLabel()->setText(packet->name());
        }
        ProgressHUD::showImage(nullptr, kUnlockStatus);
        settings->setUnlockWeChatAttachmentBarStickerPachet(true);
        UsageAnalytics::event(kUnlockEvent);
    } else if (cell) {
        cell->setSelectedAnimated(true, true);
    }
    auto arrow = m_arrowImage;
    double x = arrowCenterX(index);
    std::weak_ptr<StickerMakerViewController> weak = self();
    // The arrow slides first, and only then does the strip scroll the cell and its neighbours into
    // view.
    UIView::animateWithDuration(
        kArrowAnimationDuration, [arrow, x] { arrow->setCenter(CGPointMake(x, arrow->center().y)); },
        [weak, index](bool) {
            if (auto screen = weak.lock()) screen->scrollToItemVisibleAtIndex(index, true);
        });
}

void StickerMakerViewController::collectionViewDidDeselectItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    if (&collectionView != m_stickerPackageCollectionView.get()) return;
    // Only strip cells animate back; a cell that is off screen gives null and is left for reuse to
    // restyle.
    if (auto cell = std::dynamic_pointer_cast<StickerMakerPackageCollectionViewCell>(
            collectionView.cellForItemAtIndexPath(indexPath)))
        cell->setSelectedAnimated(false, true);
}

void StickerMakerViewController::didSelectSticker(unsigned index) {
    auto packet = packetAt(m_selectedStickerPackageIndex);
    if (!packet || index >= packet->stickerArray().size()) return;
    auto sticker = packet->stickerArray()[index];
    // The wallet app always opens the album preview; elsewhere a share-locked sticker opens the
    // unlock popup, a finished one the maker preview, and any other sticker does nothing.
    if (m_appLoadType == kWalletAppLoadType) {
        openShareStickerPopup(sticker, PopupKind::StickerAlbumPreview);
    } else if (sticker->hasShareLock()) {
        showPopupRequest({PopupKind::ShareUnlock, sticker});
    } else if (sticker->isStickerMakeFinish()) {
        openShareStickerPopup(sticker, PopupKind::StickerMakerPreview);
    }
}

void StickerMakerViewController::scrollViewDidScroll(UIScrollView& scrollView) {
    if (&scrollView == m_stickerCollectionView.get()) updateCurrentPage();
}

void StickerMakerViewController::scrollViewWillBeginDragging(UIScrollView& scrollView) {
    // Only the first drag of the grid counts: the hint fades and the saved flag keeps it from
    // returning on later visits.
    if (&scrollView != m_stickerCollectionView.get() || m_hasShowStickerViewCanPage) return;
    m_hasShowStickerViewCanPage = true;
    ViewAnimations::fadeOut(*m_pageTipImageView, kHintFadeDuration);
    SettingManager::sharedManager()->setHasShowStickerViewCanPage(true);
}

// MARK: Popups

void StickerMakerViewController::showPopupRequest(PopupRequest request) {
    // The request is stored before the popup is built; a share unlock without a sticker, or any
    // other kind, shows nothing.
    m_lastPopupRequest = std::move(request);
    std::shared_ptr<UIView> popup;
    unsigned maskType = 0;
    if (m_lastPopupRequest.kind == PopupKind::ShareUnlock && m_lastPopupRequest.sticker) {
        auto unlock = ShareUnlockPopupView::create();
        unlock->setUnlockId(m_lastPopupRequest.sticker->shareUnlockId());
        unlock->setDelegate(self());
        unlock->setViewController(self());
        maskType = ShareUnlockPopupView::kPopupMaskType;
        popup = std::move(unlock);
    } else if (m_lastPopupRequest.kind == PopupKind::AttachBarUnlock) {
        auto attachBar = WeChatAttachBarUnlockPopupView::create();
        attachBar->setDelegate(self());
        maskType = WeChatAttachBarUnlockPopupView::kPopupMaskType;
        popup = std::move(attachBar);
    }
    if (!popup) return;
    PXPopupView::showPopupView(std::move(popup), maskType);
    // The shared popup view is added over this screen's view after being shown.
    view()->addSubview(PXPopupView::sharedView());
}

void StickerMakerViewController::openShareStickerPopup(
    const std::shared_ptr<Sticker>& sticker, PopupKind mode) {
    m_lastPopupRequest = {mode, sticker};
    auto popup = ShareStickerPopupView::loadFromNib();
    popup->setStickerMakerManager(m_stickerMakerManager);
    // The popup receives only a weak pointer to this screen.
    popup->setPushViewController(std::weak_ptr<UIViewController>(sharedFrom(this)));
    // The wallet app's creation flow keeps the popup's album layout for its one sticker.
    if (mode == PopupKind::StickerAlbumPreview)
        popup->setAlbumPreviewModeWithSticker(sticker);
    else
        popup->setStickerMakerPreviewMode(sticker);
    PXPopupView::showPopupView(popup, kSharePopupMaskType);
    // Kept weakly so viewDidAppear can ask the popup, if it still exists, to show its window.
    m_shareStickerPopupView = popup;
}

void StickerMakerViewController::shareStickerPopupNeedShowWindow() {
    if (auto popup = m_shareStickerPopupView.lock()) popup->needShowWindow();
}

void StickerMakerViewController::shareUnlockSuccess(const std::string&) {
    // A reload redraws each cell's badge from the sticker's current lock state; the unlock id
    // itself is not used.
    if (m_stickerCollectionView) m_stickerCollectionView->reloadData();
}

void StickerMakerViewController::shareUnlockSuccess(ShareUnlockPopupView&, const std::string& unlockId) {
    shareUnlockSuccess(unlockId);
}

// MARK: Downloads and deletions

void StickerMakerViewController::materiaDownloadComplete(const Value& userInfo) {
    // Only a successful download whose manifest loads changes anything.
    const Value& record = userInfo[PXMateriaManagerCompleteUserInfoKey];
    if (!record["success"].toBool()) return;
    auto manager = m_stickerMakerManager.lock();
    auto id = record["id"].toText();
    // A packet whose manifest cannot be read joins nothing: the strip and offsets stay as they are.
    if (!manager || !id || !manager->loadDownloadedStickerPacketPlistByPackerId(*id)) return;
    // The code treats the new packet as index 0: a zero offset is added at the front and the
    // selection moves up by one to stay on the same packet, e.g. from 2 to 3.
    m_lastStickerCollectionViewOffset.insert(m_lastStickerCollectionViewOffset.begin(), 0);
    ++m_selectedStickerPackageIndex;
    // Without a strip, making starts at once; otherwise it waits for the insert animation to
    // finish.
    if (!m_stickerPackageCollectionView) {
        manager->startMakeSticker();
        return;
    }
    auto screen = self();
    std::weak_ptr<StickerMakerManager> weakManager = manager;
    m_stickerPackageCollectionView->performBatchUpdates(
        [screen] {
            screen->m_stickerPackageCollectionView->insertItemsAtIndexPaths({{0, 0}});
            screen->moveArrowAnimated(screen->m_selectedStickerPackageIndex);
        },
        [weakManager](bool) {
            if (auto manager = weakManager.lock()) manager->startMakeSticker();
        });
}

void StickerMakerViewController::stickerPacketDidDelete(const Value& userInfo) {
    auto* list = packets();
    auto id = userInfo["id"].toText();
    if (!list || !id) return;
    auto found
        = std::find_if(list->begin(), list->end(), [&](const auto& packet) { return packet->Id() == *id; });
    if (found == list->end()) return;
    unsigned index = static_cast<unsigned>(found - list->begin());
    // Counted before the erase, because the wallet app hides the last packet while locked, so the
    // strip may show one fewer item than the list holds.
    int shownBefore = m_stickerPackageCollectionView
        ? collectionViewNumberOfItemsInSection(*m_stickerPackageCollectionView, 0)
        : 0;
    // The packet leaves the list before the selection moves, so the grid never reloads with a
    // neighbour's stickers under the selected packet's remembered page.
    list->erase(found);
    if (index < m_lastStickerCollectionViewOffset.size())
        m_lastStickerCollectionViewOffset.erase(m_lastStickerCollectionViewOffset.begin() + index);
    // Deleting the selected packet falls back to packet 0; deleting an earlier one shifts the
    // selection down, e.g. 3 becomes 2 when packet 1 goes.
    if (index == m_selectedStickerPackageIndex)
        setSelectedStickerPackageIndex(0);
    else if (index < m_selectedStickerPackageIndex)
        setSelectedStickerPackageIndex(m_selectedStickerPackageIndex - 1);
    if (!m_stickerPackageCollectionView) return;
    // A packet the strip never showed, such as the hidden last one in the wallet app, is handled
    // by a reload, since a batch delete must name an item the strip counted.
    if (static_cast<int>(index) >= shownBefore) {
        m_stickerPackageCollectionView->reloadData();
        return;
    }
    auto screen = self();
    m_stickerPackageCollectionView->performBatchUpdates(
        [screen, index] {
            screen->m_stickerPackageCollectionView->deleteItemsAtIndexPaths({{0, static_cast<int>(index)}});
            screen->moveArrowAnimated(screen->m_selectedStickerPackageIndex);
        },
        [screen](bool) {
            unsigned selected = screen->m_selectedStickerPackageIndex;
            if (!screen->packetAt(selected)) return;
            screen->didSelectPacket(selected);
            screen->m_stickerPackageCollectionView->selectItemAtIndexPath(
                {0, static_cast<int>(selected)}, false, UICollectionViewScrollPositionNone);
        });
}

// MARK: Shop entry

void StickerMakerViewController::updateRecommended() {
    // The default look also stops and clears any earlier moving thumbnail.
    auto showDefault = [this] {
        m_shopDefaultView->setHidden(false);
        m_recommendedImageView->setHidden(true);
        m_recommendedImageView->stopAnimating();
        m_recommendedImageView->setAnimationImages({});
        m_recommendedImageView->setImage(nullptr);
    };
    if (!m_shopDefaultView) return;
    m_recommended = StickerShopManager::recommendedStickerPacket();
    if (!m_recommended) return showDefault();
    auto id = (*m_recommended)["id"].toText();
    auto number = (*m_recommended)["recommended"].toText();
    // The default stays when the recommendation lacks an id or number, is already installed, or
    // has already been offered.
    if (!id || !number || LocalStickerPacketManager().checkLocalStickerPacketByPackerId(*id)
        || StickerShopManager::isRecommendedWithId(*number))
        return showDefault();
    showDefault();
    // The moving thumbnail is optional: without one the default look stays.
    const std::string thumbnail = (*m_recommended)["dynamic_thumbnail"].toText().value_or("");
    if (thumbnail.empty()) return;
    std::weak_ptr<StickerMakerViewController> weak = self();
    WebImageDownloader::shared().downloadImageWithURL(
        thumbnail, WebImageLimits::thumbnail(), [weak](Result<std::shared_ptr<const WebImage>> image) {
            // The weak pointer lets a download that finishes after the screen is gone do nothing;
            // the looks swap only once an image arrives.
            auto screen = weak.lock();
            if (!screen || !image || !*image || !screen->m_recommendedImageView) return;
            (*image)->showIn(*screen->m_recommendedImageView);
            screen->m_shopDefaultView->setHidden(true);
            screen->m_recommendedImageView->setHidden(false);
        });
}

void StickerMakerViewController::actionShop() {
    ClickCount::increaseCountForStringIndex(kShopClickId);
    std::optional<Value> offered;
    // A recommendation counts as offered only while its thumbnail is showing; it is marked once so
    // later updates show the default again, and only then is it passed to the shop screen.
    if (m_shopDefaultView && m_shopDefaultView->isHidden() && m_recommended) {
        auto number = (*m_recommended)["recommended"].toText();
        if (number && !StickerShopManager::isRecommendedWithId(*number)) {
            StickerShopManager::setIsRecommended(true, *number);
            offered = m_recommended;
        }
    }
    auto& factory = shopScreenFactory();
    auto navigation = navigationController();
    // Without a factory or a navigation controller the tap is only counted.
    if (!factory || !navigation) return;
    if (auto shop = factory(std::move(offered))) navigation->pushViewController(shop, true);
}

// MARK: Leaving

void StickerMakerViewController::actionBack() {
    ClickCount::increaseCountForStringIndex(kBackClickId);
    StickerScreenActions::popToCameraScreen(*this);
}

void StickerMakerViewController::actionBackToHome() {
    ClickCount::increaseCountForStringIndex(kBackToHomeClickId);
    StickerScreenActions::askBackToHome(self());
}
