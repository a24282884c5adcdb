/*
 * Runs the comic maker's first screen: a paged gallery of the selected packet's portraits, a
 * horizontal strip of packet tabs with an arrow under the chosen one, and a page indicator. Both
 * collection views use this controller as data source and delegate, and each method tells them
 * apart by pointer. Choosing a tab reloads the gallery at that packet's remembered page offset.
 * Choosing a portrait pushes the editor on the same shared manager, and the gallery reloads
 * whenever this screen reappears. Back pops to the lowest stacked screen accepted by the
 * process-wide camera test.
 */
#include "comic/ComicMakerViewController.h"

#include "Utilities/ClickCount.h"
#include "Utilities/PXImageCache.h"
#include "comic/ComicEditViewController.h"
#include "comic/ComicMakerCollectionViewCell.h"
#include "comic/ComicMakerPackageCollectionViewCell.h"
#include "comic/ComicPortraitView.h"
#include "comic/ComicStyle.h"
#include "creation/ZOLCollectionViewGridLayout.h"
#include "kit/helpers/PageControl.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UICollectionViewFlowLayout.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "ui/PXActionButton.h"
#include "ui/ZEPAAlertView.h"

namespace {

constexpr double kTallScreenHeight = 568;
constexpr CGSize kPortraitItemSize {130, 162};
constexpr CGSize kPortraitSpacing {22, 0};
constexpr CGSize kArrowSize {16, 8};
constexpr int kTempSavePath = 2;

// A function-local static, so one test serves every maker and can be set before any maker exists.
// While it is empty, the back button only counts the click.
ComicMakerViewController::CameraScreenTest& cameraScreenTest() {
    static ComicMakerViewController::CameraScreenTest test;
    return test;
}

// Only an exact 568-point screen height counts as tall. Every other height takes the short layout.
bool isTallScreen() {
    return UIScreen::mainScreen().bounds().size.height == kTallScreenHeight;
}

} // namespace

ComicMakerViewController::ComicMakerViewController(std::shared_ptr<UIImage> faceImage)
    : m_comicManager(ComicManager::create()) {
    // There is one remembered offset per packet, each starting at the first page. The vector is
    // sized once here, so every later use checks the index against its size.
    m_lastComicCollectionViewOffset.assign(m_comicManager->comicPortraitPacketArray().size(), 0.0);
    m_comicManager->setFaceImage(std::move(faceImage));
    m_imageCache = std::make_shared<PXImageCache>(kTempSavePath, kCacheNameSpace);
}

std::shared_ptr<ComicMakerViewController> ComicMakerViewController::initWithFaceImage(
    std::shared_ptr<UIImage> faceImage) {
    return std::make_shared<ComicMakerViewController>(std::move(faceImage));
}

void ComicMakerViewController::setCameraScreenTest(CameraScreenTest test) {
    cameraScreenTest() = std::move(test);
}

