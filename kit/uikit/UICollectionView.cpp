/*
 * Shows only the cells, supplementary views and decoration views whose layout attributes fall
 * inside the bounds, and reuses views that leave. tile() does this work. It calls prepareLayout(),
 * which refreshes the cached per-section counts (ensureCounts()) and the content size. It then
 * asks the layout for attributes in bounds, recycles the visible views that are no longer wanted
 * and gets new ones. Reloads clear the count cache and invalidate the layout. Batch updates gather
 * inserts, deletes and reloads in m_batch, check them against the old and new counts, carry the
 * surviving cells and selection to their new index paths, then animate the frames and retile. The
 * selection lives in m_selected and is copied onto each visible cell's selected flag.
 */
#include "kit/uikit/UICollectionView.h"

#include "kit/foundation/Log.h"

#include <algorithm>
#include <cassert>

UICollectionView::UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout)
    : UIScrollView(frame)
    , m_layout(std::move(layout)) {
    assert(m_layout && "a collection view needs a layout");
    // Gives the layout a back pointer to this view; the destructor clears it.
    m_layout->setCollectionView(this);
}

UICollectionView::~UICollectionView() {
    // The pointer is cleared only when the layout still names this view, so a layout that has
    // since been attached to another collection view keeps that other owner.
    if (m_layout && m_layout->collectionView() == this) m_layout->setCollectionView(nullptr);
}

void UICollectionView::setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout) {
    // A null layout is ignored and the current one is kept.
    if (!layout) return;
    // The old layout is detached before the new one is attached, and the new one is invalidated so
    // its next prepare runs against this view.
    if (m_layout) m_layout->setCollectionView(nullptr);
    m_layout = std::move(layout);
    m_layout->setCollectionView(this);
    m_layout->invalidateLayout();
    setNeedsLayout();
}

void UICollectionView::setDataSource(std::weak_ptr<UICollectionViewDataSource> dataSource) {
    // Held weakly: once the source expires, dataSource() is null and tile() places no new cells.
    // The reload drops the counts, cells and selection that came from the old source.
    m_dataSource = std::move(dataSource);
    reloadData();
}

void UICollectionView::setDelegate(const std::shared_ptr<UICollectionViewDelegate>& delegate) {
    // Stored weakly here for the selection and display callbacks, and passed to the scroll view
    // for scroll callbacks. The layout is invalidated so its next prepare runs with the new
    // delegate in place.
    m_collectionDelegate = delegate;
    UIScrollView::setDelegate(delegate);
    m_layout->invalidateLayout();
}

