#pragma once

#include "kit/helpers/PagedGridViewCell.h"
#include "kit/uikit/UIGeometry.h"
#include "kit/uikit/UIScrollView.h"

#include <map>
#include <memory>
#include <vector>

class PagedGridView;

/// Gives the grid its items, their one size and their cells. Held weakly.
class PagedGridViewDataSource {
public:
    virtual ~PagedGridViewDataSource() = default;
    virtual int numberOfItemsInPagedGridView(PagedGridView& gridView) = 0;
    virtual CGSize sizeForItemsInPagedGridView(PagedGridView& gridView) = 0;
    /// Should come from dequeueReusableCell.
    virtual std::shared_ptr<PagedGridViewCell> pagedGridViewCellForItemAtIndex(
        PagedGridView& gridView, int index)
        = 0;
    virtual bool pagedGridViewCanDeleteItemAtIndex(PagedGridView& gridView, int index) { return true; }
};

/// Told of taps on items and on their delete buttons. Held weakly.
class PagedGridViewActionDelegate {
public:
    virtual ~PagedGridViewActionDelegate() = default;
    virtual void pagedGridViewDidTapOnItemAtIndex(PagedGridView& gridView, int index) { }
    virtual void pagedGridViewProcessDeleteActionForItemAtIndex(PagedGridView& gridView, int index) { }
};

/// A grid of equal items on horizontal pages, each page filled row by row, pages left to
/// right: a fixed item size, spacing as a width and height pair, edge insets, reusable cells
/// holding the caller's content views, an editing mode that shows a delete button on every
/// deletable cell and reports the item tapped, removal of one item, and the number of pages.
/// Scrolls by page. Main queue only.
class PagedGridView : public UIScrollView {
public:
    static constexpr double kLayoutAnimationDuration = 0.3;

    explicit PagedGridView(CGRect frame = CGRect {});

    std::shared_ptr<PagedGridViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<PagedGridViewDataSource> dataSource);
    std::shared_ptr<PagedGridViewActionDelegate> actionDelegate() const { return m_actionDelegate.lock(); }
    void setActionDelegate(std::weak_ptr<PagedGridViewActionDelegate> delegate) {
        m_actionDelegate = std::move(delegate);
    }

    CGSize itemSpacing() const { return m_itemSpacing; }
    void setItemSpacing(CGSize spacing);
    UIEdgeInsets minEdgeInsets() const { return m_edgeInsets; }
    void setMinEdgeInsets(UIEdgeInsets insets);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);

    void reloadData();
    /// Takes the item out (the data source has already dropped it) and moves the rest up.
    void removeObjectAtIndex(int index, bool animated = false);
    /// Lays the cells out again, sliding them over kLayoutAnimationDuration.
    void layoutSubviewsWithAnimation();

    std::shared_ptr<PagedGridViewCell> dequeueReusableCell();
    std::shared_ptr<PagedGridViewCell> cellForItemAtIndex(int index) const;
    int numberOfItems() const { return m_count; }
    int numberOfPages() const;
    int itemsPerPage() const { return m_columns * m_rows; }
    /// The item's frame in content coordinates.
    CGRect rectForItemAtIndex(int index) const;
    /// The item under a point of the content, or -1.
    int indexForItemAtPoint(CGPoint point) const;

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;
    void tapEnded(CGPoint point) override;

private:
    void measure();
    void tile();
    void recycle(const std::shared_ptr<PagedGridViewCell>& cell);
    void deleteTapped(PagedGridViewCell& cell);

    std::weak_ptr<PagedGridViewDataSource> m_dataSource;
    std::weak_ptr<PagedGridViewActionDelegate> m_actionDelegate;
    CGSize m_itemSpacing {};
    UIEdgeInsets m_edgeInsets {};
    CGSize m_itemSize {};
    int m_count {0};
    int m_columns {1};
    int m_rows {1};
    bool m_editing {false};
    bool m_needsReload {true};
    std::map<int, std::shared_ptr<PagedGridViewCell>> m_visibleCells;
    std::vector<std::shared_ptr<PagedGridViewCell>> m_reusableCells;
};