void ComicMakerViewController::loadView() {
    auto root = UIView::create(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(ComicStyle::cloud());
    const CGSize size = root->bounds().size;
    const bool tall = isTallScreen();
    std::weak_ptr<ComicMakerViewController> weakSelf
        = std::static_pointer_cast<ComicMakerViewController>(sharedFrom(this));
    // `wire` binds a button's touch-up to a member function through a weak reference. The buttons
    // therefore do not keep the controller alive, and a tap after it is gone does nothing.
    auto wire = [weakSelf](UIButton& button, void (ComicMakerViewController::*member)()) {
        button.addTarget(
            nullptr,
            [weakSelf, member](UIControl&, UIEvent*) {
                if (auto self = weakSelf.lock()) (self.get()->*member)();
            },
            UIControlEventTouchUpInside);
    };

    root->addSubview(ComicStyle::topBar(size.width, "漫画头像"));
    auto back = ComicStyle::roundButton(CGRectMake(0, 0, 44, 44), "btn_comic_back");
    auto home = ComicStyle::roundButton(CGRectMake(size.width - 44, 0, 44, 44), "btn_comic_home");
    wire(*back, &ComicMakerViewController::actionBack);
    wire(*home, &ComicMakerViewController::actionBackToHome);
    root->addSubview(back);
    root->addSubview(home);
    m_backButton = back;
    m_homeButton = home;

    // The gallery fills the screen under the bar; the tab strip floats in its top inset.
    const double galleryTop = ComicStyle::kTopBarHeight;
    // Tall screens get a 460-point gallery and a 64-point strip moved 8 points down. Other screens
    // get 400 and 52.
    const double galleryHeight = tall ? 460 : 400;
    auto grid = std::make_shared<ZOLCollectionViewGridLayout>();
    auto gallery
        = std::make_shared<UICollectionView>(CGRectMake(0, galleryTop, size.width, galleryHeight), grid);
    gallery->setPagingEnabled(true);
    gallery->setShowsHorizontalScrollIndicator(false);
    gallery->setBackgroundColor(ComicStyle::cloud());
    root->addSubview(gallery);
    m_comicCollectionView = gallery;

    const double stripHeight = tall ? 64 : 52;
    auto tabs = std::make_shared<UICollectionViewFlowLayout>();
    tabs->setScrollDirection(UICollectionViewScrollDirection::Horizontal);
    tabs->setItemSize(
        CGSize {ComicMakerPackageCollectionViewCell::kSide, ComicMakerPackageCollectionViewCell::kSide});
    tabs->setMinimumLineSpacing(12);
    // The bottom inset is the strip height minus the 52-point tab: 12 on tall screens and 0
    // otherwise.
    tabs->setSectionInset(
        UIEdgeInsetsMake(0, 14, stripHeight - ComicMakerPackageCollectionViewCell::kSide, 14));
    auto strip = std::make_shared<UICollectionView>(
        CGRectMake(0, galleryTop + (tall ? 8 : 0), size.width, stripHeight), tabs);
    // A clear background lets the gallery show through where the strip overlaps its top inset.
    strip->setBackgroundColor(UIColor::colorWithRGBA(0, 0, 0, 0));
    strip->setShowsHorizontalScrollIndicator(false);
    root->addSubview(strip);
    m_comicPackageCollectionView = strip;
    auto arrow = UIImageView::createWithImage(PlaceholderImages::imageNamed("img_comic_arrow"));
    // The arrow sits on the strip's bottom edge. As a subview of the strip, it scrolls with the
    // tabs, and only its x changes later.
    arrow->setFrame(CGRectMake(0, stripHeight - kArrowSize.height, kArrowSize.width, kArrowSize.height));
    strip->addSubview(arrow);
    m_arrowImage = arrow;

    auto pages = std::make_shared<PageControl>(CGRectMake(0, galleryTop + galleryHeight, size.width, 20));
    // Taps on the dots do nothing; the current page follows only the gallery's scrolling.
    pages->setUserInteractionEnabled(false);
    root->addSubview(pages);
    m_pageControl = pages;
    setView(root);
}

void ComicMakerViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<ComicMakerViewController>(sharedFrom(this));
    auto pages = pageControl();
    pages->setAlignment(PageControl::Alignment::Center);
    pages->setIndicatorDiameter(6);
    pages->setIndicatorMargin(9);
    pages->setPageIndicatorTintColor(UIColor::colorWithRGB255(213, 205, 194));
    pages->setCurrentPageIndicatorTintColor(UIColor::colorWithRGB255(139, 116, 84));

    auto strip = comicPackageCollectionView();
    strip->registerCellFactory(ComicMakerPackageCollectionViewCell::kReuseIdentifier,
        [] { return ComicMakerPackageCollectionViewCell::create(); });
    strip->setAllowsMultipleSelection(false);
    strip->setDataSource(self);
    strip->setDelegate(self);

    auto gallery = comicCollectionView();
    gallery->registerCellFactory(ComicMakerCollectionViewCell::kReuseIdentifier,
        [] { return ComicMakerCollectionViewCell::create(); });
    auto grid = std::static_pointer_cast<ZOLCollectionViewGridLayout>(gallery->collectionViewLayout());
    grid->setReferenceItemSize(kPortraitItemSize);
    grid->setMinimumInterItemSpacing(kPortraitSpacing);
    // The top inset of 80 or 52 keeps the first row of portraits clear of the tab strip floating
    // over the gallery.
    grid->setContentInsets(
        isTallScreen() ? UIEdgeInsetsMake(80, 19, 46, 19) : UIEdgeInsetsMake(52, 19, 17, 19));
    gallery->setDataSource(self);
    gallery->setDelegate(self);
    // Sets the page count and places the arrow, without animation, for the packet selected at
    // start.
    updateNumberOfPages(m_selectedComicPackageIndex);
    moveArrowUnderTab(int(m_selectedComicPackageIndex), false);
}

void ComicMakerViewController::viewWillAppear(bool) {
    // A hair, feature or face changed in the editor shows on every portrait.
    if (auto gallery = comicCollectionView()) gallery->reloadData();
}

