/*
 * The campaign sticker screen. viewDidLoad copies the stickers of the manager's first packet and
 * lays out a full-screen background picture. Over it sit a container pinned to the screen's foot
 * holding a paged collection view, a page control, and back and home buttons. The controller is
 * the grid's data source and delegate: scrolling updates the page dot, and tapping a finished
 * sticker opens the share popup. That popup is held weakly and notified again on each
 * viewDidAppear. The controller must be owned by a shared_ptr, because self() and the weak
 * captures rely on shared_from_this.
 */
#include "creation/FestivalStickerMakerViewController.h"

#include "Utilities/UIImage+Tensile.h"
#include "content/StickerPacket.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/StickerMakerGridViewCell.h"
#include "creation/StickerMakerManager.h"
#include "creation/StickerScreenActions.h"
#include "creation/StickerScreenColors.h"
#include "creation/ZOLCollectionViewGridLayout.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIPageControl.h"
#include "ui/PXPopupView.h"

#include <algorithm>

namespace {

constexpr double kPageControlHeight = 20;
// The home button's frame in the root view's coordinates.
constexpr CGRect kBackHomeFrame {{244, 7}, {68, 30}};
constexpr const char* kBackHomeTitle = "首页";

} // namespace

// Loads its interface under kNibName; all subviews are built in code in viewDidLoad.
FestivalStickerMakerViewController::FestivalStickerMakerViewController(
    std::shared_ptr<StickerMakerManager> manager)
    : UIViewController(kNibName)
    , m_stickerMakerManager(std::move(manager)) { }

// The way to create the screen, since it puts it under the shared ownership that self() requires.
std::shared_ptr<FestivalStickerMakerViewController>
FestivalStickerMakerViewController::initWithStickerMakerManager(
    std::shared_ptr<StickerMakerManager> manager) {
    return std::make_shared<FestivalStickerMakerViewController>(std::move(manager));
}

// shared_from_this throws std::bad_weak_ptr if the controller is not owned by a shared_ptr.
std::shared_ptr<FestivalStickerMakerViewController> FestivalStickerMakerViewController::self() {
    return std::static_pointer_cast<FestivalStickerMakerViewController>(shared_from_this());
}

FestivalStickerMakerViewController::GridLook FestivalStickerMakerViewController::gridLookForStickerCount(
    size_t count) {
    // Example: one sticker gets a single 135-point cell with insets 152 top, 92 left, 143 bottom,
    // 93 right. Two stickers get 135-point cells 10 apart. Zero stickers, or three and more, get
    // 100-point cells.
    switch (count) {
    case 1:
        return {{135, 135}, {0, 0}, {152, 92, 143, 93}};
    case 2:
        return {{135, 135}, {10, 10}, {152, 20, 143, 20}};
    default:
        return {{100, 100}, {26, 26}, {107, 47, 97, 47}};
    }
}