void UICollectionView::setBackgroundView(std::shared_ptr<UIView> view) {
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    // Index 0 puts the background behind the decorations and cells; cellInsertionIndex() and
    // tileDecorations() assume it is the first subview when present.
    if (m_backgroundView) insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

void UICollectionView::registerCellFactory(const std::string& reuseIdentifier, CellFactory factory) {
    m_cellFactories[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& reuseIdentifier, const NSIndexPath&) {
    // The index path is unused: any pooled cell with this identifier is handed out, whichever item
    // asks.
    if (auto cell = m_reusableCells.take(reuseIdentifier)) return cell;
    auto factory = m_cellFactories.find(reuseIdentifier);
    if (factory == m_cellFactories.end()) {
        logError("collectionview", "no cell registered for \"" + reuseIdentifier + "\"");
        return nullptr;
    }
    auto cell = factory->second();
    if (cell) {
        // Only factory-made cells are stamped here; recycle() needs a non-empty identifier to put
        // a cell back into the pool, so a cell without one is dropped instead.
        cell->setReuseIdentifier(reuseIdentifier);
        cell->contentView();
    }
    return cell;
}

void UICollectionView::registerSupplementaryViewFactory(
    const std::string& kind, const std::string& reuseIdentifier, SupplementaryViewFactory factory) {
    // The key is the pair of kind and identifier, so one identifier can be registered separately
    // for a header kind and a footer kind.
    m_supplementaryFactories[{kind, reuseIdentifier}] = std::move(factory);
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind, const std::string& reuseIdentifier, const NSIndexPath&) {
    // The pool uses the same pair that recycleSupplementary() puts views back under.
    const PoolKey key {kind, reuseIdentifier};
    if (auto view = m_reusableSupplementaryViews.take(key)) return view;
    auto factory = m_supplementaryFactories.find(key);
    if (factory == m_supplementaryFactories.end()) {
        logError("collectionview", "no " + kind + " view registered for \"" + reuseIdentifier + "\"");
        return nullptr;
    }
    auto view = factory->second();
    if (view) view->setReuseIdentifier(reuseIdentifier);
    return view;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::supplementaryViewForElementKind(
    const std::string& kind, const NSIndexPath& indexPath) const {
    return VisibleViews::find(m_visibleSupplementaryViews, {kind, indexPath});
}

std::shared_ptr<UICollectionReusableView> UICollectionView::decorationViewForElementKind(
    const std::string& kind, const NSIndexPath& indexPath) const {
    return VisibleViews::find(m_visibleDecorationViews, {kind, indexPath});
}

std::optional<UICollectionViewLayoutAttributes>
UICollectionView::layoutAttributesForSupplementaryElementOfKind(
    const std::string& kind, const NSIndexPath& indexPath) {
    // Prepares first, so the layout answers from current counts rather than stale ones.
    prepareLayout();
    return m_layout->layoutAttributesForSupplementaryViewOfKind(kind, indexPath);
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItemAtIndexPath(
    const NSIndexPath& indexPath) const {
    return VisibleViews::find(m_visibleCells, indexPath);
}

std::vector<std::shared_ptr<UICollectionViewCell>> UICollectionView::visibleCells() const {
    return VisibleViews::views(m_visibleCells);
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() const {
    return VisibleViews::keys(m_visibleCells);
}

std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell& cell) const {
    return VisibleViews::keyOf(m_visibleCells, cell);
}

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint point) {
    // Probes a 1x1 rect at the point, then tests each cell frame with half-open edges. For a frame
    // at x 0 with width 50, x 50 misses it. Hidden cells and non-cell elements never match, and
    // the first hit in the layout's order wins.
    prepareLayout();
    for (const auto& attributes :
        m_layout->layoutAttributesForElementsInRect(CGRectMake(point.x, point.y, 1, 1))) {
        const CGRect& f = attributes.frame;
        if (attributes.representedElementCategory != UICollectionElementCategory::Cell) continue;
        if (!attributes.hidden && point.x >= f.origin.x && point.x < f.origin.x + f.size.width
            && point.y >= f.origin.y && point.y < f.origin.y + f.size.height)
            return attributes.indexPath;
    }
    return std::nullopt;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionView::layoutAttributesForItemAtIndexPath(
    const NSIndexPath& indexPath) {
    prepareLayout();
    return m_layout->layoutAttributesForItemAtIndexPath(indexPath);
}

void UICollectionView::ensureCounts() {
    // Counts are read once and cached until m_countsValid is cleared.
    if (m_countsValid) return;
    // The flag is set before calling out, so a data source that asks this view for counts while
    // answering gets the partial cache instead of recursing.
    m_countsValid = true;
    m_counts.clear();
    auto source = dataSource();
    if (!source) return;
    // Negative answers are clamped to 0: -1 sections gives none, and -3 items gives an empty
    // section. With no data source the cache is valid but empty.
    const int sections = std::max(0, source->numberOfSectionsInCollectionView(*this));
    for (int section = 0; section < sections; ++section)
        m_counts.push_back(std::max(0, source->collectionViewNumberOfItemsInSection(*this, section)));
}

int UICollectionView::numberOfSections() {
    ensureCounts();
    return int(m_counts.size());
}

int UICollectionView::numberOfItemsInSection(int section) {
    ensureCounts();
    // Sections out of range, negative ones included, answer 0.
    return section >= 0 && section < int(m_counts.size()) ? m_counts[section] : 0;
}

bool UICollectionView::isValid(const NSIndexPath& indexPath) {
    // A path is valid only when its row lies in [0, count) of an existing section; a row in an
    // unknown section fails because that count is 0.
    return indexPath.row >= 0 && indexPath.row < numberOfItemsInSection(indexPath.section);
}

void UICollectionView::reloadData() {
    // The selection is cleared because index paths may name other items after a reload. Every
    // visible view goes back to a pool, and retiling waits for the next layout pass.
    m_countsValid = false;
    m_selected.clear();
    recycleAll();
    m_layout->invalidateLayout();
    setNeedsLayout();
}

void UICollectionView::reloadSections(const std::set<int>& sections) {
    // Only the cells, supplementary views and selections in the given sections are dropped.
    // Decoration views are left to tile(), which recycles any the layout no longer wants. tile()
    // runs at once rather than at the next layout pass.
    m_countsValid = false;
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (!sections.contains(it->first.section)) {
            ++it;
            continue;
        }
        recycle(it->second);
        it = m_visibleCells.erase(it);
    }
    for (auto it = m_visibleSupplementaryViews.begin(); it != m_visibleSupplementaryViews.end();) {
        if (!sections.contains(it->first.second.section)) {
            ++it;
            continue;
        }
        recycleSupplementary(it->first.first, it->second);
        it = m_visibleSupplementaryViews.erase(it);
    }
    std::erase_if(m_selected, [&](const NSIndexPath& path) { return sections.contains(path.section); });
    m_layout->invalidateLayout();
    tile();
}

void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
    // Outside a batch, the call wraps itself in a one-off batch with no completion and re-enters;
    // m_batch then exists and the paths are recorded. Duplicate paths collapse in the set.
    if (!m_batch) {
        performBatchUpdates([&] { insertItemsAtIndexPaths(indexPaths); }, {});
        return;
    }
    m_batch->inserted.insert(indexPaths.begin(), indexPaths.end());
}

void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
    if (!m_batch) {
        performBatchUpdates([&] { deleteItemsAtIndexPaths(indexPaths); }, {});
        return;
    }
    m_batch->deleted.insert(indexPaths.begin(), indexPaths.end());
}

void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
    if (!m_batch) {
        performBatchUpdates([&] { reloadItemsAtIndexPaths(indexPaths); }, {});
        return;
    }
    m_batch->reloaded.insert(indexPaths.begin(), indexPaths.end());
}

