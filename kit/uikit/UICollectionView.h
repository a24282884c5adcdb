#pragma once

#include "kit/uikit/NSIndexPath.h"
#include "kit/uikit/ReusePool.h"
#include "kit/uikit/UICollectionViewCell.h"
#include "kit/uikit/UICollectionViewLayout.h"
#include "kit/uikit/UIGeometry.h"
#include "kit/uikit/UIScrollView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class UICollectionView;
class UICollectionViewFlowLayout;

enum UICollectionViewScrollPosition : unsigned {
    UICollectionViewScrollPositionNone = 0,
    UICollectionViewScrollPositionTop = 1 << 0,
    UICollectionViewScrollPositionCenteredVertically = 1 << 1,
    UICollectionViewScrollPositionBottom = 1 << 2,
    UICollectionViewScrollPositionLeft = 1 << 3,
    UICollectionViewScrollPositionCenteredHorizontally = 1 << 4,
    UICollectionViewScrollPositionRight = 1 << 5,
};

/// Gives a collection view its sections, items and cells. Held weakly.
class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(UICollectionView& collectionView) { return 1; }
    virtual int collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int section) = 0;
    /// Should come from dequeueReusableCellWithReuseIdentifier.
    virtual std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath)
        = 0;
    /// A section header or footer the layout places; should come from
    /// dequeueReusableSupplementaryViewOfKind. Nothing shows nothing there.
    virtual std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(
        UICollectionView& collectionView, const std::string& kind, const NSIndexPath& indexPath) {
        return nullptr;
    }
};

/// Hears of a collection view's selection and display; also its scroll view delegate.
/// Optional methods have empty bodies. Held weakly.
class UICollectionViewDelegate : public UIScrollViewDelegate {
public:
    virtual bool collectionViewShouldSelectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) {
        return true;
    }
    virtual bool collectionViewShouldDeselectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) {
        return true;
    }
    virtual void collectionViewDidSelectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) { }
    virtual void collectionViewDidDeselectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) { }
    virtual void collectionViewWillDisplayCell(
        UICollectionView& collectionView, UICollectionViewCell& cell, const NSIndexPath& indexPath) { }
};

/// The flow layout's per-section and per-item answers; nothing means "use the layout's own".
class UICollectionViewDelegateFlowLayout : public UICollectionViewDelegate {
public:
    virtual std::optional<CGSize> collectionViewLayoutSizeForItemAtIndexPath(
        UICollectionView& collectionView, UICollectionViewFlowLayout& layout, const NSIndexPath& indexPath) {
        return std::nullopt;
    }
    virtual std::optional<UIEdgeInsets> collectionViewLayoutInsetForSectionAtIndex(
        UICollectionView& collectionView, UICollectionViewFlowLayout& layout, int section) {
        return std::nullopt;
    }
    virtual std::optional<double> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(
        UICollectionView& collectionView, UICollectionViewFlowLayout& layout, int section) {
        return std::nullopt;
    }
    virtual std::optional<double> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(
        UICollectionView& collectionView, UICollectionViewFlowLayout& layout, int section) {
        return std::nullopt;
    }
    virtual std::optional<CGSize> collectionViewLayoutReferenceSizeForHeaderInSection(
        UICollectionView& collectionView, UICollectionViewFlowLayout& layout, int section) {
        return std::nullopt;
    }
    virtual std::optional<CGSize> collectionViewLayoutReferenceSizeForFooterInSection(
        UICollectionView& collectionView, UICollectionViewFlowLayout& layout, int section) {
        return std::nullopt;
    }
};

