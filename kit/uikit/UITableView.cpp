/*
 * Lists rows on a scroll view. rebuildGeometry asks the data source and delegate for section, row,
 * header and footer sizes and caches their tops and heights in m_sections. tile turns the part
 * inside the bounds into cells and section views, and sends cells that leave it to
 * m_reusableCells. Most changes only set m_needsReload, so the geometry is rebuilt lazily on the
 * next query or layout. Row insertions and deletions are collected between beginUpdates and
 * endUpdates, checked against the data source's new counts, and animated from old frames to new
 * ones. Touches are first checked for a sideways swipe, which shows a delete button, before the
 * scroll view sees them; taps select rows through the delegate.
 */
#include "kit/uikit/UITableView.h"

#include "kit/foundation/Log.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UILabel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Plain style's default section header and footer height.
constexpr double kPlainTitleHeight = 22;
// Grouped heights used for a titled header or footer when the delegate asks for the automatic
// size.
constexpr double kGroupedTitleHeaderHeight = 45;
constexpr double kGroupedTitleFooterHeight = 30;
constexpr double kGroupedGap = 10;
constexpr double kTitleMargin = 15;
constexpr double kRowAnimationDuration = 0.3;
// Sideways travel that makes a touch a swipe, and how much sideways it must be.
constexpr double kSwipeDistance = 15;
constexpr double kSwipeSlope = 2;

// Overlap test of a vertical span against the visible rect, with open ends. A zero or negative
// height never counts as visible, so empty headers and footers get no view. Example: top 100,
// height 44 and a visible rect starting at y 144 gives 144 > 144, false, so the row is off screen.
bool intersects(double top, double height, const CGRect& visible) {
    return height > 0 && top < visible.origin.y + visible.size.height && top + height > visible.origin.y;
}

} // namespace

// Plain style defaults header and footer heights to the title height; grouped style defaults them
// to the gap between groups.
UITableView::UITableView(CGRect frame, UITableViewStyle style)
    : UIScrollView(frame)
    , m_style(style)
    , m_sectionHeaderHeight(style == UITableViewStyle::Plain ? kPlainTitleHeight : kGroupedGap)
    , m_sectionFooterHeight(style == UITableViewStyle::Plain ? kPlainTitleHeight : kGroupedGap) {
    // Vertical bounce is on, so a table shorter than its bounds can still be dragged.
    setAlwaysBounceVertical(true);
    setBackgroundColor(
        style == UITableViewStyle::Plain ? UIColor::whiteColor() : UIColor::colorWithRGB255(239, 239, 244));
}

// The cached geometry came from the old data source, so everything is reset through reloadData.
void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> dataSource) {
    m_dataSource = std::move(dataSource);
    reloadData();
}

// The same object is also given to the scroll view, so it gets the scroll callbacks too. It is
// held weakly in both places.
void UITableView::setDelegate(const std::shared_ptr<UITableViewDelegate>& delegate) {
    m_tableDelegate = delegate;
    UIScrollView::setDelegate(delegate);
    reloadData();
}

void UITableView::setRowHeight(double height) {
    m_rowHeight = height;
    reloadData();
}

void UITableView::setSectionHeaderHeight(double height) {
    m_sectionHeaderHeight = height;
    reloadData();
}

void UITableView::setSectionFooterHeight(double height) {
    m_sectionFooterHeight = height;
    reloadData();
}

// The old header leaves the view tree before it is replaced. The reload is needed because the
// header's height shifts every section down or up.
void UITableView::setTableHeaderView(std::shared_ptr<UIView> view) {
    if (m_tableHeaderView) m_tableHeaderView->removeFromSuperview();
    m_tableHeaderView = std::move(view);
    if (m_tableHeaderView) addSubview(m_tableHeaderView);
    reloadData();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view) {
    if (m_tableFooterView) m_tableFooterView->removeFromSuperview();
    m_tableFooterView = std::move(view);
    if (m_tableFooterView) addSubview(m_tableFooterView);
    reloadData();
}

void UITableView::setEditing(bool editing, bool animated) {
    // Any delete confirmation is put away even when the editing state does not change.
    hideDeleteConfirmation();
    if (m_editing == editing) return;
    m_editing = editing;
    // Only cells on screen are updated here; others get the state from prepareCell when they are
    // tiled.
    for (const auto& [path, cell] : m_visibleCells) {
        cell->setEditingStyle(editingStyleForRow(path));
        cell->setEditing(editing, animated);
    }
    setNeedsLayout();
}

void UITableView::registerCellFactory(const std::string& reuseIdentifier, CellFactory factory) {
    m_cellFactories[reuseIdentifier] = std::move(factory);
}

