/*
 * Lays out equal-sized items from a weakly held data source on side-by-side pages of a paging
 * scroll view. Setters and reloadData recycle the visible cells and mark the grid for measuring,
 * which happens at the next layout. measure derives the count, columns, rows and content size;
 * tile then keeps cells only for items inside the bounds and asks the data source for missing
 * ones. Cells that leave view go to a pool that dequeueReusableCell hands back, and taps and
 * delete buttons reach the action delegate as item indexes.
 */
#include "kit/helpers/PagedGridView.h"

#include <algorithm>
#include <cmath>

PagedGridView::PagedGridView(CGRect frame)
    : UIScrollView(frame) {
    setPagingEnabled(true);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setClipsToBounds(true);
}

void PagedGridView::setDataSource(std::weak_ptr<PagedGridViewDataSource> dataSource) {
    m_dataSource = std::move(dataSource);
    reloadData();
}

void PagedGridView::setItemSpacing(CGSize spacing) {
    m_itemSpacing = spacing;
    reloadData();
}

void PagedGridView::setMinEdgeInsets(UIEdgeInsets insets) {
    m_edgeInsets = insets;
    reloadData();
}

// Only visible cells change here; cells that tile makes later read m_editing themselves. With no
// data source, every cell counts as deletable.
void PagedGridView::setEditing(bool editing, bool) {
    m_editing = editing;
    auto source = dataSource();
    for (auto& [index, cell] : m_visibleCells)
        cell->setEditing(editing && (!source || source->pagedGridViewCanDeleteItemAtIndex(*this, index)));
}

// Measuring waits for the next layout, so several setters in a row cost one measure.
void PagedGridView::reloadData() {
    for (auto& [index, cell] : m_visibleCells)
        recycle(cell);
    m_visibleCells.clear();
    m_needsReload = true;
    setNeedsLayout();
}

void PagedGridView::measure() {
    m_needsReload = false;
    auto source = dataSource();
    // A negative count from the data source is treated as zero.
    m_count = source ? std::max(0, source->numberOfItemsInPagedGridView(*this)) : 0;
    m_itemSize = source ? source->sizeForItemsInPagedGridView(*this) : CGSizeZero;
    const CGSize page = bounds().size;
    // n items need n-1 gaps, so one spacing is added to the room before dividing. For room 320,
    // item 60 and spacing 10 this gives floor(330 / 70) = 4 columns, 270 wide. A non-positive item
    // size or a page too small for one item both give 1, so itemsPerPage never becomes zero.
    auto fit = [](double room, double item, double spacing) {
        if (item <= 0) return 1;
        return std::max(1, int(std::floor((room + spacing) / (item + spacing))));
    };
    m_columns
        = fit(page.width - m_edgeInsets.left - m_edgeInsets.right, m_itemSize.width, m_itemSpacing.width);
    m_rows
        = fit(page.height - m_edgeInsets.top - m_edgeInsets.bottom, m_itemSize.height, m_itemSpacing.height);
    // Even an empty grid is one page wide.
    setContentSize(CGSizeMake(std::max(1, numberOfPages()) * page.width, page.height));
    // A shorter grid (an item removed from the last page) must not rest past its end.
    const CGPoint high = maximumContentOffset();
    if (contentOffset().x > high.x) setContentOffset(CGPoint {high.x, contentOffset().y});
}

int PagedGridView::numberOfPages() const {
    const int perPage = itemsPerPage();
    // Rounds up: 10 items at 8 per page take (10 + 7) / 8 = 2 pages.
    return perPage > 0 ? (m_count + perPage - 1) / perPage : 0;
}

CGRect PagedGridView::rectForItemAtIndex(int index) const {
    if (index < 0 || index >= m_count) return CGRectZero;
    const int perPage = itemsPerPage();
    // With 4 columns and 2 rows, index 9 lands on page 1 in slot 1, which is column 1 of row 0.
    // Its x is one page width plus the left inset plus one item and one gap.
    const int page = index / perPage, slot = index % perPage;
    const int column = slot % m_columns, row = slot / m_columns;
    return CGRectMake(
        page * bounds().size.width + m_edgeInsets.left + column * (m_itemSize.width + m_itemSpacing.width),
        m_edgeInsets.top + row * (m_itemSize.height + m_itemSpacing.height), m_itemSize.width,
        m_itemSize.height);
}

int PagedGridView::indexForItemAtPoint(CGPoint point) const {
    const double pageWidth = bounds().size.width;
    // A zero-width page, or a point left of the content, hits nothing.
    if (pageWidth <= 0 || point.x < 0) return -1;
    const int page = int(point.x / pageWidth);
    const double x = point.x - page * pageWidth - m_edgeInsets.left, y = point.y - m_edgeInsets.top;
    if (x < 0 || y < 0) return -1;
    const int column = int(x / (m_itemSize.width + m_itemSpacing.width));
    const int row = int(y / (m_itemSize.height + m_itemSpacing.height));
    // A column or row past the grid means the point is in a page's right or bottom margin.
    if (column >= m_columns || row >= m_rows) return -1;
    // The spacing between items belongs to none.
    if (x - column * (m_itemSize.width + m_itemSpacing.width) >= m_itemSize.width) return -1;
    if (y - row * (m_itemSize.height + m_itemSpacing.height) >= m_itemSize.height) return -1;
    const int index = page * itemsPerPage() + row * m_columns + column;
    // Empty places on the last page, after the final item, also give -1.
    return index < m_count ? index : -1;
}