/// A scrolling set of items placed by a pluggable layout: cells and supplementary views (section
/// headers and footers) only for what is in view, made through registered factories and handed
/// out again by kind and reuse identifier; single or
/// multiple selection by tap; reloads; batch updates of inserts, deletes and reloads that keep
/// the cells and selection of the items that stay, move cells to their new places with a short
/// animation on the kit clock and then call the completion; scrolling to an item. Main queue
/// only.
class UICollectionView : public UIScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<UICollectionViewCell>()>;
    using SupplementaryViewFactory = std::function<std::shared_ptr<UICollectionReusableView>()>;
    static constexpr double kUpdateAnimationDuration = 0.3;

    UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout);
    ~UICollectionView() override;

    std::shared_ptr<UICollectionViewLayout> collectionViewLayout() const { return m_layout; }
    void setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout);

    std::shared_ptr<UICollectionViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<UICollectionViewDataSource> dataSource);
    /// The collection delegate (also the scroll view delegate).
    std::shared_ptr<UICollectionViewDelegate> delegate() const { return m_collectionDelegate.lock(); }
    void setDelegate(const std::shared_ptr<UICollectionViewDelegate>& delegate);

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    std::shared_ptr<UIView> backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<UIView> view);

    // Cells.
    void registerCellFactory(const std::string& reuseIdentifier, CellFactory factory);
    /// A waiting cell of the identifier, else a new one from its factory; nullptr (and an
    /// error in the log) when the identifier was never registered.
    std::shared_ptr<UICollectionViewCell> dequeueReusableCellWithReuseIdentifier(
        const std::string& reuseIdentifier, const NSIndexPath& indexPath);
    std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(const NSIndexPath& indexPath) const;
    std::vector<std::shared_ptr<UICollectionViewCell>> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleItems() const;
    std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell& cell) const;
    std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint point);
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const NSIndexPath& indexPath);

    // Supplementary views.
    void registerSupplementaryViewFactory(
        const std::string& kind, const std::string& reuseIdentifier, SupplementaryViewFactory factory);
    /// A waiting view of the kind and identifier, else a new one from its factory; nullptr (and
    /// an error in the log) when never registered.
    std::shared_ptr<UICollectionReusableView> dequeueReusableSupplementaryViewOfKind(
        const std::string& kind, const std::string& reuseIdentifier, const NSIndexPath& indexPath);
    /// The view on screen for the kind and index path, or nullptr.
    std::shared_ptr<UICollectionReusableView> supplementaryViewForElementKind(
        const std::string& kind, const NSIndexPath& indexPath) const;
    /// The layout's decoration view on screen for the kind and index path, or nullptr.
    std::shared_ptr<UICollectionReusableView> decorationViewForElementKind(
        const std::string& kind, const NSIndexPath& indexPath) const;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryElementOfKind(
        const std::string& kind, const NSIndexPath& indexPath);

    // Data.
    int numberOfSections();
    int numberOfItemsInSection(int section);
    void reloadData();
    void reloadSections(const std::set<int>& sections);
    /// Outside a batch each of these is a batch of its own.
    void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    /// Runs the updates, checks the new counts against them (a mismatch reloads everything and
    /// logs an error), and animates to the new layout; completion(true) when it has finished.
    void performBatchUpdates(
        const std::function<void()>& updates, std::function<void(bool finished)> completion);

    // Selection.
    std::vector<NSIndexPath> indexPathsForSelectedItems() const {
        return {m_selected.begin(), m_selected.end()};
    }
    /// Selects without asking the delegate, as the platform does for calls from code.
    void selectItemAtIndexPath(const NSIndexPath& indexPath, bool animated, unsigned scrollPosition);
    void deselectItemAtIndexPath(const NSIndexPath& indexPath, bool animated);

    void scrollToItemAtIndexPath(const NSIndexPath& indexPath, unsigned scrollPosition, bool animated);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;
    void tapEnded(CGPoint point) override;

private:
    struct Batch {
        std::set<NSIndexPath> inserted;
        std::set<NSIndexPath> deleted;
        std::set<NSIndexPath> reloaded;
    };

    void ensureCounts();
    void prepareLayout();
    void tile();
    void recycle(const std::shared_ptr<UICollectionViewCell>& cell);
    void recycleAll();
    void recycleSupplementary(const std::string& kind, const std::shared_ptr<UICollectionReusableView>& view);
    void tileSupplementary(const std::vector<UICollectionViewLayoutAttributes>& found);
    void tileDecorations(const std::vector<UICollectionViewLayoutAttributes>& found);
    /// Where new cells go among the subviews: above the background and the decoration views.
    size_t cellInsertionIndex() const;
    void applyBatch(const Batch& batch, std::function<void(bool)> completion);
    bool batchMatchesCounts(const Batch& batch, const std::vector<int>& oldCounts) const;
    /// Moves the visible cells and the selection to their new index paths.
    void carryThroughBatch(const Batch& batch);
    /// Sets every visible view's frame from the layout (inside the batch's animation).
    void moveVisibleViewsToLayout();
    bool isValid(const NSIndexPath& indexPath);

    std::shared_ptr<UICollectionViewLayout> m_layout;
    std::weak_ptr<UICollectionViewDataSource> m_dataSource;
    std::weak_ptr<UICollectionViewDelegate> m_collectionDelegate;
    std::shared_ptr<UIView> m_backgroundView;
    bool m_allowsSelection {true};
    bool m_allowsMultipleSelection {false};
    bool m_countsValid {false};
    std::vector<int> m_counts;
    std::optional<Batch> m_batch;
    std::map<NSIndexPath, std::shared_ptr<UICollectionViewCell>> m_visibleCells;
    ReusePool<std::string, UICollectionViewCell> m_reusableCells;
    std::map<std::string, CellFactory> m_cellFactories;
    using SupplementaryKey = std::pair<std::string, NSIndexPath>;
    using PoolKey = std::pair<std::string, std::string>;
    std::map<SupplementaryKey, std::shared_ptr<UICollectionReusableView>> m_visibleSupplementaryViews;
    ReusePool<PoolKey, UICollectionReusableView> m_reusableSupplementaryViews;
    std::map<PoolKey, SupplementaryViewFactory> m_supplementaryFactories;
    std::map<SupplementaryKey, std::shared_ptr<UICollectionReusableView>> m_visibleDecorationViews;
    ReusePool<std::string, UICollectionReusableView> m_reusableDecorationViews;
    std::set<NSIndexPath> m_selected;
};

using UICollectionViewPtr = std::shared_ptr<UICollectionView>;
