/*
 * Builds the emoticon panel: a paged grid scroll view centred above a page control, with face keys
 * created page by page as a page or its neighbour comes into view. Dragging updates the page
 * control from the offset, and tapping the page control scrolls to the chosen page. Both paths use
 * the same loader. m_pageControlUsed mutes the scroll-driven updates from a page-control scroll
 * until the next drag begins or a deceleration ends. selectIndex, reached through the touch
 * delegate, looks the face up in a bundled list and hands its text to the delegate.
 */
#include "sharing/FaceViewVC.h"

#include "kit/foundation/NSBundle.h"
#include "kit/foundation/PropertyList.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIPageControl.h"
#include "sharing/ShareScreenStyle.h"

#include <cmath>

namespace {

constexpr double kPanelWidth = TouchScrollView::kPageWidth;

} // namespace

FaceViewVC::FaceViewVC()
    : UIViewController("FaceViewVC") { }

void FaceViewVC::loadView() {
    auto root = UIView::create(CGRectMake(0, 0, kPanelWidth, kPanelHeight));
    root->setBackgroundColor(ShareScreenStyle::cloud());
    const double gridHeight = TouchScrollView::kRowsPerPage * TouchScrollView::kKeyHeight;
    // Centres the key grid vertically in the height left above the page control.
    const double top = (kPanelHeight - kPageControlHeight - gridHeight) / 2;
    m_scrollView = std::make_shared<TouchScrollView>(CGRectMake(0, top, kPanelWidth, gridHeight));
    m_scrollView->setBackgroundColor(UIColor::clearColor());
    m_scrollView->setOpaque(false);
    root->addSubview(m_scrollView);
    m_pageControl = std::make_shared<UIPageControl>(
        CGRectMake(0, kPanelHeight - kPageControlHeight, kPanelWidth, kPageControlHeight));
    m_pageControl->setPageIndicatorTintColor(UIColor::colorWithRGB255(43, 43, 53, 0.25));
    m_pageControl->setCurrentPageIndicatorTintColor(ShareScreenStyle::coral());
    // The control's handler captures only a weak pointer, so once the panel is freed a page change
    // calls nothing.
    std::weak_ptr<FaceViewVC> weak = sharedFrom(this);
    m_pageControl->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) self->changePage();
        },
        UIControlEventValueChanged);
    root->addSubview(m_pageControl);
    setView(root);
}

void FaceViewVC::viewDidLoad() {
    // Starts with every page unbuilt so that only the pages requested below are created.
    m_pageLoaded.fill(false);
    auto self = sharedFrom(this);
    m_scrollView->setBounces(true);
    m_scrollView->setPagingEnabled(true);
    m_scrollView->setShowsHorizontalScrollIndicator(false);
    m_scrollView->setShowsVerticalScrollIndicator(false);
    m_scrollView->setScrollsToTop(false);
    // Aliasing shared pointers: they share the panel's ownership while pointing at its delegate
    // bases.
    m_scrollView->setDelegate(
        std::shared_ptr<UIScrollViewDelegate>(self, static_cast<UIScrollViewDelegate*>(this)));
    m_scrollView->setTouchDelegate(
        std::shared_ptr<TouchScrollViewDelegate>(self, static_cast<TouchScrollViewDelegate*>(this)));
    const CGSize size = m_scrollView->frame().size;
    // One frame width per page, side by side, which paging snaps to.
    m_scrollView->setContentSize(CGSizeMake(size.width * kPageCount, size.height));
    m_pageControl->setNumberOfPages(kPageCount);
    m_pageControl->setCurrentPage(0);
    // Only the first page and its right neighbour are built at start; the rest wait for scrolling.
    loadScrollViewWithPage(0);
    loadScrollViewWithPage(1);
}