// Takes from the reuse queue first, then from a registered factory. Returns nullptr when neither
// exists for the identifier.
std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(
    const std::string& reuseIdentifier) {
    if (auto cell = m_reusableCells.take(reuseIdentifier)) return cell;
    auto factory = m_cellFactories.find(reuseIdentifier);
    if (factory != m_cellFactories.end()) return factory->second(reuseIdentifier);
    return nullptr;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& indexPath) const {
    return VisibleViews::find(m_visibleCells, indexPath);
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() const {
    return VisibleViews::views(m_visibleCells);
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() const {
    return VisibleViews::keys(m_visibleCells);
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) const {
    return VisibleViews::keyOf(m_visibleCells, cell);
}

// Marks the geometry stale and drops the selection, the confirmation, every cell and every section
// view. Nothing is rebuilt until the next layout or query.
void UITableView::reloadData() {
    m_needsReload = true;
    m_selected.clear();
    m_confirmationPath.reset();
    recycleCells([](const NSIndexPath&) { return true; });
    for (auto* views : {&m_headerViews, &m_footerViews}) {
        for (auto& [section, view] : *views)
            view->removeFromSuperview();
        views->clear();
    }
    setNeedsLayout();
}

// Only these sections' cells and views are recycled, but m_needsReload makes the tile below
// rebuild the whole geometry at once.
void UITableView::reloadSections(const std::set<int>& sections) {
    m_needsReload = true;
    recycleCells([&](const NSIndexPath& path) { return sections.contains(path.section); });
    for (auto* views : {&m_headerViews, &m_footerViews}) {
        for (int section : sections) {
            auto it = views->find(section);
            if (it == views->end()) continue;
            it->second->removeFromSuperview();
            views->erase(it);
        }
    }
    tile();
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
    // Inside an update batch a reload is only noted; carryThroughUpdate recycles those cells when
    // the batch is applied.
    if (m_update) {
        m_update->reloaded.insert(indexPaths.begin(), indexPaths.end());
        return;
    }
    m_needsReload = true;
    const std::set<NSIndexPath> reloaded(indexPaths.begin(), indexPaths.end());
    recycleCells([&](const NSIndexPath& path) { return reloaded.contains(path); });
    tile();
}

void UITableView::insertRowsAtIndexPaths(
    const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation) {
    // Called outside a batch, the call wraps itself in one, so it is animated alone.
    if (!m_update) {
        beginUpdates();
        insertRowsAtIndexPaths(indexPaths, animation);
        endUpdates();
        return;
    }
    // Giving the same path twice keeps the last animation.
    for (const auto& path : indexPaths)
        m_update->inserted[path] = animation;
}

void UITableView::deleteRowsAtIndexPaths(
    const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation) {
    if (!m_update) {
        beginUpdates();
        deleteRowsAtIndexPaths(indexPaths, animation);
        endUpdates();
        return;
    }
    for (const auto& path : indexPaths)
        m_update->deleted[path] = animation;
}

void UITableView::beginUpdates() {
    // Batches nest: only the outermost beginUpdates creates the pending Update.
    if (m_updateDepth++ == 0) m_update.emplace();
}

void UITableView::endUpdates() {
    // An unmatched endUpdates is ignored, and only the outermost one applies. The Update is moved
    // out and reset before it is applied, so updates started by callbacks during the apply open a
    // new batch.
    if (m_updateDepth == 0 || --m_updateDepth > 0) return;
    Update update = std::move(*m_update);
    m_update.reset();
    applyUpdate(update);
}

void UITableView::applyUpdate(const Update& update) {
    // Data source and delegate callbacks during the update may drop the table's last owner.
    auto keepAlive = shared_from_this();
    // Nothing was laid out yet, so there are no old frames to move from.
    if (m_needsReload) {
        // Nothing was laid out yet: there is nothing to move from.
        reloadData();
        tile();
        return;
    }
    // Old geometry is copied before the rebuild. It is used to check counts and to find the old
    // tops of rows that were off screen.
    const std::vector<Section> old = m_sections;
    rebuildGeometry();
    // On a mismatch the table falls back to a full reload with no animation.
    if (!updateMatchesCounts(update, old)) {
        logError("tableview", "row updates do not match the data source's new counts; reloading");
        reloadData();
        tile();
        return;
    }
    // Must run before tile: it moves visible cells to their new paths, so tile keeps them instead
    // of asking the data source for new ones.
    const UpdateStart start = carryThroughUpdate(update);
    // Lay out the new rows, then start every view where it was and move it to its new place.
    tile();
    animateUpdate(movesFromStart(update, old, start), start.leaving);
}

// Example: a section that had 5 rows, with 2 deleted and 1 inserted, must now report 4. Deleted
// paths are checked against the old count and inserted ones against the new count.
bool UITableView::updateMatchesCounts(const Update& update, const std::vector<Section>& old) const {
    // A change in the number of sections always fails the check, so it ends in a full reload.
    if (old.size() != m_sections.size()) return false;
    // Rows changed in one section, or -1 when a path lies outside the counts.
    auto countIn = [&](const auto& paths, int section, int limit) {
        int n = 0;
        for (const auto& entry : paths) {
            const NSIndexPath& path = entry.first;
            // A path with a bad section or a negative row fails the count for every section, not
            // only its own.
            if (path.section < 0 || path.section >= int(old.size()) || path.row < 0) return -1;
            if (path.section != section) continue;
            if (path.row >= limit) return -1;
            ++n;
        }
        return n;
    };
    // Each section's new count must follow from its old count and the changes.
    for (int section = 0; section < int(old.size()); ++section) {
        const int before = int(old[section].rowHeights.size());
        const int after = int(m_sections[section].rowHeights.size());
        const int deleted = countIn(update.deleted, section, before);
        const int inserted = countIn(update.inserted, section, after);
        if (deleted < 0 || inserted < 0 || after != before - deleted + inserted) return false;
    }
    return true;
}

// Maps a path from before the batch to its place after it, through indexPathAfterChanges.
std::optional<NSIndexPath> UITableView::pathAfterUpdate(const Update& update, const NSIndexPath& path) {
    return indexPathAfterChanges(path, update.deleted, update.inserted);
}

// Sorts the visible cells. Deleted rows become leaving cells with their animation; reloaded rows
// go back to the reuse queue; the rest are given their new path, with their current frame recorded
// as the start. The selection and the confirmation path are moved the same way, and section view
// frames are recorded by view pointer.
UITableView::UpdateStart UITableView::carryThroughUpdate(const Update& update) {
    UpdateStart start;
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> kept;
    for (const auto& [path, cell] : m_visibleCells) {
        if (auto it = update.deleted.find(path); it != update.deleted.end()) {
            start.leaving.emplace_back(cell, it->second);
            continue;
        }
        if (update.reloaded.contains(path)) {
            enqueue(cell);
            continue;
        }
        // A row that was neither deleted nor reloaded is expected to have a place after the
        // update, so the result is dereferenced at once.
        const NSIndexPath target = *pathAfterUpdate(update, path);
        // The raw pointer lets movesFromStart check that tile kept this same cell at the new path.
        start.cells[target] = {cell.get(), cell->frame()};
        kept.emplace(target, cell);
    }
    m_visibleCells = std::move(kept);
    std::set<NSIndexPath> selected;
    for (const auto& path : m_selected)
        if (auto target = pathAfterUpdate(update, path)) selected.insert(*target);
    m_selected = std::move(selected);
    if (m_confirmationPath) m_confirmationPath = pathAfterUpdate(update, *m_confirmationPath);
    for (auto* views : {&m_headerViews, &m_footerViews})
        for (const auto& [section, view] : *views)
            start.sectionViews[view.get()] = view->frame();
    return start;
}

UITableView::ViewMoves UITableView::movesFromStart(
    const Update& update, const std::vector<Section>& old, const UpdateStart& start) {
    ViewMoves moves;
    // After tile, each visible cell is put at its start frame, and its laid-out frame is saved as
    // the end of the animation.
    for (const auto& [path, cell] : m_visibleCells) {
        const CGRect end = cell->frame();
        CGRect from = end;
        // Same cell at its new path: it slides from the frame it had before the update.
        if (auto it = start.cells.find(path); it != start.cells.end() && it->second.first == cell.get()) {
            from = it->second.second;
        } else if (auto inserted = update.inserted.find(path); inserted != update.inserted.end()) {
            // A new cell for an inserted row starts offset by its animation.
            from = insertionStart(*cell, inserted->second);
        } else {
            // A row that stayed but was off screen: it comes from its old place.
            for (int row = 0; row < int(old[path.section].rowTops.size()); ++row) {
                if (pathAfterUpdate(update, {path.section, row}) != path) continue;
                from.origin.y = old[path.section].rowTops[row];
                break;
            }
        }
        cell->setFrame(from);
        moves.emplace_back(cell, end);
    }
    // Header and footer views that existed before slide from their old frames; new ones just
    // appear in place.
    for (auto* views : {&m_headerViews, &m_footerViews}) {
        for (const auto& [section, view] : *views) {
            auto it = start.sectionViews.find(view.get());
            if (it == start.sectionViews.end()) continue;
            const CGRect end = view->frame();
            view->setFrame(it->second);
            moves.emplace_back(view, end);
        }
    }
    return moves;
}

// Example: Right on a 320-wide cell starts it at x 320 and slides it to 0. Top, Bottom and the
// other animations also start at alpha 0; the animation block sets alpha back to 1.
CGRect UITableView::insertionStart(UITableViewCell& cell, UITableViewRowAnimation animation) {
    CGRect start = cell.frame();
    switch (animation) {
    case UITableViewRowAnimation::None:
        break;
    case UITableViewRowAnimation::Right:
        start.origin.x += start.size.width;
        break;
    case UITableViewRowAnimation::Left:
        start.origin.x -= start.size.width;
        break;
    case UITableViewRowAnimation::Top:
        start.origin.y -= start.size.height;
        cell.setAlpha(0);
        break;
    case UITableViewRowAnimation::Bottom:
        start.origin.y += start.size.height;
        cell.setAlpha(0);
        break;
    default:
        cell.setAlpha(0);
        break;
    }
    return start;
}

// Leaving cells with None go back to the queue at once. The others stay as subviews in
// m_disappearingCells until the animation finishes.
void UITableView::animateUpdate(const ViewMoves& moves, const std::vector<LeavingCell>& leaving) {
    std::vector<std::shared_ptr<UITableViewCell>> gone;
    for (const auto& [cell, animation] : leaving) {
        if (animation == UITableViewRowAnimation::None) {
            enqueue(cell);
            continue;
        }
        m_disappearingCells.push_back(cell);
        gone.push_back(cell);
    }
    std::weak_ptr<UITableView> weakSelf = sharedFrom(this);
    UIView::animateWithDuration(
        kRowAnimationDuration,
        [&] {
            for (const auto& [view, end] : moves) {
                view->setFrame(end);
                view->setAlpha(1);
            }
            for (const auto& [cell, animation] : leaving)
                animateDisappearance(cell, animation);
        },
        [weakSelf, gone](bool) {
            auto self = weakSelf.lock();
            if (!self) return;
            for (const auto& cell : gone) {
                auto it = std::find(self->m_disappearingCells.begin(), self->m_disappearingCells.end(), cell);
                if (it == self->m_disappearingCells.end()) continue;
                self->m_disappearingCells.erase(it);
                self->enqueue(cell);
            }
            self->tile();
        });
}

// Mirror of insertionStart: moves the frame to where the cell exits. None leaves it in place.
void UITableView::animateDisappearance(
    const std::shared_ptr<UITableViewCell>& cell, UITableViewRowAnimation animation) {
    CGRect frame = cell->frame();
    switch (animation) {
    case UITableViewRowAnimation::None:
        return;
    case UITableViewRowAnimation::Right:
        frame.origin.x += frame.size.width;
        break;
    case UITableViewRowAnimation::Left:
        frame.origin.x -= frame.size.width;
        break;
    case UITableViewRowAnimation::Top:
        frame.origin.y -= frame.size.height;
        cell->setAlpha(0);
        break;
    case UITableViewRowAnimation::Bottom:
        frame.origin.y += frame.size.height;
        cell->setAlpha(0);
        break;
    default:
        cell->setAlpha(0);
        break;
    }
    cell->setFrame(frame);
}

// With no data source, no row can be edited.
bool UITableView::canEditRow(const NSIndexPath& indexPath) {
    auto source = dataSource();
    return source && source->tableViewCanEditRowAtIndexPath(*this, indexPath);
}

// Without a delegate, editable rows use the Delete style.
UITableViewCellEditingStyle UITableView::editingStyleForRow(const NSIndexPath& indexPath) {
    if (!canEditRow(indexPath)) return UITableViewCellEditingStyle::None;
    auto delegate = tableDelegate();
    return delegate ? delegate->tableViewEditingStyleForRowAtIndexPath(*this, indexPath)
                    : UITableViewCellEditingStyle::Delete;
}

// Brings a cell about to show into line with the table's editing and confirmation state. The tap
// callbacks hold the table weakly, so a cell does not keep its table alive.
void UITableView::prepareCell(UITableViewCell& cell, const NSIndexPath& indexPath) {
    cell.setEditingStyle(editingStyleForRow(indexPath));
    cell.setEditing(m_editing, false);
    cell.setShowingDeleteConfirmation(m_confirmationPath == indexPath, false);
    std::weak_ptr<UITableView> weakSelf = sharedFrom(this);
    cell.onEditingControlTap = [weakSelf](UITableViewCell& tapped) {
        if (auto self = weakSelf.lock()) self->commitEditing(tapped, tapped.editingStyle());
    };
    // The delete button reports None, so commitEditing can tell it apart from the delete control.
    cell.onDeleteConfirmationTap = [weakSelf](UITableViewCell& tapped) {
        if (auto self = weakSelf.lock()) self->commitEditing(tapped, UITableViewCellEditingStyle::None);
    };
}

// Deleting takes two steps: the Delete style only toggles the confirmation button, and the button
// (reported as None) commits Delete to the data source. Other styles go straight to the data
// source.
void UITableView::commitEditing(UITableViewCell& cell, UITableViewCellEditingStyle style) {
    auto keepAlive = shared_from_this();
    // A cell that is no longer visible has no path, and nothing happens.
    auto path = indexPathForCell(cell);
    if (!path) return;
    if (style == UITableViewCellEditingStyle::Delete) {
        // The delete control asks first: it shows (or puts away) the delete button.
        if (m_confirmationPath == path)
            hideDeleteConfirmation();
        else
            showDeleteConfirmation(*path);
        return;
    }
    if (style == UITableViewCellEditingStyle::None) {
        // The delete button: the data source deletes the row.
        hideDeleteConfirmation();
        style = UITableViewCellEditingStyle::Delete;
    }
    if (auto source = dataSource()) source->tableViewCommitEditingStyle(*this, style, *path);
}

// At most one row shows the delete button. An off-screen row gets it from prepareCell when it is
// tiled.
void UITableView::showDeleteConfirmation(const NSIndexPath& indexPath) {
    hideDeleteConfirmation();
    m_confirmationPath = indexPath;
    if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setShowingDeleteConfirmation(true, true);
}

void UITableView::hideDeleteConfirmation() {
    if (!m_confirmationPath) return;
    if (auto cell = cellForRowAtIndexPath(*m_confirmationPath))
        cell->setShowingDeleteConfirmation(false, true);
    m_confirmationPath.reset();
}

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // m_swipe follows one touch. It is Watching after a touch lands on a row, Swiped once the
    // touch goes sideways, and Swallowed when the touch only put the delete button away. Swiped
    // and Swallowed keep the rest of the touch from the scroll view.
    m_swipe = SwipeState::None;
    if (m_confirmationPath) {
        // A touch anywhere else in the table only puts the delete button away.
        hideDeleteConfirmation();
        m_swipe = SwipeState::Swallowed;
        return;
    }
    if (!m_editing && !touches.empty()) {
        // The swipe start is kept in window coordinates, so scrolling the content does not change
        // the distance measured.
        m_swipeStart = touches.front()->locationInView(nullptr);
        m_swipePath = indexPathForRowAtPoint(touches.front()->locationInView(this));
        if (m_swipePath) m_swipe = SwipeState::Watching;
    }
    UIScrollView::touchesBegan(touches, event);
}

void UITableView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (m_swipe == SwipeState::Swallowed || m_swipe == SwipeState::Swiped) return;
    if (m_swipe == SwipeState::Watching && !touches.empty()) {
        const CGPoint point = touches.front()->locationInView(nullptr);
        const double dx = point.x - m_swipeStart.x;
        const double dy = point.y - m_swipeStart.y;
        // Once the scroll view is dragging, the touch is no longer a swipe candidate.
        if (isDragging()) {
            m_swipe = SwipeState::None;
        } else if (std::abs(dx) >= kSwipeDistance && std::abs(dx) >= kSwipeSlope * std::abs(dy)) {
            // Sideways: not a tap and not a scroll. Only a leftward swipe deletes.
            m_swipe = SwipeState::Swiped;
            // Cancels the scroll view's tracking, so the release is not taken as a tap.
            if (isTracking()) UIScrollView::touchesCancelled(touches, event);
            const NSIndexPath path = *m_swipePath;
            if (dx < 0 && editingStyleForRow(path) == UITableViewCellEditingStyle::Delete)
                showDeleteConfirmation(path);
            return;
        }
    }
    UIScrollView::touchesMoved(touches, event);
}