void UICollectionView::performBatchUpdates(
    const std::function<void()>& updates, std::function<void(bool finished)> completion) {
    // shared_from_this() requires the view to be owned by a shared_ptr. The strong reference keeps
    // the view alive if updates or the completion drop its last other owner.
    auto keepAlive = shared_from_this();
    // A nested call feeds the outer batch and reports completion(true) at once, before the outer
    // batch is checked or animated.
    if (m_batch) {
        // A nested batch joins the outer one.
        if (updates) updates();
        if (completion) completion(true);
        return;
    }
    // Counts not read yet are read now, before the updates change the model, so applyBatch()
    // compares against the state before the updates.
    ensureCounts();
    m_batch.emplace();
    if (updates) updates();
    // m_batch is cleared before applying, so insert, delete or reload calls made during
    // applyBatch() start batches of their own.
    Batch batch = std::move(*m_batch);
    m_batch.reset();
    applyBatch(batch, std::move(completion));
}

void UICollectionView::applyBatch(const Batch& batch, std::function<void(bool)> completion) {
    // Keeps the counts from before the batch, then rereads them from the data source.
    const std::vector<int> oldCounts = m_counts;
    m_countsValid = false;
    ensureCounts();
    // On a mismatch the view falls back to a full reload, lays out at once and reports
    // completion(true) without animating.
    if (!batchMatchesCounts(batch, oldCounts)) {
        logError("collectionview", "batch updates do not match the data source's new counts; reloading");
        reloadData();
        layoutIfNeeded();
        if (completion) completion(true);
        return;
    }
    carryThroughBatch(batch);
    m_layout->invalidateLayout();
    prepareLayout();
    // Only a weak reference goes into the completion, so a pending animation does not keep the
    // view alive; the retile is skipped if the view is gone by then.
    std::weak_ptr<UICollectionView> weakSelf = sharedFrom(this);
    UIView::animateWithDuration(
        kUpdateAnimationDuration, [this] { moveVisibleViewsToLayout(); },
        [weakSelf, completion = std::move(completion)](bool finished) {
            if (auto self = weakSelf.lock()) self->tile();
            if (completion) completion(finished);
        });
    // Retiles right away to place cells for newly visible items; the completion retiles again when
    // the animation ends.
    tile();
}

