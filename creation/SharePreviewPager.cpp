/*
 * Builds and drives the paged preview. The flow layout's item is exactly the preview frame, with
 * no spacing, so each item fills one page and the content offset over the width gives the page.
 * The popup hands its scroll callbacks to didScroll and didEndScroll, which pick out the preview's
 * own scroll view, refresh the arrows on each scroll and report the page where it comes to rest.
 * Arrow taps step from the first visible item.
 */
#include "creation/SharePreviewPager.h"

#include "creation/SharePopupButtons.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UICollectionViewFlowLayout.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

void SharePreviewPager::build(UIView& parent, CGRect frame, Action left, Action right) {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirection::Horizontal);
    layout->setItemSize(frame.size);
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    m_collectionView = std::make_shared<UICollectionView>(frame, layout);
    m_collectionView->setPagingEnabled(true);
    m_collectionView->setShowsHorizontalScrollIndicator(false);
    m_collectionView->setBackgroundColor(Palette::cloud());
    parent.addSubview(m_collectionView);
    // The arrows are centred on the preview's height but sit at the parent's edges, not the
    // preview's.
    const double arrowTop = frame.origin.y + frame.size.height / 2 - kArrowHeight / 2;
    m_leftButton = SharePopupButtons::addIconButton(
        parent, CGRectMake(0, arrowTop, kArrowWidth, kArrowHeight), "btn_popup_left", "<", std::move(left));
    m_rightButton = SharePopupButtons::addIconButton(parent,
        CGRectMake(parent.bounds().size.width - kArrowWidth, arrowTop, kArrowWidth, kArrowHeight),
        "btn_popup_right", ">", std::move(right));
}

int SharePreviewPager::page() const {
    if (!m_collectionView) return 0;
    const double width = m_collectionView->frame().size.width;
    if (width <= 0) return 0;
    // Rounds to the nearest page: with a width of 200, offset 99 gives floor(−0.005) + 1 = 0 and
    // offset 100 gives 0 + 1 = 1.
    return int(std::floor((m_collectionView->contentOffset().x - width / 2) / width)) + 1;
}

int SharePreviewPager::firstVisibleItem() const {
    if (!m_collectionView) return -1;
    auto visible = m_collectionView->indexPathsForVisibleItems();
    if (visible.empty()) return -1;
    // The smallest visible index path, whatever order the collection view lists them in.
    return std::min_element(visible.begin(), visible.end())->item();
}

void SharePreviewPager::updateArrows() {
    if (!m_leftButton) return;
    const int current = page();
    // With one item or none, both arrows hide.
    m_leftButton->setHidden(current < 1);
    m_rightButton->setHidden(current + 1 >= itemCount());
}

void SharePreviewPager::scrollTo(int index, bool animated) {
    if (!m_collectionView) return;
    // Lays out first, so a scroll made right after a reload finds its item.
    m_collectionView->layoutIfNeeded();
    m_collectionView->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(index, 0),
        UICollectionViewScrollPositionCenteredHorizontally, animated);
}

void SharePreviewPager::showPrevious() {
    const int item = firstVisibleItem();
    if (item > 0) scrollTo(item - 1, true);
}

void SharePreviewPager::showNext() {
    const int item = firstVisibleItem();
    // Nothing visible (-1) or the last item shown means no step.
    if (item >= 0 && item < itemCount() - 1) scrollTo(item + 1, true);
}

bool SharePreviewPager::didScroll(const UIScrollView& scrollView) {
    // Answers false for any other scroll view, so the popup can handle its own.
    if (!m_collectionView || &scrollView != m_collectionView.get()) return false;
    updateArrows();
    return true;
}

bool SharePreviewPager::didEndScroll(const UIScrollView& scrollView) {
    if (!m_collectionView || &scrollView != m_collectionView.get()) return false;
    if (m_pageSettled) m_pageSettled(page());
    return true;
}