void UITableView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // The state is reset for the next touch whichever way this one ended.
    const SwipeState swipe = std::exchange(m_swipe, SwipeState::None);
    if (swipe == SwipeState::Swallowed || swipe == SwipeState::Swiped) return;
    UIScrollView::touchesEnded(touches, event);
}

void UITableView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    const SwipeState swipe = std::exchange(m_swipe, SwipeState::None);
    if (swipe == SwipeState::Swallowed || swipe == SwipeState::Swiped) return;
    UIScrollView::touchesCancelled(touches, event);
}

int UITableView::numberOfSections() {
    ensureGeometry();
    return int(m_sections.size());
}

// Rebuilds stale geometry first; an out-of-range section has 0 rows.
int UITableView::numberOfRowsInSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= int(m_sections.size())) return 0;
    return int(m_sections[section].rowHeights.size());
}

// Checks against the cached geometry without rebuilding it, so callers call ensureGeometry first.
bool UITableView::isValid(const NSIndexPath& indexPath) const {
    return indexPath.section >= 0 && indexPath.section < int(m_sections.size()) && indexPath.row >= 0
        && indexPath.row < int(m_sections[indexPath.section].rowHeights.size());
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& indexPath) {
    ensureGeometry();
    if (!isValid(indexPath)) return CGRectZero;
    const Section& s = m_sections[indexPath.section];
    // Rows span the full bounds width.
    return CGRectMake(0, s.rowTops[indexPath.row], bounds().size.width, s.rowHeights[indexPath.row]);
}

