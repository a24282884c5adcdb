#pragma once

#include "kit/uikit/UICollectionViewLayout.h"
#include "kit/uikit/UIGeometry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

/// Cuts a collection view's content into pages as large as its bounds and fills each page with
/// a grid of equal cells, row by row; pages follow each other to the right and every section
/// starts on a fresh page. All attributes are computed in one pass after an explicit
/// invalidation and then served from the cache: a bounds change (scrolling, resizing) only
/// refreshes the page size. A floating header and footer band exist only when their heights
/// are above one point. Main queue only.
class ZOLCollectionViewGridLayout : public UICollectionViewLayout {
public:
    static constexpr const char* ZOLCollectionKindCell = "ZOLCollectionKindCell";
    static constexpr const char* ZOLCollectionKindFloatingHeader = "ZOLCollectionKindFloatingHeader";
    static constexpr const char* ZOLCollectionKindFloatingFooter = "ZOLCollectionKindFloatingFooter";
    static constexpr int kFloatingZIndex = 1024;
    static constexpr double kMaxBandShare = 0.25;

    /// The gap actually used between cells along one axis and how many cells fit there.
    struct GridAxisLayout {
        double spacing {0};
        uint32_t count {0};
    };

    ZOLCollectionViewGridLayout() = default;

    CGSize referenceItemSize() const { return m_referenceItemSize; }
    void setReferenceItemSize(CGSize size);
    /// Takes effect at the next full layout pass only.
    CGSize minimumInterItemSpacing() const { return m_minimumInterItemSpacing; }
    void setMinimumInterItemSpacing(CGSize spacing) { m_minimumInterItemSpacing = spacing; }
    UIEdgeInsets contentInsets() const { return m_contentInsets; }
    void setContentInsets(UIEdgeInsets insets);
    double referenceHeaderHeight() const { return m_referenceHeaderHeight; }
    void setReferenceHeaderHeight(double height);
    double referenceFooterHeight() const { return m_referenceFooterHeight; }
    void setReferenceFooterHeight(double height);

    /// Cells along one axis of `length` for cells of `itemLength` at least `interItemSpacing`
    /// apart; a count of 0 where nothing fits or the count is undefined (0 / 0).
    static GridAxisLayout layoutGridAxisWithLength(double length, double itemLength, double interItemSpacing);
    /// Pages needed for `itemCount` items at `perPage` a page (0 for no items or no room).
    static int numberOfPages(int itemCount, int perPage);
    /// The page mostly in view at a horizontal offset: 0 for a zero or negative width, and
    /// never below 0 nor past the last page when `pageCount` is known (above 0).
    static int pageForOffset(double offsetX, double pageWidth, int pageCount = 0);

    void prepareLayout() override;
    CGSize collectionViewContentSize() const override { return m_cachedCollectionViewContentSize; }
    std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        CGRect rect) const override;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const NSIndexPath& indexPath) const override;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, const NSIndexPath& indexPath) const override;
    /// Yes for every bounds change; the invalidation that follows keeps the cache.
    bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const override;
    void invalidateLayout() override;

    CGSize cachedPageSize() const { return m_cachedPageSize; }

private:
    /// Creates or drops one floating band; returns the height it takes from the page.
    double prepareBand(std::optional<UICollectionViewLayoutAttributes>& band, double referenceHeight,
        const char* kind, int item, bool atBottom);
    void layoutCells(double topOffset, double availableHeight);

    CGSize m_referenceItemSize {64, 64};
    CGSize m_minimumInterItemSpacing {0, 0};
    UIEdgeInsets m_contentInsets {4, 8, 4, 8};
    double m_referenceHeaderHeight {0};
    double m_referenceFooterHeight {0};

    CGSize m_cachedPageSize {};
    CGSize m_cachedCollectionViewContentSize {};
    std::optional<std::map<NSIndexPath, UICollectionViewLayoutAttributes>> m_cachedCells;
    std::optional<UICollectionViewLayoutAttributes> m_cachedHeader;
    std::optional<UICollectionViewLayoutAttributes> m_cachedFooter;
    // Set by a bounds change so that the invalidation right after it keeps the cache.
    mutable bool m_layoutInvalidatedByFloatingViews {false};
};