void FestivalStickerMakerViewController::viewDidLoad() {
    auto root = view();
    CGRect bounds = root->bounds();
    root->setBackgroundColor(StickerScreenColors::color(StickerScreenColors::kCloud));
    // Without a manager, or with no packet, the grid stays empty; only the first packet is shown.
    if (m_stickerMakerManager && !m_stickerMakerManager->stickerPacketArray().empty()) {
        const auto& list = m_stickerMakerManager->stickerPacketArray().front()->stickerArray();
        // Copied, so later changes to the packet's list do not shift the grid's indexes.
        m_stickers.assign(list.begin(), list.end());
    }

    // Set through setBackgroundImage before the view loads; if it was never set, the image view
    // shows nothing.
    const auto& picture = m_backgroundImage;
    m_backgroundImageView = UIImageView::create(bounds);
    m_backgroundImageView->setContentMode(UIViewContentMode::ScaleAspectFill);
    m_backgroundImageView->setClipsToBounds(true);
    m_backgroundImageView->setImage(picture);
    root->addSubview(m_backgroundImageView);

    // The insets are made for the classic screen's height: the grid keeps that page at the
    // screen's foot, and a taller screen gives the room it gains to the picture's heading.
    const double gridHeight = std::min(kGridHeight, bounds.size.height);
    // Example: a 568-high screen puts the 480-point container at y 88. A 480-high screen puts it
    // at y 0, and a shorter screen gets a container of its own height at y 0.
    m_containerView = std::make_shared<UIView>(
        CGRectMake(0, bounds.size.height - gridHeight, bounds.size.width, gridHeight));
    root->addSubview(m_containerView);
    GridLook look = gridLookForStickerCount(m_stickers.size());
    m_gridLayout = std::make_shared<ZOLCollectionViewGridLayout>();
    m_gridLayout->setReferenceItemSize(look.itemSize);
    m_gridLayout->setMinimumInterItemSpacing(look.spacing);
    m_gridLayout->setContentInsets(look.insets);
    m_stickerCollectionView = std::make_shared<UICollectionView>(m_containerView->bounds(), m_gridLayout);
    m_stickerCollectionView->setPagingEnabled(true);
    m_stickerCollectionView->setShowsHorizontalScrollIndicator(false);
    m_stickerCollectionView->registerCellFactory(
        StickerMakerGridViewCell::kReuseIdentifier, [] { return StickerMakerGridViewCell::create(); });
    // Passed weakly so the collection view does not own the controller.
    m_stickerCollectionView->setDataSource(std::weak_ptr<UICollectionViewDataSource>(self()));
    m_stickerCollectionView->setDelegate(self());
    m_containerView->addSubview(m_stickerCollectionView);

    // Centred in the bottom 46 points: on a 568-high screen, y = 568 − 23 − 10 = 535, and the
    // 20-point control centres at 545.
    m_pageControl = std::make_shared<UIPageControl>(
        CGRectMake(0, bounds.size.height - kPageControlRoom / 2 - kPageControlHeight / 2, bounds.size.width,
            kPageControlHeight));
    m_pageControl->setPageIndicatorTintColor(StickerScreenColors::color(StickerScreenColors::kPageDot));
    m_pageControl->setCurrentPageIndicatorTintColor(
        StickerScreenColors::color(StickerScreenColors::kCurrentPageDot));
    // Taps on the dots do nothing; the current page follows scrolling only.
    m_pageControl->setUserInteractionEnabled(false);
    root->addSubview(m_pageControl);

    // The button closures hold the controller weakly, so the buttons do not keep it alive.
    std::weak_ptr<FestivalStickerMakerViewController> weak = self();
    m_backButton = StickerScreenActions::barButton("btn_stickerMaker_back_ink.png");
    m_backButton->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto screen = weak.lock()) screen->actionBack();
        },
        UIControlEventTouchUpInside);
    root->addSubview(m_backButton);
    m_backHomeButton = UIButton::buttonWithType(UIButtonType::Custom);
    m_backHomeButton->setFrame(kBackHomeFrame);
    m_backHomeButton->setExclusiveTouch(true);
    // A missing image leaves that state without a background; the loaded one is stretched by
    // tensileImage.
    if (auto normal = UIImage::imageNamed("btn_barItem_white_a.png"))
        m_backHomeButton->setBackgroundImage(UIImageTensile::tensileImage(*normal), UIControlStateNormal);
    if (auto pressed = UIImage::imageNamed("btn_barItem_white_b.png"))
        m_backHomeButton->setBackgroundImage(
            UIImageTensile::tensileImage(*pressed), UIControlStateHighlighted);
    m_backHomeButton->setTitle(kBackHomeTitle, UIControlStateNormal);
    m_backHomeButton->setTitleColor(
        StickerScreenColors::color(StickerScreenColors::kInk), UIControlStateNormal);
    m_backHomeButton->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto screen = weak.lock()) screen->actionHome();
        },
        UIControlEventTouchUpInside);
    root->addSubview(m_backHomeButton);
    // Runs last, once the page control and the sticker list both exist.
    updateNumberOfPages();
}

void FestivalStickerMakerViewController::viewDidAppear(bool) {
    shareStickerPopupNeedShowWindow();
}