CGRect UITableView::rectForHeaderInSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= int(m_sections.size())) return CGRectZero;
    const Section& s = m_sections[section];
    return CGRectMake(0, s.top, bounds().size.width, s.headerHeight);
}

CGRect UITableView::rectForFooterInSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= int(m_sections.size())) return CGRectZero;
    const Section& s = m_sections[section];
    // A footer sits under the last row, or right under the header in an empty section.
    const double bottom = s.rowTops.empty() ? s.top + s.headerHeight : s.rowTops.back() + s.rowHeights.back();
    return CGRectMake(0, bottom, bounds().size.width, s.footerHeight);
}

// Binary search on each section's row tops: upper_bound finds the first top past y, and the row
// before it is checked against its bottom. Example: tops 0, 44, 88 with height 44 and y 50 give
// row 1. Points on headers, footers or outside the width find no row.
std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
    ensureGeometry();
    if (point.x < 0 || point.x >= bounds().size.width) return std::nullopt;
    for (int section = 0; section < int(m_sections.size()); ++section) {
        const Section& s = m_sections[section];
        auto it = std::upper_bound(s.rowTops.begin(), s.rowTops.end(), point.y);
        if (it == s.rowTops.begin()) continue;
        const int row = int(it - s.rowTops.begin()) - 1;
        if (point.y < s.rowTops[row] + s.rowHeights[row]) return NSIndexPath {section, row};
    }
    return std::nullopt;
}