std::shared_ptr<PagedGridViewCell> PagedGridView::dequeueReusableCell() {
    // Hands out the most recently recycled cell. When the pool is empty it returns null and the
    // data source has to make its own cell.
    if (m_reusableCells.empty()) return nullptr;
    auto cell = m_reusableCells.back();
    m_reusableCells.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<PagedGridViewCell> PagedGridView::cellForItemAtIndex(int index) const {
    auto it = m_visibleCells.find(index);
    return it == m_visibleCells.end() ? nullptr : it->second;
}

void PagedGridView::recycle(const std::shared_ptr<PagedGridViewCell>& cell) {
    cell->removeFromSuperview();
    // Clearing onDelete keeps a pooled cell from reporting deletes for an item it no longer shows.
    cell->onDelete = nullptr;
    m_reusableCells.push_back(cell);
}

void PagedGridView::removeObjectAtIndex(int index, bool animated) {
    // A pending measure runs first, so the range check and the layout use a known count.
    if (m_needsReload) measure();
    if (index < 0 || index >= m_count) return;
    std::map<int, std::shared_ptr<PagedGridViewCell>> moved;
    // Visible cells are re-keyed: the removed item's cell goes to the pool and each later cell
    // moves down one index. For example, with cells at 3, 4 and 5, removing 4 leaves 3 and the old
    // 5 keyed as 4.
    for (auto& [i, cell] : m_visibleCells) {
        if (i == index)
            recycle(cell);
        else
            moved.emplace(i > index ? i - 1 : i, cell);
    }
    m_visibleCells = std::move(moved);
    // Measuring again picks up the smaller count, which may drop a page, and pulls the offset back
    // if it now lies past the end.
    measure();
    if (animated)
        layoutSubviewsWithAnimation();
    else
        tile();
}

void PagedGridView::layoutSubviewsWithAnimation() {
    // Only frames of cells already on screen animate. The tile call afterwards recycles cells that
    // left view and adds cells for items that moved in, without animation.
    UIView::animateWithDuration(kLayoutAnimationDuration, [this] {
        for (auto& [index, cell] : m_visibleCells)
            cell->setFrame(rectForItemAtIndex(index));
    });
    tile();
}

void PagedGridView::layoutSubviews() {
    if (m_needsReload) measure();
    tile();
}

void PagedGridView::contentOffsetDidChange() {
    tile();
}

void PagedGridView::tile() {
    if (m_needsReload) measure();
    auto source = dataSource();
    const CGRect visible = bounds();
    // An item shows when its frame overlaps the bounds horizontally. The content is one page tall,
    // so y is not checked.
    auto shows = [&](int index) {
        const CGRect r = rectForItemAtIndex(index);
        return r.origin.x < visible.origin.x + visible.size.width
            && r.origin.x + r.size.width > visible.origin.x;
    };
    // Cells for items past the count or out of view are recycled first, so the loop below only
    // fills the gaps.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (it->first < m_count && shows(it->first)) {
            ++it;
            continue;
        }
        recycle(it->second);
        it = m_visibleCells.erase(it);
    }
    if (!source || m_count == 0 || visible.size.width <= 0) return;
    // Only the pages in view hold cells.
    const int perPage = itemsPerPage();
    const int firstPage = std::max(0, int(std::floor(visible.origin.x / visible.size.width)));
    // The -1 keeps bounds that end exactly on a page edge from reaching the next page. At origin
    // 320 with width 320, firstPage and lastPage are both 1.
    const int lastPage = int(std::floor((visible.origin.x + visible.size.width - 1) / visible.size.width));
    for (int index = firstPage * perPage; index < std::min(m_count, (lastPage + 1) * perPage); ++index) {
        if (!shows(index)) continue;
        auto& slot = m_visibleCells[index];
        if (!slot) {
            slot = source->pagedGridViewCellForItemAtIndex(*this, index);
            // If the data source returns no cell, a blank one fills the slot so the map never
            // holds null.
            if (!slot) slot = std::make_shared<PagedGridViewCell>();
            slot->setFrame(rectForItemAtIndex(index));
            // The cell holds only a weak pointer back, so the grid that owns the cell is not kept
            // alive through it. A delete arriving after the grid is gone does nothing.
            std::weak_ptr<PagedGridView> weakSelf = sharedFrom(this);
            slot->onDelete = [weakSelf](PagedGridViewCell& cell) {
                if (auto self = weakSelf.lock()) self->deleteTapped(cell);
            };
            slot->setEditing(m_editing && source->pagedGridViewCanDeleteItemAtIndex(*this, index));
            addSubview(slot);
        } else if (slot->frame() != rectForItemAtIndex(index)) {
            slot->setFrame(rectForItemAtIndex(index));
        }
    }
}

void PagedGridView::deleteTapped(PagedGridViewCell& cell) {
    // The index is looked up when the button is tapped rather than captured when the cell was
    // made, because removals re-key the cells.
    for (const auto& [index, visible] : m_visibleCells) {
        if (visible.get() != &cell) continue;
        if (auto d = actionDelegate()) d->pagedGridViewProcessDeleteActionForItemAtIndex(*this, index);
        return;
    }
}

void PagedGridView::tapEnded(CGPoint point) {
    // While editing, taps on items are not reported.
    if (m_editing) return;
    const int index = indexForItemAtPoint(point);
    // -1 means the point fell on a gap, an inset or an empty place.
    if (index < 0) return;
    if (auto d = actionDelegate()) d->pagedGridViewDidTapOnItemAtIndex(*this, index);
}