void ComicMakerViewController::didReceiveMemoryWarning() {
    UIViewController::didReceiveMemoryWarning();
    m_imageCache->clearMemory();
}

int ComicMakerViewController::collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int) {
    // The strip has one tab per packet. The gallery has the selected packet's portraits, or none
    // when no packet exists at that index.
    if (&collectionView == comicPackageCollectionView().get())
        return int(m_comicManager->comicPortraitPacketArray().size());
    if (&collectionView == comicCollectionView().get()) {
        auto packet = m_comicManager->packetAtIndex(int(m_selectedComicPackageIndex));
        return packet ? int(packet->comicPortraitArray().size()) : 0;
    }
    return 0;
}

std::shared_ptr<UICollectionViewCell> ComicMakerViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    const int item = indexPath.item();
    if (&collectionView == comicPackageCollectionView().get()) {
        auto cell = std::dynamic_pointer_cast<ComicMakerPackageCollectionViewCell>(
            collectionView.dequeueReusableCellWithReuseIdentifier(
                ComicMakerPackageCollectionViewCell::kReuseIdentifier, indexPath));
        if (!cell) return nullptr;
        // The ring is set on every dequeue, because a reused cell may still carry another tab's
        // state.
        cell->selectedImageView()->setHidden(item != int(m_selectedComicPackageIndex));
        if (auto packet = m_comicManager->packetAtIndex(item))
            cell->imageView()->setImage(PlaceholderImages::imageNamed(packet->comicPacketImageName()));
        return cell;
    }
    // Any collection view other than the strip is treated as the gallery here.
    auto cell = std::dynamic_pointer_cast<ComicMakerCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(
            ComicMakerCollectionViewCell::kReuseIdentifier, indexPath));
    if (!cell) return nullptr;
    auto view = cell->comicPortraitView();
    // Every card gets the manager's face and its currently chosen hair and feature, so all
    // portraits wear the same choices.
    view->setImageCache(m_imageCache);
    view->setComicPortrait(m_comicManager->portraitAt(int(m_selectedComicPackageIndex), item));
    view->setComicFaceImage(m_comicManager->faceImage());
    view->setComicHairImage(m_comicManager->selectedHairImage());
    view->setComicFeatureImage(m_comicManager->selectedFeatureImage());
    return cell;
}

void ComicMakerViewController::updateNumberOfPages(unsigned packetIndex) {
    auto packet = m_comicManager->packetAtIndex(int(packetIndex));
    int portraits = packet ? int(packet->comicPortraitArray().size()) : 0;
    if (auto pages = pageControl())
        pages->setNumberOfPages(ZOLCollectionViewGridLayout::numberOfPages(portraits, kPortraitsPerPage));
}

void ComicMakerViewController::updateCurrentPage() {
    auto gallery = comicCollectionView();
    auto pages = pageControl();
    if (!gallery || !pages) return;
    // Pages are one gallery width wide, and the offset stored back is page * width, snapped to a
    // page start. For example, page 2 of a 320-wide gallery stores 640.
    const double width = gallery->frame().size.width;
    int page = ZOLCollectionViewGridLayout::pageForOffset(
        gallery->contentOffset().x, width, pages->numberOfPages());
    pages->setCurrentPage(page);
    if (m_selectedComicPackageIndex < m_lastComicCollectionViewOffset.size())
        m_lastComicCollectionViewOffset[m_selectedComicPackageIndex] = page * width;
}

void ComicMakerViewController::setSelectedComicPackageIndex(unsigned index) {
    m_selectedComicPackageIndex = index;
    auto gallery = comicCollectionView();
    if (!gallery) return;
    // The gallery is reloaded and laid out before the offset is set, so its content belongs to the
    // new packet when the remembered offset is applied.
    gallery->reloadData();
    gallery->layoutIfNeeded();
    double remembered
        = index < m_lastComicCollectionViewOffset.size() ? m_lastComicCollectionViewOffset[index] : 0;
    // Not animated, and y is kept: the new packet opens straight at its remembered page.
    gallery->setContentOffset(CGPoint {remembered, gallery->contentOffset().y}, false);
    updateNumberOfPages(index);
    // This also stores the offset again, snapped to a page.
    updateCurrentPage();
}

bool ComicMakerViewController::collectionViewShouldSelectItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    // The tab already shown is not chosen again.
    return !(&collectionView == comicPackageCollectionView().get()
        && indexPath.item() == int(m_selectedComicPackageIndex));
}