void UITableView::scrollToRowAtIndexPath(
    const NSIndexPath& indexPath, UITableViewScrollPosition position, bool animated) {
    // The rect is asked for first so that the geometry is fresh before isValid runs.
    const CGRect row = rectForRowAtIndexPath(indexPath);
    if (!isValid(indexPath)) return;
    const double height = bounds().size.height;
    double y = contentOffset().y;
    switch (position) {
    case UITableViewScrollPosition::Top:
        y = row.origin.y;
        break;
    case UITableViewScrollPosition::Middle:
        // Example: a row at 400 with height 44 and a bounds height of 300 gives 400 + 22 - 150 =
        // 272.
        y = row.origin.y + row.size.height / 2 - height / 2;
        break;
    case UITableViewScrollPosition::Bottom:
        y = row.origin.y + row.size.height - height;
        break;
    case UITableViewScrollPosition::None:
        scrollRectToVisible(row, animated);
        return;
    }
    // The target is clamped to the offsets the content can rest at, so rows near either end cannot
    // be pulled past the edge.
    const CGPoint low = minimumContentOffset(), high = maximumContentOffset();
    setContentOffset(CGPoint {contentOffset().x, std::clamp(y, low.y, high.y)}, animated);
}

std::shared_ptr<UIView> UITableView::headerViewForSection(int section) const {
    auto it = m_headerViews.find(section);
    return it == m_headerViews.end() ? nullptr : it->second;
}