bool UICollectionView::batchMatchesCounts(const Batch& batch, const std::vector<int>& oldCounts) const {
    // The number of sections must not change. Deleted paths must name old sections and inserted
    // paths new ones.
    if (oldCounts.size() != m_counts.size()) return false;
    for (const auto& path : batch.deleted)
        if (path.section < 0 || path.section >= int(oldCounts.size())) return false;
    for (const auto& path : batch.inserted)
        if (path.section < 0 || path.section >= int(m_counts.size())) return false;
    // Items changed in one section, or -1 when one lies outside the count.
    auto inSection = [](const std::set<NSIndexPath>& paths, int section, int limit) {
        // Returns -1 as soon as a row is outside [0, limit), so one bad path fails the whole
        // batch.
        int n = 0;
        for (const auto& path : paths) {
            if (path.section != section) continue;
            if (path.row < 0 || path.row >= limit) return -1;
            ++n;
        }
        return n;
    };
    // Each section's new count must follow from its old count and the changes.
    for (int section = 0; section < int(m_counts.size()); ++section) {
        const int before = oldCounts[size_t(section)], after = m_counts[size_t(section)];
        // Deleted and reloaded rows are checked against the old count, inserted rows against the
        // new count.
        const int deleted = inSection(batch.deleted, section, before);
        const int inserted = inSection(batch.inserted, section, after);
        const int reloaded = inSection(batch.reloaded, section, before);
        // Example: before 4, delete rows {1,3}, insert {0}; after must be 4 - 2 + 1 = 3. Reloads
        // do not change the count.
        if (deleted < 0 || inserted < 0 || reloaded < 0 || after != before - deleted + inserted) return false;
    }
    return true;
}

void UICollectionView::carryThroughBatch(const Batch& batch) {
    std::map<NSIndexPath, std::shared_ptr<UICollectionViewCell>> moved;
    // Cells are rebuilt into a map keyed by their paths after the changes. A cell with no new
    // path, or one whose item was reloaded, goes back to the pool, so tile() asks the data source
    // for a fresh one.
    for (auto& [path, cell] : m_visibleCells) {
        auto target = indexPathAfterChanges(path, batch.deleted, batch.inserted);
        if (!target || batch.reloaded.contains(path))
            recycle(cell);
        else
            moved.emplace(*target, cell);
    }
    m_visibleCells = std::move(moved);
    std::set<NSIndexPath> selected;
    // Reloaded paths are not checked here, so a reloaded item whose path survives stays selected.
    for (const auto& path : m_selected)
        if (auto target = indexPathAfterChanges(path, batch.deleted, batch.inserted))
            selected.insert(*target);
    m_selected = std::move(selected);
}

void UICollectionView::moveVisibleViewsToLayout() {
    // Frames change only where the layout has attributes; other views keep their old frames until
    // the next tile().
    for (auto& [path, cell] : m_visibleCells) {
        if (auto attributes = m_layout->layoutAttributesForItemAtIndexPath(path))
            cell->setFrame(attributes->frame);
    }
    for (auto& [key, view] : m_visibleDecorationViews) {
        if (auto attributes = m_layout->layoutAttributesForDecorationViewOfKind(key.first, key.second))
            view->setFrame(attributes->frame);
    }
    for (auto& [key, view] : m_visibleSupplementaryViews) {
        if (auto attributes = m_layout->layoutAttributesForSupplementaryViewOfKind(key.first, key.second))
            view->setFrame(attributes->frame);
    }
}

