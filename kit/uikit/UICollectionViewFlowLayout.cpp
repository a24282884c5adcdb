#include "kit/uikit/UICollectionViewFlowLayout.h"

#include "kit/uikit/UICollectionView.h"

#include <algorithm>

namespace {

// Flow arithmetic runs on "along" (the line's axis) and "across" (the scroll axis); vertical
// scrolling has lines along x.
struct Axes {
    bool vertical;
    double along(CGSize s) const { return vertical ? s.width : s.height; }
    double across(CGSize s) const { return vertical ? s.height : s.width; }
    CGRect rect(double alongPos, double acrossPos, double alongSize, double acrossSize) const {
        return vertical ? CGRectMake(alongPos, acrossPos, alongSize, acrossSize)
                        : CGRectMake(acrossPos, alongPos, acrossSize, alongSize);
    }
};

bool intersects(const CGRect& a, const CGRect& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width
        && a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

} // namespace

void UICollectionViewFlowLayout::setItemSize(CGSize size) {
    m_itemSize = size;
    invalidateLayout();
}

void UICollectionViewFlowLayout::setMinimumLineSpacing(double spacing) {
    m_minimumLineSpacing = spacing;
    invalidateLayout();
}

void UICollectionViewFlowLayout::setMinimumInteritemSpacing(double spacing) {
    m_minimumInteritemSpacing = spacing;
    invalidateLayout();
}

void UICollectionViewFlowLayout::setSectionInset(UIEdgeInsets insets) {
    m_sectionInset = insets;
    invalidateLayout();
}

void UICollectionViewFlowLayout::setHeaderReferenceSize(CGSize size) {
    m_headerReferenceSize = size;
    invalidateLayout();
}

void UICollectionViewFlowLayout::setFooterReferenceSize(CGSize size) {
    m_footerReferenceSize = size;
    invalidateLayout();
}

void UICollectionViewFlowLayout::setScrollDirection(UICollectionViewScrollDirection direction) {
    m_scrollDirection = direction;
    invalidateLayout();
}

void UICollectionViewFlowLayout::prepareLayout() {
    m_sections.clear();
    m_sectionViews.clear();
    m_contentSize = {};
    UICollectionView* view = collectionView();
    if (!view) return;
    const Axes axes {m_scrollDirection == UICollectionViewScrollDirection::Vertical};
    const CGSize viewSize = view->bounds().size;
    m_preparedForSize = viewSize;
    auto flow = std::dynamic_pointer_cast<UICollectionViewDelegateFlowLayout>(view->delegate());
    double cursor = 0; // across the lines, where the next section starts
    const int sections = view->numberOfSections();
    for (int section = 0; section < sections; ++section) {
        const UIEdgeInsets inset = flow
            ? flow->collectionViewLayoutInsetForSectionAtIndex(*view, *this, section).value_or(m_sectionInset)
            : m_sectionInset;
        const double lineSpacing = flow
            ? flow->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*view, *this, section)
                  .value_or(m_minimumLineSpacing)
            : m_minimumLineSpacing;
        const double itemSpacing = flow
            ? flow->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(*view, *this, section)
                  .value_or(m_minimumInteritemSpacing)
            : m_minimumInteritemSpacing;
        const CGSize headerSize = flow
            ? flow->collectionViewLayoutReferenceSizeForHeaderInSection(*view, *this, section)
                  .value_or(m_headerReferenceSize)
            : m_headerReferenceSize;
        const CGSize footerSize = flow
            ? flow->collectionViewLayoutReferenceSizeForFooterInSection(*view, *this, section)
                  .value_or(m_footerReferenceSize)
            : m_footerReferenceSize;
        SectionViews views;
        // Headers and footers span the whole line's length, outside the section insets.
        auto sectionView
            = [&](const char* kind, CGSize size) -> std::optional<UICollectionViewLayoutAttributes> {
            const double depth = axes.across(size);
            if (depth <= 0) return std::nullopt;
            auto attributes = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
                kind, {section, 0});
            attributes.frame = axes.rect(0, cursor, axes.along(viewSize), depth);
            cursor += depth;
            return attributes;
        };
        views.header = sectionView(UICollectionElementKindSectionHeader, headerSize);
        const double leading = axes.vertical ? inset.left : inset.top;
        const double trailing = axes.vertical ? inset.right : inset.bottom;
        const double available = axes.along(viewSize) - leading - trailing;
        cursor += axes.vertical ? inset.top : inset.left;