void FaceViewVC::loadScrollViewWithPage(int page) {
    // Pages out of range, such as page - 1 on page 0 or page + 1 on the last page, are ignored, as
    // are pages already built, so callers can ask for neighbours freely.
    if (page < 0 || page >= kPageCount || m_pageLoaded[page]) return;
    m_pageLoaded[page] = true;
    const double width = m_scrollView->frame().size.width;
    for (int i = 1; i <= TouchScrollView::kKeysPerPage; ++i) {
        // Keys are numbered from 1 across pages: key i on page p is face kKeysPerPage × p + i. A
        // number past kKeyCount ends the page early, leaving the last page partly empty.
        const int number = TouchScrollView::kKeysPerPage * page + i;
        if (number > TouchScrollView::kKeyCount) break;
        // Columns step by kKeyPitch from kKeyLeft and rows by kKeyHeight, and the whole page is
        // shifted right by one scroll-view width per page index.
        auto key = UIImageView::create(
            CGRectMake(((i - 1) % TouchScrollView::kKeysPerRow) * TouchScrollView::kKeyPitch
                    + TouchScrollView::kKeyLeft + page * width,
                ((i - 1) / TouchScrollView::kKeysPerRow) * TouchScrollView::kKeyHeight,
                TouchScrollView::kKeySide, TouchScrollView::kKeySide));
        key->setImage(UIImage::imageNamed("face" + std::to_string(number) + ".png"));
        // The tag carries the face number.
        key->setTag(number);
        // Keys only show; the grid under them reads the touches.
        key->setUserInteractionEnabled(false);
        m_scrollView->addSubview(key);
    }
}

std::optional<std::string> FaceViewVC::faceTextForIndex(int index) {
    auto path = NSBundle::mainBundle()->pathForResource(kFaceListName, "plist");
    if (!path) return std::nullopt;
    auto list = PropertyList::readFile(*path);
    // The index is 1-based, so index 1 reads the first entry. An index of 0, a negative index or
    // one past the list's end gives nothing.
    if (!list || !list->isArray() || index < 1 || size_t(index) > list->size()) return std::nullopt;
    const Value& entry = list->asArray()[size_t(index - 1)];
    return entry.isString() ? "[" + entry.asString() + "]" : std::string("[]");
}

void FaceViewVC::selectIndex(int index) {
    auto d = delegate();
    // Without a delegate the list is not read at all.
    if (!d) return;
    // Read at every tap, as the list is small and may change with the bundle.
    if (auto text = faceTextForIndex(index)) d->selectFace(*text);
}

void FaceViewVC::changePage() {
    const int page = m_pageControl->currentPage();
    loadScrollViewWithPage(page - 1);
    loadScrollViewWithPage(page);
    loadScrollViewWithPage(page + 1);
    CGRect frame = m_scrollView->frame();
    // Page p's rectangle starts at x = width × p.
    frame.origin = CGPointMake(frame.size.width * page, 0);
    m_scrollView->scrollRectToVisible(frame, true);
    // Setting this flag stops the scroll callbacks from this animated scroll from moving the page
    // control mid-way; the flag clears on the next drag or deceleration end.
    m_pageControlUsed = true;
}

void FaceViewVC::scrollViewDidScroll(UIScrollView& scrollView) {
    if (m_pageControlUsed) return;
    const double width = scrollView.frame().size.width;
    // Rounds to the nearest page: with width 320, x = 159 gives floor(-1/320) + 1 = 0 and x = 160
    // gives floor(0) + 1 = 1. The result is not clamped, but the loader ignores out-of-range
    // pages.
    const int page = int(std::floor((scrollView.contentOffset().x - width / 2) / width)) + 1;
    m_pageControl->setCurrentPage(page);
    loadScrollViewWithPage(page - 1);
    loadScrollViewWithPage(page);
    loadScrollViewWithPage(page + 1);
}

void FaceViewVC::scrollViewWillBeginDragging(UIScrollView&) {
    m_pageControlUsed = false;
}

void FaceViewVC::scrollViewDidEndDecelerating(UIScrollView&) {
    m_pageControlUsed = false;
}