void UICollectionView::selectItemAtIndexPath(
    const NSIndexPath& indexPath, bool animated, unsigned scrollPosition) {
    // Invalid paths and disabled selection are ignored silently.
    if (!isValid(indexPath) || !m_allowsSelection) return;
    if (!m_allowsMultipleSelection) {
        // The set is copied because deselectItemAtIndexPath() erases from m_selected during the
        // loop.
        for (const auto& path : std::set(m_selected))
            if (path != indexPath) deselectItemAtIndexPath(path, animated);
    }
    m_selected.insert(indexPath);
    if (auto cell = cellForItemAtIndexPath(indexPath)) cell->setSelected(true);
    if (scrollPosition != UICollectionViewScrollPositionNone)
        scrollToItemAtIndexPath(indexPath, scrollPosition, animated);
}

void UICollectionView::deselectItemAtIndexPath(const NSIndexPath& indexPath, bool) {
    m_selected.erase(indexPath);
    if (auto cell = cellForItemAtIndexPath(indexPath)) cell->setSelected(false);
}

void UICollectionView::scrollToItemAtIndexPath(
    const NSIndexPath& indexPath, unsigned position, bool animated) {
    auto attributes = layoutAttributesForItemAtIndexPath(indexPath);
    if (!attributes) return;
    const CGRect item = attributes->frame;
    const CGSize size = bounds().size;
    CGPoint offset = contentOffset();
    // Flags are applied in order, so Bottom wins over the other vertical flags and Right over the
    // other horizontal ones. Example: an item at y 400, height 100, in a 300-high view, centred
    // gives 400 + 50 - 150 = 300 before clamping.
    if (position & UICollectionViewScrollPositionTop) offset.y = item.origin.y;
    if (position & UICollectionViewScrollPositionCenteredVertically)
        offset.y = item.origin.y + item.size.height / 2 - size.height / 2;
    if (position & UICollectionViewScrollPositionBottom)
        offset.y = item.origin.y + item.size.height - size.height;
    if (position & UICollectionViewScrollPositionLeft) offset.x = item.origin.x;
    if (position & UICollectionViewScrollPositionCenteredHorizontally)
        offset.x = item.origin.x + item.size.width / 2 - size.width / 2;
    if (position & UICollectionViewScrollPositionRight)
        offset.x = item.origin.x + item.size.width - size.width;
    // With no position, the computed offset is ignored and the scroll view scrolls only as far as
    // needed to show the item.
    if (position == UICollectionViewScrollPositionNone) {
        scrollRectToVisible(item, animated);
        return;
    }
    // Clamping keeps items near the content edges from scrolling past the content.
    const CGPoint low = minimumContentOffset(), high = maximumContentOffset();
    setContentOffset(
        CGPoint {std::clamp(offset.x, low.x, high.x), std::clamp(offset.y, low.y, high.y)}, animated);
}

void UICollectionView::tapEnded(CGPoint point) {
    // Unlike selectItemAtIndexPath(), a tap asks the delegate before each change and reports each
    // change to it.
    if (!m_allowsSelection) return;
    auto path = indexPathForItemAtPoint(point);
    if (!path) return;
    // Delegate callbacks may drop the last other owner, so a strong reference is held until the
    // method returns.
    auto keepAlive = shared_from_this();
    auto delegate = this->delegate();
    // Tapping a selected item deselects it only in multiple-selection mode; in single mode the tap
    // falls through, and the delegate is asked about and told of a selection again.
    if (m_selected.contains(*path) && m_allowsMultipleSelection) {
        if (delegate && !delegate->collectionViewShouldDeselectItemAtIndexPath(*this, *path)) return;
        deselectItemAtIndexPath(*path, false);
        if (delegate) delegate->collectionViewDidDeselectItemAtIndexPath(*this, *path);
        return;
    }
    if (delegate && !delegate->collectionViewShouldSelectItemAtIndexPath(*this, *path)) return;
    if (!m_allowsMultipleSelection) {
        // Iterates a copy, since each deselect erases from m_selected.
        for (const auto& old : std::set(m_selected)) {
            if (old == *path) continue;
            deselectItemAtIndexPath(old, false);
            if (delegate) delegate->collectionViewDidDeselectItemAtIndexPath(*this, old);
        }
    }
    m_selected.insert(*path);
    if (auto cell = cellForItemAtIndexPath(*path)) cell->setSelected(true);
    if (delegate) delegate->collectionViewDidSelectItemAtIndexPath(*this, *path);
}

