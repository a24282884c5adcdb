#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/NSIndexPath.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UICollectionReusableView;
class UICollectionView;

enum class UICollectionElementCategory { Cell, SupplementaryView, DecorationView };

inline constexpr const char* UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr const char* UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

/// Where one item, supplementary view (a section header or footer) or decoration view (a
/// background the layout adds), each view named by its kind, of a collection view goes: frame, alpha, hidden,
/// z order. Any queue: a value.
struct UICollectionViewLayoutAttributes {
    NSIndexPath indexPath;
    CGRect frame {};
    double alpha {1};
    bool hidden {false};
    int zIndex {0};
    UICollectionElementCategory representedElementCategory {UICollectionElementCategory::Cell};
    /// Empty for cells.
    std::string representedElementKind {};

    static UICollectionViewLayoutAttributes layoutAttributesForCellWithIndexPath(const NSIndexPath& path) {
        return UICollectionViewLayoutAttributes {path};
    }
    static UICollectionViewLayoutAttributes layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, const NSIndexPath& path) {
        UICollectionViewLayoutAttributes attributes {path};
        attributes.representedElementCategory = UICollectionElementCategory::SupplementaryView;
        attributes.representedElementKind = kind;
        return attributes;
    }
    static UICollectionViewLayoutAttributes layoutAttributesForDecorationViewOfKind(
        const std::string& kind, const NSIndexPath& path) {
        UICollectionViewLayoutAttributes attributes {path};
        attributes.representedElementCategory = UICollectionElementCategory::DecorationView;
        attributes.representedElementKind = kind;
        return attributes;
    }
    CGPoint center() const {
        return CGPoint {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    }
    CGSize size() const { return frame.size; }
};

/// Places a collection view's items and supplementary views: prepared once per invalidation,
/// then asked for the content size, the attributes of the elements in a rectangle and of one
/// item, supplementary or decoration view. Decoration views come from factories registered on
/// the layout by kind. Subclasses
/// override these; the collection view owns its layout and the layout points back to it
/// without owning it. Main queue only.
class UICollectionViewLayout {
public:
    using DecorationViewFactory = std::function<std::shared_ptr<UICollectionReusableView>()>;

    virtual ~UICollectionViewLayout() = default;

    UICollectionView* collectionView() const { return m_collectionView; }

    virtual void prepareLayout() { }
    virtual CGSize collectionViewContentSize() const = 0;
    virtual std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        CGRect rect) const = 0;
    /// Nothing when the item is not in the layout.
    virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const NSIndexPath& indexPath) const = 0;
    /// Nothing when the layout has no such view.
    virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(
        const std::string& kind, const NSIndexPath& indexPath) const {
        return std::nullopt;
    }
    virtual std::optional<UICollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
        const std::string& kind, const NSIndexPath& indexPath) const {
        return std::nullopt;
    }
    void registerDecorationViewFactory(const std::string& kind, DecorationViewFactory factory);
    /// The factory registered for the kind, or an empty one.
    DecorationViewFactory decorationViewFactory(const std::string& kind) const;
    /// Whether a change of the view's bounds (scrolling, resizing) needs a new layout.
    virtual bool shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const { return false; }
    /// Where a scroll asked to end at `proposed` should end instead.
    virtual CGPoint targetContentOffsetForProposedContentOffset(CGPoint proposed, CGPoint velocity) const {
        return proposed;
    }

    /// Prepares again before the next question.
    virtual void invalidateLayout();
    bool needsPrepare() const { return m_needsPrepare; }

    // Kit wiring by the collection view.
    void setCollectionView(UICollectionView* collectionView) { m_collectionView = collectionView; }
    void prepareIfNeeded();

private:
    UICollectionView* m_collectionView {nullptr};
    std::map<std::string, DecorationViewFactory> m_decorationFactories;
    bool m_needsPrepare {true};
};
