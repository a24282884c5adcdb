#pragma once

#include "kit/uikit/NSIndexPath.h"
#include "kit/uikit/ReusePool.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UITableViewCell.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class UITableView;

enum class UITableViewStyle { Plain, Grouped };
enum class UITableViewScrollPosition { None, Top, Middle, Bottom };
enum class UITableViewCellSeparatorStyle { None, SingleLine };
enum class UITableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };

/// A delegate answer meaning "use the table's own size".
inline constexpr double UITableViewAutomaticDimension = -1;

/// Gives a table its sections, rows and cells. Held weakly.
class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(UITableView& tableView) { return 1; }
    virtual int tableViewNumberOfRowsInSection(UITableView& tableView, int section) = 0;
    virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath)
        = 0;
    /// Empty: no title.
    virtual std::string tableViewTitleForHeaderInSection(UITableView& tableView, int section) { return {}; }
    virtual std::string tableViewTitleForFooterInSection(UITableView& tableView, int section) { return {}; }
    virtual bool tableViewCanEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
        return true;
    }
    virtual void tableViewCommitEditingStyle(
        UITableView& tableView, UITableViewCellEditingStyle style, const NSIndexPath& indexPath) { }
};

/// Sizes a table's rows and section views and hears of display and selection; also the table's
/// scroll view delegate. Optional methods have empty bodies. Held weakly.
class UITableViewDelegate : public UIScrollViewDelegate {
public:
    virtual double tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
        return UITableViewAutomaticDimension;
    }
    virtual double tableViewHeightForHeaderInSection(UITableView& tableView, int section) {
        return UITableViewAutomaticDimension;
    }
    virtual double tableViewHeightForFooterInSection(UITableView& tableView, int section) {
        return UITableViewAutomaticDimension;
    }
    virtual std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) {
        return nullptr;
    }
    virtual std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView& tableView, int section) {
        return nullptr;
    }
    virtual void tableViewWillDisplayCell(
        UITableView& tableView, UITableViewCell& cell, const NSIndexPath& indexPath) { }
    /// Returns the row to select instead, or nothing to refuse the selection.
    virtual std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) {
        return indexPath;
    }
    virtual void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) { }
    virtual void tableViewDidDeselectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) { }
    /// The control an editable row shows while the table is editing.
    virtual UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) {
        return UITableViewCellEditingStyle::Delete;
    }
};

/// A vertical list of sections of rows in the plain or grouped style, with section headers and
/// footers (titles or the delegate's views), a table header and footer view, cells made by the
/// data source only for the rows on screen and handed back for reuse by identifier as they
/// leave it, and single or multiple selection by tap. Reloads ask the data source again: counts
/// and heights of every row first, then cells for the visible rows in order. Inserted and
/// deleted rows animate on the kit clock (0.3 s) while the cells of the other rows move to their
/// new places; begin/endUpdates groups changes into one such update, and counts that do not
/// follow from the changes log an error and reload. Rows are deleted through the editing mode
/// (the delete control, then the delete button) or by swiping a row sideways; both end in the
/// data source's commitEditingStyle. Main queue only.
class UITableView : public UIScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<UITableViewCell>(const std::string& reuseIdentifier)>;

    explicit UITableView(CGRect frame = CGRect {}, UITableViewStyle style = UITableViewStyle::Plain);

    UITableViewStyle style() const { return m_style; }

    std::shared_ptr<UITableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<UITableViewDataSource> dataSource);
    std::shared_ptr<UITableViewDelegate> tableDelegate() const { return m_tableDelegate.lock(); }
    /// Also the scroll view delegate.
    void setDelegate(const std::shared_ptr<UITableViewDelegate>& delegate);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double height);
    std::shared_ptr<UIView> tableHeaderView() const { return m_tableHeaderView; }
    void setTableHeaderView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> tableFooterView() const { return m_tableFooterView; }
    void setTableFooterView(std::shared_ptr<UIView> view);
    UITableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle style) { m_separatorStyle = style; }
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);
    bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool allows) { m_allowsSelectionDuringEditing = allows; }
    /// The row showing its delete button, if any.
    std::optional<NSIndexPath> indexPathForDeleteConfirmation() const { return m_confirmationPath; }

    // Cells.
    /// A factory for cells of the identifier, used when none waits for reuse.
    void registerCellFactory(const std::string& reuseIdentifier, CellFactory factory);
    /// A cell that left the screen, prepared for reuse; else one from the registered factory;
    /// else nullptr.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
    /// The visible cell of the row, or nullptr.
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPath& indexPath) const;
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleRows() const;
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell& cell) const;

    // Data.
    void reloadData();
    void reloadSections(const std::set<int>& sections);
    void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    /// Outside beginUpdates/endUpdates each of these is an update of its own.
    void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths,
        UITableViewRowAnimation animation = UITableViewRowAnimation::Automatic);
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths,
        UITableViewRowAnimation animation = UITableViewRowAnimation::Automatic);
    void beginUpdates();
    void endUpdates();
    int numberOfSections();
    int numberOfRowsInSection(int section);

    // Geometry, in content coordinates.
    CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath);
    CGRect rectForHeaderInSection(int section);
    CGRect rectForFooterInSection(int section);
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
    void scrollToRowAtIndexPath(
        const NSIndexPath& indexPath, UITableViewScrollPosition position, bool animated);
    /// The header or footer view shown for the section, or nullptr.
    std::shared_ptr<UIView> headerViewForSection(int section) const;
    std::shared_ptr<UIView> footerViewForSection(int section) const;

    // Selection.
    std::optional<NSIndexPath> indexPathForSelectedRow() const;
    std::vector<NSIndexPath> indexPathsForSelectedRows() const;
    /// Selects without asking the delegate, as the platform does for calls from code.
    void selectRowAtIndexPath(
        const NSIndexPath& indexPath, bool animated, UITableViewScrollPosition position);
    void deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated);

    void layoutSubviews() override;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    void contentOffsetDidChange() override;
    void tapEnded(CGPoint point) override;