std::shared_ptr<UIView> UITableView::footerViewForSection(int section) const {
    auto it = m_footerViews.find(section);
    return it == m_footerViews.end() ? nullptr : it->second;
}

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
    if (m_selected.empty()) return std::nullopt;
    // With several rows selected, returns the lowest path in set order.
    return *m_selected.begin();
}

std::vector<NSIndexPath> UITableView::indexPathsForSelectedRows() const {
    return {m_selected.begin(), m_selected.end()};
}

void UITableView::selectRowAtIndexPath(
    const NSIndexPath& indexPath, bool animated, UITableViewScrollPosition position) {
    ensureGeometry();
    if (!isValid(indexPath) || !m_allowsSelection) return;
    // Single selection: other rows are deselected first, over a copy because deselecting erases
    // from the set.
    if (!m_allowsMultipleSelection) {
        for (const auto& path : std::set(m_selected))
            if (path != indexPath) deselectRowAtIndexPath(path, animated);
    }
    m_selected.insert(indexPath);
    if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(true, animated);
    if (position != UITableViewScrollPosition::None) scrollToRowAtIndexPath(indexPath, position, animated);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated) {
    m_selected.erase(indexPath);
    if (auto cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false, animated);
}

// Handles a tap on the content. With multiple selection, tapping a selected row deselects it.
// Otherwise the delegate may redirect or cancel through will-select, each row selected before is
// deselected with a did-deselect, and did-select follows.
void UITableView::tapEnded(CGPoint point) {
    if (!m_allowsSelection || (m_editing && !m_allowsSelectionDuringEditing)) return;
    auto path = indexPathForRowAtPoint(point);
    if (!path) return;
    // Delegate callbacks may drop the table's last owner.
    auto keepAlive = shared_from_this();
    auto delegate = tableDelegate();
    if (m_allowsMultipleSelection && m_selected.contains(*path)) {
        deselectRowAtIndexPath(*path, false);
        if (delegate) delegate->tableViewDidDeselectRowAtIndexPath(*this, *path);
        return;
    }
    if (delegate) {
        path = delegate->tableViewWillSelectRowAtIndexPath(*this, *path);
        // Redirecting to nullopt or to a path outside the counts cancels the selection.
        if (!path || !isValid(*path)) return;
    }
    if (!m_allowsMultipleSelection) {
        for (const auto& old : std::set(m_selected)) {
            if (old == *path) continue;
            deselectRowAtIndexPath(old, false);
            if (delegate) delegate->tableViewDidDeselectRowAtIndexPath(*this, old);
        }
    }
    m_selected.insert(*path);
    if (auto cell = cellForRowAtIndexPath(*path)) cell->setSelected(true, false);
    if (delegate) delegate->tableViewDidSelectRowAtIndexPath(*this, *path);
}