// Drops the views only. The stickers and grid layout are kept, and the next viewDidLoad rebuilds
// the views.
void FestivalStickerMakerViewController::viewDidUnload() {
    m_backHomeButton.reset();
    m_backButton.reset();
    m_backgroundImageView.reset();
    m_containerView.reset();
    m_stickerCollectionView.reset();
    m_pageControl.reset();
}

void FestivalStickerMakerViewController::updateNumberOfPages() {
    if (!m_pageControl) return;
    // Four stickers or fewer fit one page, so no dots are shown; otherwise the layout counts the
    // pages at four per page.
    if (m_stickers.size() <= kStickersPerPage) {
        m_pageControl->setHidden(true);
        return;
    }
    m_pageControl->setHidden(false);
    m_pageControl->setNumberOfPages(
        ZOLCollectionViewGridLayout::numberOfPages(static_cast<int>(m_stickers.size()), kStickersPerPage));
}

void FestivalStickerMakerViewController::updateCurrentPage() {
    // Does nothing after viewDidUnload, when the views are gone.
    if (!m_stickerCollectionView || !m_pageControl) return;
    // The page comes from the horizontal offset and page width, bounded by the dot count set in
    // updateNumberOfPages.
    m_pageControl->setCurrentPage(
        ZOLCollectionViewGridLayout::pageForOffset(m_stickerCollectionView->contentOffset().x,
            m_stickerCollectionView->bounds().size.width, m_pageControl->numberOfPages()));
}

int FestivalStickerMakerViewController::collectionViewNumberOfItemsInSection(UICollectionView&, int) {
    return static_cast<int>(m_stickers.size());
}

std::shared_ptr<UICollectionViewCell>
FestivalStickerMakerViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    auto cell = std::static_pointer_cast<StickerMakerGridViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(
            StickerMakerGridViewCell::kReuseIdentifier, indexPath));
    // An index past the list returns the cell unfilled.
    if (!cell || static_cast<size_t>(indexPath.item()) >= m_stickers.size()) return cell;
    cell->setStickerMakerManager(m_stickerMakerManager);
    cell->setSticker(m_stickers[static_cast<size_t>(indexPath.item())]);
    return cell;
}

void FestivalStickerMakerViewController::collectionViewDidSelectItemAtIndexPath(
    UICollectionView&, const NSIndexPath& indexPath) {
    if (static_cast<size_t>(indexPath.item()) >= m_stickers.size()) return;
    const auto& sticker = m_stickers[static_cast<size_t>(indexPath.item())];
    // Taps on stickers not yet made are ignored.
    if (sticker->isStickerMakeFinish()) openShareStickerPopup(sticker);
}

void FestivalStickerMakerViewController::scrollViewDidScroll(UIScrollView& scrollView) {
    // Reacts only to the grid's own scrolling, and only while the dots are visible.
    if (&scrollView == m_stickerCollectionView.get() && m_pageControl && !m_pageControl->isHidden())
        updateCurrentPage();
}

void FestivalStickerMakerViewController::openShareStickerPopup(const std::shared_ptr<Sticker>& sticker) {
    m_lastSharedSticker = sticker;
    auto popup = ShareStickerPopupView::loadFromNib();
    popup->setStickerMakerManager(m_stickerMakerManager);
    popup->setPushViewController(std::weak_ptr<UIViewController>(sharedFrom(this)));
    popup->setStickerMakerPreviewMode(sticker);
    PXPopupView::showPopupView(popup, kSharePopupMaskType);
    // Kept weakly, so once the popup is gone, shareStickerPopupNeedShowWindow does nothing.
    m_shareStickerPopupView = popup;
}

void FestivalStickerMakerViewController::shareStickerPopupNeedShowWindow() {
    if (auto popup = m_shareStickerPopupView.lock()) popup->needShowWindow();
}

void FestivalStickerMakerViewController::actionBack() {
    StickerScreenActions::popToCameraScreen(*this);
}

void FestivalStickerMakerViewController::actionHome() {
    StickerScreenActions::askBackToHome(self());
}
