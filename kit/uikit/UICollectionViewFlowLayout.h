#pragma once

#include "kit/uikit/UICollectionViewLayout.h"
#include "kit/uikit/UIGeometry.h"

#include <vector>

enum class UICollectionViewScrollDirection { Vertical, Horizontal };

/// Lays items out in lines: along the scroll direction's cross axis until a line is full, then
/// the next line; sections follow one another with their insets. Sizes, insets and spacings
/// come from the properties or, per item and section, from the collection view's flow layout
/// delegate. The spare room of a full line is spread between its items. A section starts with its
/// header and ends with its footer (outside the section insets) when their reference size,
/// across the lines, is more than zero. Main queue only.
class UICollectionViewFlowLayout : public UICollectionViewLayout {
public:
    CGSize itemSize() const { return m_itemSize; }
    void setItemSize(CGSize size);
    double minimumLineSpacing() const { return m_minimumLineSpacing; }
    void setMinimumLineSpacing(double spacing);
    double minimumInteritemSpacing() const { return m_minimumInteritemSpacing; }
    void setMinimumInteritemSpacing(double spacing);
    UIEdgeInsets sectionInset() const { return m_sectionInset; }
    void setSectionInset(UIEdgeInsets insets);
    UICollectionViewScrollDirection scrollDirection() const { return m_scrollDirection; }
    void setScrollDirection(UICollectionViewScrollDirection direction);
    /// Only the height counts when scrolling vertically, only the width horizontally.
    CGSize headerReferenceSize() const { return m_headerReferenceSize; }
    void setHeaderReferenceSize(CGSize size);
    CGSize footerReferenceSize() const { return m_footerReferenceSize; }
    void setFooterReferenceSize(CGSize size);

    void prepareLayout() override;
    CGSize collectionViewContentSize() const override { return m_contentSize; }
    std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        CGRect rect) const override;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const NSIndexPath& indexPath) const override;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, const NSIndexPath& indexPath) const override;
    bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const override;

private:
    struct SectionViews {
        std::optional<UICollectionViewLayoutAttributes> header;
        std::optional<UICollectionViewLayoutAttributes> footer;
    };

    CGSize m_itemSize {50, 50};
    CGSize m_headerReferenceSize {};
    CGSize m_footerReferenceSize {};
    double m_minimumLineSpacing {10};
    double m_minimumInteritemSpacing {10};
    UIEdgeInsets m_sectionInset {};
    UICollectionViewScrollDirection m_scrollDirection {UICollectionViewScrollDirection::Vertical};
    std::vector<std::vector<UICollectionViewLayoutAttributes>> m_sections;
    std::vector<SectionViews> m_sectionViews;
    CGSize m_contentSize {};
    CGSize m_preparedForSize {};
};