void UITableView::ensureGeometry() {
    if (m_needsReload) rebuildGeometry();
}

// Walks the sections from top to bottom adding up y: below the table header, then each section's
// header, rows and footer. Negative heights from the delegate mean the automatic size. Example:
// plain style, a titled header at 22 and 3 rows of 44 give row tops 22, 66, 110; with no footer
// title the section ends at 154.
void UITableView::rebuildGeometry() {
    m_needsReload = false;
    m_sections.clear();
    auto source = dataSource();
    auto delegate = tableDelegate();
    double y = m_tableHeaderView ? m_tableHeaderView->frame().size.height : 0;
    // Negative counts from the data source are clamped to 0.
    const int sections = source ? std::max(0, source->numberOfSectionsInTableView(*this)) : 0;
    const bool grouped = m_style == UITableViewStyle::Grouped;
    for (int index = 0; index < sections; ++index) {
        Section s;
        s.top = y;
        const int rows = std::max(0, source->tableViewNumberOfRowsInSection(*this, index));
        s.headerTitle = source->tableViewTitleForHeaderInSection(*this, index);
        s.footerTitle = source->tableViewTitleForFooterInSection(*this, index);
        double header = delegate ? delegate->tableViewHeightForHeaderInSection(*this, index)
                                 : UITableViewAutomaticDimension;
        // Automatic header: grouped style uses the section height when untitled and the fixed
        // titled height otherwise; plain style gives an untitled header no height.
        if (header < 0) {
            if (grouped)
                header = s.headerTitle.empty() ? m_sectionHeaderHeight : kGroupedTitleHeaderHeight;
            else
                header = s.headerTitle.empty() ? 0 : m_sectionHeaderHeight;
        }
        double footer = delegate ? delegate->tableViewHeightForFooterInSection(*this, index)
                                 : UITableViewAutomaticDimension;
        if (footer < 0) {
            if (grouped)
                footer = s.footerTitle.empty() ? m_sectionFooterHeight : kGroupedTitleFooterHeight;
            else
                footer = s.footerTitle.empty() ? 0 : m_sectionFooterHeight;
        }
        s.headerHeight = header;
        s.footerHeight = footer;
        y += header;
        for (int row = 0; row < rows; ++row) {
            // With no delegate, or with a negative answer, the row uses m_rowHeight.
            double height = delegate ? delegate->tableViewHeightForRowAtIndexPath(*this, {index, row}) : -1;
            if (height < 0) height = m_rowHeight;
            s.rowTops.push_back(y);
            s.rowHeights.push_back(height);
            y += height;
        }
        y += footer;
        m_sections.push_back(std::move(s));
    }
    // The table header is pinned at the top at full width, keeping its own height.
    if (m_tableHeaderView) {
        CGRect frame = m_tableHeaderView->frame();
        m_tableHeaderView->setFrame(CGRectMake(0, 0, bounds().size.width, frame.size.height));
    }
    if (m_tableFooterView) {
        const double height = m_tableFooterView->frame().size.height;
        m_tableFooterView->setFrame(CGRectMake(0, y, bounds().size.width, height));
        y += height;
    }
    // Content height is the sum of every part, table footer included; width follows the bounds.
    setContentSize(CGSizeMake(bounds().size.width, y));
}

void UITableView::recycleCells(const std::function<bool(const NSIndexPath&)>& which) {
    // Erases while walking the map through the iterator that erase returns.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (!which(it->first)) {
            ++it;
            continue;
        }
        enqueue(it->second);
        it = m_visibleCells.erase(it);
    }
}