private:
    struct Section {
        double top {0};
        double headerHeight {0};
        double footerHeight {0};
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
        std::string headerTitle;
        std::string footerTitle;
    };

    struct Update {
        std::map<NSIndexPath, UITableViewRowAnimation> inserted;
        std::map<NSIndexPath, UITableViewRowAnimation> deleted;
        std::set<NSIndexPath> reloaded;
    };
    using LeavingCell = std::pair<std::shared_ptr<UITableViewCell>, UITableViewRowAnimation>;
    /// Where the views stood before an update, to animate from.
    struct UpdateStart {
        std::vector<LeavingCell> leaving;
        std::map<NSIndexPath, std::pair<const UIView*, CGRect>> cells; // by new row
        std::map<const UIView*, CGRect> sectionViews;
    };
    using ViewMoves = std::vector<std::pair<std::shared_ptr<UIView>, CGRect>>;
    enum class SwipeState { None, Watching, Swiped, Swallowed };

    void applyUpdate(const Update& update);
    bool updateMatchesCounts(const Update& update, const std::vector<Section>& old) const;
    /// Old row to new row; nullopt for a deleted row.
    static std::optional<NSIndexPath> pathAfterUpdate(const Update& update, const NSIndexPath& path);
    /// Moves the visible cells, selection and confirmation to their new rows.
    UpdateStart carryThroughUpdate(const Update& update);
    /// Puts every laid-out view back where it was and lists where it goes.
    ViewMoves movesFromStart(const Update& update, const std::vector<Section>& old, const UpdateStart& start);
    /// Where an inserted row comes in from; fading kinds start transparent.
    static CGRect insertionStart(UITableViewCell& cell, UITableViewRowAnimation animation);
    void animateUpdate(const ViewMoves& moves, const std::vector<LeavingCell>& leaving);
    void animateDisappearance(
        const std::shared_ptr<UITableViewCell>& cell, UITableViewRowAnimation animation);
    void prepareCell(UITableViewCell& cell, const NSIndexPath& indexPath);
    bool canEditRow(const NSIndexPath& indexPath);
    UITableViewCellEditingStyle editingStyleForRow(const NSIndexPath& indexPath);
    void showDeleteConfirmation(const NSIndexPath& indexPath);
    void hideDeleteConfirmation();
    void commitEditing(UITableViewCell& cell, UITableViewCellEditingStyle style);
    void ensureGeometry();
    void rebuildGeometry();
    void recycleCells(const std::function<bool(const NSIndexPath&)>& which);
    void enqueue(const std::shared_ptr<UITableViewCell>& cell);
    void tile();
    void tileSectionViews(const CGRect& visible);
    std::shared_ptr<UIView> makeSectionView(int section, bool header);
    bool isValid(const NSIndexPath& indexPath) const;

    UITableViewStyle m_style;
    std::weak_ptr<UITableViewDataSource> m_dataSource;
    std::weak_ptr<UITableViewDelegate> m_tableDelegate;
    double m_rowHeight {UITableViewCell::kDefaultHeight};
    double m_sectionHeaderHeight;
    double m_sectionFooterHeight;
    std::shared_ptr<UIView> m_tableHeaderView;
    std::shared_ptr<UIView> m_tableFooterView;
    UITableViewCellSeparatorStyle m_separatorStyle {UITableViewCellSeparatorStyle::SingleLine};
    bool m_allowsSelection {true};
    bool m_allowsMultipleSelection {false};
    bool m_editing {false};
    bool m_allowsSelectionDuringEditing {false};
    std::optional<NSIndexPath> m_confirmationPath;
    std::optional<Update> m_update;
    std::vector<std::shared_ptr<UITableViewCell>> m_disappearingCells;
    SwipeState m_swipe {SwipeState::None};
    CGPoint m_swipeStart {};
    std::optional<NSIndexPath> m_swipePath;
    bool m_needsReload {true};
    int m_updateDepth {0};
    std::vector<Section> m_sections;
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> m_visibleCells;
    std::map<int, std::shared_ptr<UIView>> m_headerViews;
    std::map<int, std::shared_ptr<UIView>> m_footerViews;
    ReusePool<std::string, UITableViewCell> m_reusableCells;
    std::map<std::string, CellFactory> m_cellFactories;
    std::set<NSIndexPath> m_selected;
};

using UITableViewPtr = std::shared_ptr<UITableView>;