void UICollectionView::prepareLayout() {
    // Counts are refreshed first, so a layout that asks this view for counts while preparing gets
    // current ones. The content size is reset only when the layout actually prepared.
    ensureCounts();
    if (m_layout->needsPrepare()) {
        m_layout->prepareIfNeeded();
        setContentSize(m_layout->collectionViewContentSize());
    }
}

void UICollectionView::recycle(const std::shared_ptr<UICollectionViewCell>& cell) {
    cell->removeFromSuperview();
    // Selection and highlight are reset so a reused cell starts unselected; tile() sets the
    // selection again when the cell reappears.
    cell->setSelected(false);
    cell->setHighlighted(false);
    if (!cell->reuseIdentifier().empty()) m_reusableCells.put(cell->reuseIdentifier(), cell);
}

void UICollectionView::recycleAll() {
    for (auto& [path, cell] : m_visibleCells)
        recycle(cell);
    m_visibleCells.clear();
    for (auto& [key, view] : m_visibleSupplementaryViews)
        recycleSupplementary(key.first, view);
    m_visibleSupplementaryViews.clear();
    for (auto& [key, view] : m_visibleDecorationViews) {
        view->removeFromSuperview();
        // Decoration views are pooled by kind alone, since tileDecorations() takes them back by
        // kind.
        m_reusableDecorationViews.put(key.first, view);
    }
    m_visibleDecorationViews.clear();
}

size_t UICollectionView::cellInsertionIndex() const {
    // Example: with a background and 2 decoration views, cells go in at index 3, above all of
    // them.
    return (m_backgroundView ? 1 : 0) + m_visibleDecorationViews.size();
}

void UICollectionView::tileDecorations(const std::vector<UICollectionViewLayoutAttributes>& found) {
    // Holds pointers into found, which outlives this call. A repeated kind and index path keeps
    // the last attributes seen.
    std::map<SupplementaryKey, const UICollectionViewLayoutAttributes*> wanted;
    for (const auto& attributes : found)
        if (attributes.representedElementCategory == UICollectionElementCategory::DecorationView)
            wanted[{attributes.representedElementKind, attributes.indexPath}] = &attributes;
    for (auto it = m_visibleDecorationViews.begin(); it != m_visibleDecorationViews.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        m_reusableDecorationViews.put(it->first.first, it->second);
        it = m_visibleDecorationViews.erase(it);
    }
    for (const auto& [key, attributes] : wanted) {
        auto it = m_visibleDecorationViews.find(key);
        if (it == m_visibleDecorationViews.end()) {
            // Decoration views come from the layout, not the data source: a pooled view of the
            // kind is reused first, otherwise the layout's factory for the kind makes one.
            auto view = m_reusableDecorationViews.take(key.first);
            if (!view) {
                if (auto factory = m_layout->decorationViewFactory(key.first)) view = factory();
            }
            // A kind the layout never registered shows nothing.
            if (!view) continue;
            // Behind every cell, above the background.
            insertSubview(view, m_backgroundView ? 1 : 0);
            it = m_visibleDecorationViews.emplace(key, view).first;
        }
        auto& view = it->second;
        // The frame is set only when it differs; alpha, hidden and the full attributes are applied
        // every time.
        if (view->frame() != attributes->frame) view->setFrame(attributes->frame);
        view->setAlpha(attributes->alpha);
        view->setHidden(attributes->hidden);
        view->applyLayoutAttributes(*attributes);
    }
}

void UICollectionView::recycleSupplementary(
    const std::string& kind, const std::shared_ptr<UICollectionReusableView>& view) {
    view->removeFromSuperview();
    if (!view->reuseIdentifier().empty())
        m_reusableSupplementaryViews.put({kind, view->reuseIdentifier()}, view);
}