// Resets per-row state so a dequeued cell starts clean. A cell without a reuse identifier is only
// removed from the view tree and not queued.
void UITableView::enqueue(const std::shared_ptr<UITableViewCell>& cell) {
    cell->removeFromSuperview();
    cell->setSelected(false);
    cell->setHighlighted(false);
    cell->setAlpha(1);
    cell->setShowingDeleteConfirmation(false);
    if (!cell->reuseIdentifier().empty()) m_reusableCells.put(cell->reuseIdentifier(), cell);
}

void UITableView::layoutSubviews() {
    tile();
}

// Every offset change tiles again, so cells follow the scroll.
void UITableView::contentOffsetDidChange() {
    tile();
}

// First recycles cells whose rows no longer exist or are off screen, then makes sure each visible
// row has a cell. New cells come from the data source; existing cells only get their frames
// updated. With no data source no new cells are made.
void UITableView::tile() {
    ensureGeometry();
    auto source = dataSource();
    const CGRect visible = bounds();
    recycleCells([&](const NSIndexPath& path) {
        return !isValid(path)
            || !intersects(m_sections[path.section].rowTops[path.row],
                m_sections[path.section].rowHeights[path.row], visible);
    });
    auto delegate = tableDelegate();
    for (int section = 0; section < int(m_sections.size()) && source; ++section) {
        const Section& s = m_sections[section];
        for (int row = 0; row < int(s.rowTops.size()); ++row) {
            if (!intersects(s.rowTops[row], s.rowHeights[row], visible)) continue;
            const NSIndexPath path {section, row};
            // operator[] creates an empty slot for a new row, which is filled just below.
            auto& slot = m_visibleCells[path];
            if (!slot) {
                slot = source->tableViewCellForRowAtIndexPath(*this, path);
                if (!slot) {
                    // The data source must give a cell: an empty one keeps the table whole.
                    slot = UITableViewCell::create(UITableViewCellStyle::Default, {});
                }
                slot->setFrame(CGRectMake(0, s.rowTops[row], visible.size.width, s.rowHeights[row]));
                slot->setSelected(m_selected.contains(path));
                prepareCell(*slot, path);
                if (delegate) delegate->tableViewWillDisplayCell(*this, *slot, path);
                // Index 0 keeps cells beneath section views and the table's other subviews.
                insertSubview(slot, 0);
            } else {
                slot->setFrame(CGRectMake(0, s.rowTops[row], visible.size.width, s.rowHeights[row]));
            }
        }
    }
    tileSectionViews(visible);
}

// Header and footer views are created when their rect enters the visible area and removed when it
// leaves; they are not reused.
void UITableView::tileSectionViews(const CGRect& visible) {
    for (int section = 0; section < int(m_sections.size()); ++section) {
        const CGRect header = rectForHeaderInSection(section);
        const CGRect footer = rectForFooterInSection(section);
        for (auto [views, rect, isHeader] :
            {std::tuple {&m_headerViews, header, true}, std::tuple {&m_footerViews, footer, false}}) {
            auto it = views->find(section);
            if (!intersects(rect.origin.y, rect.size.height, visible)) {
                if (it != views->end()) {
                    it->second->removeFromSuperview();
                    views->erase(it);
                }
                continue;
            }
            if (it == views->end()) {
                auto view = makeSectionView(section, isHeader);
                // Nothing to show here (no delegate view and no title); the section is asked again
                // on the next tile.
                if (!view) continue;
                it = views->emplace(section, view).first;
                addSubview(view);
            }
            it->second->setFrame(rect);
        }
    }
}

// A delegate view wins. Otherwise the section gets a title label view in the table's style, or
// nullptr when there is no title.
std::shared_ptr<UIView> UITableView::makeSectionView(int section, bool header) {
    if (auto delegate = tableDelegate()) {
        auto view = header ? delegate->tableViewViewForHeaderInSection(*this, section)
                           : delegate->tableViewViewForFooterInSection(*this, section);
        if (view) return view;
    }
    const std::string& title = header ? m_sections[section].headerTitle : m_sections[section].footerTitle;
    if (title.empty()) return nullptr;
    auto view = UIView::create();
    const bool plain = m_style == UITableViewStyle::Plain;
    view->setBackgroundColor(plain ? UIColor::colorWithRGB255(247, 247, 247) : UIColor::clearColor());
    auto label = UILabel::create();
    label->setText(title);
    label->setFont(plain ? UIFont::boldSystemFontOfSize(16) : UIFont::systemFontOfSize(14));
    label->setTextColor(plain ? UIColor::blackColor() : UIColor::grayColor());
    label->setBackgroundColor(UIColor::clearColor());
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->addSubview(label);
    // A provisional frame; tileSectionViews sets the real rect right after. The label is inset by
    // kTitleMargin on each side and resizes with the view.
    view->setFrame(CGRectMake(0, 0, bounds().size.width, m_sections[section].headerHeight));
    label->setFrame(CGRectInset(view->bounds(), kTitleMargin, 0));
    return view;
}