        std::vector<UICollectionViewLayoutAttributes> items;
        const int count = view->numberOfItemsInSection(section);
        std::vector<CGSize> sizes;
        for (int item = 0; item < count; ++item) {
            const NSIndexPath path {section, item};
            sizes.push_back(flow ? flow->collectionViewLayoutSizeForItemAtIndexPath(*view, *this, path)
                                       .value_or(m_itemSize)
                                 : m_itemSize);
        }
        int first = 0;
        bool anyLine = false;
        while (first < count) {
            // Fill one line.
            int end = first + 1;
            double used = axes.along(sizes[first]);
            while (end < count && used + itemSpacing + axes.along(sizes[end]) <= available) {
                used += itemSpacing + axes.along(sizes[end]);
                ++end;
            }
            double lineDepth = 0;
            for (int i = first; i < end; ++i)
                lineDepth = std::max(lineDepth, axes.across(sizes[i]));
            const bool lastLine = end == count;
            const int n = end - first;
            double spacing = itemSpacing, position = leading;
            if (n == 1 && !lastLine)
                position = leading + (available - used) / 2;
            else if (n > 1 && !lastLine)
                spacing = itemSpacing + (available - used) / (n - 1);
            if (anyLine) cursor += lineSpacing;
            for (int i = first; i < end; ++i) {
                const double depth = axes.across(sizes[i]);
                UICollectionViewLayoutAttributes attributes {{section, i}};
                attributes.frame
                    = axes.rect(position, cursor + (lineDepth - depth) / 2, axes.along(sizes[i]), depth);
                items.push_back(attributes);
                position += axes.along(sizes[i]) + spacing;
            }
            cursor += lineDepth;
            anyLine = true;
            first = end;
        }
        cursor += axes.vertical ? inset.bottom : inset.right;
        views.footer = sectionView(UICollectionElementKindSectionFooter, footerSize);
        m_sections.push_back(std::move(items));
        m_sectionViews.push_back(std::move(views));
    }
    m_contentSize = axes.vertical ? CGSizeMake(viewSize.width, cursor) : CGSizeMake(cursor, viewSize.height);
}

std::vector<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForElementsInRect(
    CGRect rect) const {
    std::vector<UICollectionViewLayoutAttributes> found;
    for (size_t section = 0; section < m_sections.size(); ++section) {
        const SectionViews& views = m_sectionViews[section];
        if (views.header && intersects(views.header->frame, rect)) found.push_back(*views.header);
        for (const auto& attributes : m_sections[section])
            if (intersects(attributes.frame, rect)) found.push_back(attributes);
        if (views.footer && intersects(views.footer->frame, rect)) found.push_back(*views.footer);
    }
    return found;
}

std::optional<UICollectionViewLayoutAttributes>
UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const NSIndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= int(m_sections.size())) return std::nullopt;
    const auto& items = m_sections[indexPath.section];
    if (indexPath.row < 0 || indexPath.row >= int(items.size())) return std::nullopt;
    return items[indexPath.row];
}

std::optional<UICollectionViewLayoutAttributes>
UICollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, const NSIndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= int(m_sectionViews.size())) return std::nullopt;
    const SectionViews& views = m_sectionViews[indexPath.section];
    if (kind == UICollectionElementKindSectionHeader) return views.header;
    if (kind == UICollectionElementKindSectionFooter) return views.footer;
    return std::nullopt;
}

bool UICollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const {
    return newBounds.size != m_preparedForSize;
}