void ComicMakerViewController::collectionViewDidSelectItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    if (&collectionView == comicPackageCollectionView().get()) {
        selectTab(collectionView, indexPath.item());
        return;
    }
    if (&collectionView != comicCollectionView().get()) return;
    // A tap on an index with no portrait opens nothing.
    if (!m_comicManager->portraitAt(int(m_selectedComicPackageIndex), indexPath.item())) return;
    // The editor's index path carries the portrait as item and the packet as section.
    auto editor = ComicEditViewController::initWithComicManager(
        m_comicManager, NSIndexPath::indexPathForItem(indexPath.item(), int(m_selectedComicPackageIndex)));
    if (auto navigation = navigationController()) navigation->pushViewController(editor, true);
}

void ComicMakerViewController::selectTab(UICollectionView& strip, int index) {
    setSelectedComicPackageIndex(unsigned(index));
    // Only visible tab cells are updated here. Off-screen ones get their ring state when dequeued.
    for (const auto& visible : strip.visibleCells()) {
        auto cell = std::dynamic_pointer_cast<ComicMakerPackageCollectionViewCell>(visible);
        auto path = strip.indexPathForCell(*visible);
        if (cell && path) cell->selectedImageView()->setHidden(path->item() != index);
    }
    moveArrowUnderTab(index, true);
}

void ComicMakerViewController::moveArrowUnderTab(int index, bool animated) {
    auto strip = comicPackageCollectionView();
    auto arrow = arrowImage();
    if (!strip || !arrow) return;
    // Tab 0 of the strip's single section. With no layout attributes, the arrow is hidden instead
    // of moved.
    auto attributes = strip->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(index, 0));
    if (!attributes) {
        arrow->setHidden(true);
        return;
    }
    arrow->setHidden(false);
    const CGRect tab = attributes->frame;
    CGRect target = arrow->frame();
    // Centres the arrow under the tab. For example, a tab at x 14 and width 52 with a 16-wide
    // arrow puts the arrow at x 32.
    target.origin.x = tab.origin.x + tab.size.width / 2 - target.size.width / 2;
    if (!animated) {
        arrow->setFrame(target);
        return;
    }
    // The completion holds the strip weakly, so the animation does not keep a closed screen's
    // strip alive. When the arrow has moved, the strip scrolls to show the tab with one tab width
    // and spacing on each side.
    std::weak_ptr<UICollectionView> weakStrip = strip;
    UIView::animateWithDuration(
        kArrowDuration, [arrow, target] { arrow->setFrame(target); },
        [weakStrip, tab](bool) {
            // The chosen tab with its neighbours.
            if (auto strip = weakStrip.lock())
                strip->scrollRectToVisible(
                    CGRectMake(tab.origin.x - tab.size.width - kTabSpacing, tab.origin.y,
                        3 * tab.size.width + 2 * kTabSpacing, tab.size.height),
                    true);
        });
}

void ComicMakerViewController::scrollViewDidScroll(UIScrollView& scrollView) {
    // Only gallery scrolls move the page indicator; scrolling the tab strip is ignored.
    if (&scrollView == comicCollectionView().get()) updateCurrentPage();
}

void ComicMakerViewController::actionBack() {
    ClickCount::increaseCountForStringIndex(kBackClickId);
    auto navigation = navigationController();
    const auto& isCamera = cameraScreenTest();
    // Without a navigation controller or a camera test, the tap is only counted.
    if (!navigation || !isCamera) return;
    // Searches from the bottom of the stack and pops to the first screen the test accepts. If none
    // passes, nothing happens.
    for (const auto& screen : navigation->viewControllers()) {
        if (isCamera(*screen)) {
            navigation->popToViewController(screen.get(), true);
            return;
        }
    }
}

void ComicMakerViewController::actionBackToHome() {
    ClickCount::increaseCountForStringIndex(kHomeClickId);
    std::weak_ptr<ComicMakerViewController> weakSelf
        = std::static_pointer_cast<ComicMakerViewController>(sharedFrom(this));
    auto no = PXActionButton::buttonWithTitle("否");
    auto yes = PXActionButton::buttonWithTitle("是");
    // The yes action holds the controller weakly, so a pending alert does not keep it alive. If it
    // is gone, tapping yes does nothing.
    yes->setAction([weakSelf] {
        auto self = weakSelf.lock();
        if (auto navigation = self ? self->navigationController() : nullptr)
            navigation->popToRootViewControllerAnimated(true);
    });
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        std::string("是否返回首页？"), std::nullopt, no, {yes});
    alert->show();
    // The member keeps a strong reference to the alert until the next home tap replaces it.
    m_homeAlert = alert;
}