void UICollectionView::tileSupplementary(const std::vector<UICollectionViewLayoutAttributes>& found) {
    std::map<SupplementaryKey, const UICollectionViewLayoutAttributes*> wanted;
    for (const auto& attributes : found) {
        if (attributes.representedElementCategory != UICollectionElementCategory::SupplementaryView) continue;
        // Sections missing from the current counts are skipped, so a layout still holding an old
        // section does not make the data source build a view for it.
        if (attributes.indexPath.section < 0 || attributes.indexPath.section >= numberOfSections()) continue;
        wanted[{attributes.representedElementKind, attributes.indexPath}] = &attributes;
    }
    for (auto it = m_visibleSupplementaryViews.begin(); it != m_visibleSupplementaryViews.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        recycleSupplementary(it->first.first, it->second);
        it = m_visibleSupplementaryViews.erase(it);
    }
    auto source = dataSource();
    if (!source) return;
    // Asked in the layout's order.
    for (const auto& attributes : found) {
        const SupplementaryKey key {attributes.representedElementKind, attributes.indexPath};
        // found may hold the same key twice. Only the entry that won in wanted, the last one, is
        // placed, and the loop still runs in the layout's order.
        if (wanted[key] != &attributes) continue;
        auto it = m_visibleSupplementaryViews.find(key);
        if (it == m_visibleSupplementaryViews.end()) {
            auto view = source->collectionViewViewForSupplementaryElementOfKind(*this, key.first, key.second);
            // A source that gives no view leaves the place empty; it is asked again next time.
            if (!view) continue;
            it = m_visibleSupplementaryViews.emplace(key, view).first;
            // addSubview() puts supplementary views above all cells, including cells inserted
            // later at cellInsertionIndex().
            addSubview(view);
        }
        auto& view = it->second;
        if (view->frame() != attributes.frame) view->setFrame(attributes.frame);
        view->setAlpha(attributes.alpha);
        view->setHidden(attributes.hidden);
        view->applyLayoutAttributes(attributes);
    }
}

void UICollectionView::layoutSubviews() {
    // The background is kept at bounds() on every layout pass.
    if (m_backgroundView) m_backgroundView->setFrame(bounds());
    tile();
}

void UICollectionView::contentOffsetDidChange() {
    // The layout decides whether the new bounds need a full re-prepare. tile() then fills the area
    // that just came into view.
    if (m_layout->shouldInvalidateLayoutForBoundsChange(bounds())) m_layout->invalidateLayout();
    if (m_backgroundView) m_backgroundView->setFrame(bounds());
    tile();
}

void UICollectionView::tile() {
    prepareLayout();
    auto source = dataSource();
    // Only elements intersecting bounds() are considered visible.
    const auto found = m_layout->layoutAttributesForElementsInRect(bounds());
    std::map<NSIndexPath, const UICollectionViewLayoutAttributes*> wanted;
    for (const auto& attributes : found)
        if (attributes.representedElementCategory == UICollectionElementCategory::Cell
            && isValid(attributes.indexPath))
            wanted[attributes.indexPath] = &attributes;
    // Stale cells are recycled before the data source is asked for new ones, so its dequeue calls
    // can reuse cells freed in this same pass.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        recycle(it->second);
        it = m_visibleCells.erase(it);
    }
    tileSupplementary(found);
    tileDecorations(found);
    // With no data source, existing cells keep their places but no new ones are made.
    if (!source) return;
    auto delegate = this->delegate();
    for (const auto& [path, attributes] : wanted) {
        auto& slot = m_visibleCells[path];
        const bool fresh = !slot;
        if (fresh) {
            slot = source->collectionViewCellForItemAtIndexPath(*this, path);
            // If the data source gives no cell, a bare cell is put in its place so every wanted
            // path has a view.
            if (!slot) {
                // A data source that gives no cell leaves an empty place, not a broken view.
                slot = std::make_shared<UICollectionViewCell>();
            }
        }
        if (slot->frame() != attributes->frame) slot->setFrame(attributes->frame);
        slot->setAlpha(attributes->alpha);
        slot->setHidden(attributes->hidden);
        slot->applyLayoutAttributes(*attributes);
        // Cells already shown only get their geometry refreshed. Selection, the willDisplay
        // callback and insertion happen once, when a cell first appears.
        if (!fresh) continue;
        slot->setSelected(m_selected.contains(path));
        if (delegate) delegate->collectionViewWillDisplayCell(*this, *slot, path);
        // Inserted above the background and decorations but below the supplementary views.
        insertSubview(slot, cellInsertionIndex());
    }
}
