/*
 * Computes a line-based flow layout. prepareLayout walks the sections in order and moves a single
 * cursor along the scroll axis through each section's header, leading inset, lines of items,
 * trailing inset and footer. The results are cached per section in m_sections and m_sectionViews,
 * and the final cursor becomes the content size. The lookup methods read only these caches, so
 * they return nothing until prepareLayout has run. Each setter marks the layout invalid. A bounds
 * change invalidates it only when the size differs from the size it was prepared for.
 */
#include "kit/uikit/UICollectionViewFlowLayout.h"

#include "kit/uikit/UICollectionView.h"

#include <algorithm>

namespace {

// Flow arithmetic runs on "along" (the line's axis) and "across" (the scroll axis); vertical
// scrolling has lines along x.
struct Axes {
    // True means lines run along x and sections stack down y.
    bool vertical;
    double along(CGSize s) const { return vertical ? s.width : s.height; }
    double across(CGSize s) const { return vertical ? s.height : s.width; }
    // Takes positions in flow terms and swaps them into x and y; e.g. horizontal with along 10 and
    // across 40 gives an origin of (40, 10).
    CGRect rect(double alongPos, double acrossPos, double alongSize, double acrossSize) const {
        return vertical ? CGRectMake(alongPos, acrossPos, alongSize, acrossSize)
                        : CGRectMake(acrossPos, alongPos, acrossSize, alongSize);
    }
};

// Strict comparisons, so rectangles whose edges only touch do not count as intersecting.
bool intersects(const CGRect& a, const CGRect& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width
        && a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

// One section's insets, spacings and header and footer sizes: the delegate's answers where it
// gives them, else the layout's own.
struct SectionMetrics {
    UIEdgeInsets inset;
    double lineSpacing;
    double itemSpacing;
    CGSize headerSize;
    CGSize footerSize;
};

// Starts from the layout's properties and replaces each one the delegate answers with a value;
// with no flow delegate, all five stay as the properties.
SectionMetrics sectionMetrics(UICollectionViewFlowLayout& layout, UICollectionView& view,
    UICollectionViewDelegateFlowLayout* flow, int section) {
    SectionMetrics metrics {layout.sectionInset(), layout.minimumLineSpacing(),
        layout.minimumInteritemSpacing(), layout.headerReferenceSize(), layout.footerReferenceSize()};
    if (!flow) return metrics;
    metrics.inset
        = flow->collectionViewLayoutInsetForSectionAtIndex(view, layout, section).value_or(metrics.inset);
    metrics.lineSpacing = flow->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(view, layout, section)
                              .value_or(metrics.lineSpacing);
    metrics.itemSpacing
        = flow->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(view, layout, section)
              .value_or(metrics.itemSpacing);
    metrics.headerSize = flow->collectionViewLayoutReferenceSizeForHeaderInSection(view, layout, section)
                             .value_or(metrics.headerSize);
    metrics.footerSize = flow->collectionViewLayoutReferenceSizeForFooterInSection(view, layout, section)
                             .value_or(metrics.footerSize);
    return metrics;
}

std::vector<CGSize> itemSizes(UICollectionViewFlowLayout& layout, UICollectionView& view,
    UICollectionViewDelegateFlowLayout* flow, int section) {
    std::vector<CGSize> sizes;
    const int count = view.numberOfItemsInSection(section);
    for (int item = 0; item < count; ++item) {
        const NSIndexPath path {section, item};
        // A delegate answer of nullopt for an item falls back to itemSize.
        sizes.push_back(flow ? flow->collectionViewLayoutSizeForItemAtIndexPath(view, layout, path)
                                   .value_or(layout.itemSize())
                             : layout.itemSize());
    }
    return sizes;
}

// A header or footer spans the whole line's length, outside the section insets; the cursor
// moves past it.
std::optional<UICollectionViewLayoutAttributes> sectionViewAttributes(
    const Axes& axes, const char* kind, int section, CGSize size, double lineLength, double& cursor) {
    // The depth is the height when scrolling vertically and the width when horizontal; zero or
    // less gives no view and leaves the cursor where it was.
    const double depth = axes.across(size);
    if (depth <= 0) return std::nullopt;
    auto attributes
        = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(kind, {section, 0});
    attributes.frame = axes.rect(0, cursor, lineLength, depth);
    cursor += depth;
    return attributes;
}

// Where a line's items go: the spare room of a full line is spread between its items, a lone
// item of a full line is centred, and the last line keeps the minimum spacing.
struct LinePlacement {
    double position;
    double spacing;
};

// Example: three items using 260 of 300 with spacing 10 spread the spare 40 over two gaps, giving
// spacing 30; a single item 100 long in 300 starts at leading + 100. The last line keeps the
// leading edge and the minimum spacing, so it stays packed at the start.
LinePlacement placeLine(
    int items, bool lastLine, double used, double available, double leading, double itemSpacing) {
    if (lastLine) return {leading, itemSpacing};
    if (items == 1) return {leading + (available - used) / 2, itemSpacing};
    return {leading, itemSpacing + (available - used) / (items - 1)};
}

// Lays a section's items out in lines from the cursor, which moves past the last line.
std::vector<UICollectionViewLayoutAttributes> flowItems(const Axes& axes, int section,
    const std::vector<CGSize>& sizes, const SectionMetrics& metrics, double leading, double available,
    double& cursor) {
    std::vector<UICollectionViewLayoutAttributes> items;
    const int count = int(sizes.size());
    for (int first = 0; first < count;) {
        // Fill one line.
        int end = first + 1;
        // A line always takes at least one item, even one longer than the available room, so the
        // loop always advances.
        double used = axes.along(sizes[size_t(first)]);
        // Adds items while the next one plus a spacing still fits; e.g. available 300, items 100,
        // spacing 10: 100, then 210, and the next would reach 320, so the line holds two items.
        while (end < count && used + metrics.itemSpacing + axes.along(sizes[size_t(end)]) <= available) {
            used += metrics.itemSpacing + axes.along(sizes[size_t(end)]);
            ++end;
        }
        // The line is as deep as its deepest item; shallower items are centred within it.
        double lineDepth = 0;
        for (int i = first; i < end; ++i)
            lineDepth = std::max(lineDepth, axes.across(sizes[size_t(i)]));
        auto [position, spacing]
            = placeLine(end - first, end == count, used, available, leading, metrics.itemSpacing);
        // Line spacing goes only between the lines of a section, not before the first line.
        if (first > 0) cursor += metrics.lineSpacing;
        for (int i = first; i < end; ++i) {
            const CGSize size = sizes[size_t(i)];
            const double depth = axes.across(size);
            UICollectionViewLayoutAttributes attributes {{section, i}};
            attributes.frame = axes.rect(position, cursor + (lineDepth - depth) / 2, axes.along(size), depth);
            items.push_back(attributes);
            position += axes.along(size) + spacing;
        }
        // The cursor ends right after the last line, with no trailing line spacing.
        cursor += lineDepth;
        first = end;
    }
    return items;
}

} // namespace

// Each setter stores its value and invalidates, so the next prepareIfNeeded rebuilds the caches.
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
    // Clears the caches first, so a layout with no collection view ends empty with a zero content
    // size.
    m_sections.clear();
    m_sectionViews.clear();
    m_contentSize = {};
    UICollectionView* view = collectionView();
    if (!view) return;
    const Axes axes {m_scrollDirection == UICollectionViewScrollDirection::Vertical};
    const CGSize viewSize = view->bounds().size;
    // Kept for shouldInvalidateLayoutForBoundsChange.
    m_preparedForSize = viewSize;
    // The delegate supplies metrics only if it is a UICollectionViewDelegateFlowLayout; otherwise
    // flow is null and the properties apply.
    auto flow = std::dynamic_pointer_cast<UICollectionViewDelegateFlowLayout>(view->delegate());
    // The view's full width (vertical) or height, so headers and footers span it regardless of the
    // insets.
    const double lineLength = axes.along(viewSize);
    double cursor = 0; // across the lines, where the next section starts
    const int sections = view->numberOfSections();
    for (int section = 0; section < sections; ++section) {
        const SectionMetrics metrics = sectionMetrics(*this, *view, flow.get(), section);
        const UIEdgeInsets& inset = metrics.inset;
        SectionViews views;
        views.header = sectionViewAttributes(
            axes, UICollectionElementKindSectionHeader, section, metrics.headerSize, lineLength, cursor);
        // Insets along the line shrink the room for items; those across the line move the cursor
        // before and after them.
        const double leading = axes.vertical ? inset.left : inset.top;
        const double trailing = axes.vertical ? inset.right : inset.bottom;
        cursor += axes.vertical ? inset.top : inset.left;
        m_sections.push_back(flowItems(axes, section, itemSizes(*this, *view, flow.get(), section), metrics,
            leading, lineLength - leading - trailing, cursor));
        cursor += axes.vertical ? inset.bottom : inset.right;
        views.footer = sectionViewAttributes(
            axes, UICollectionElementKindSectionFooter, section, metrics.footerSize, lineLength, cursor);
        m_sectionViews.push_back(std::move(views));
    }
    // Keeps the view's size along the lines and uses the cursor as the scroll extent; e.g.
    // vertical, 320 wide, cursor 900 gives 320 × 900.
    m_contentSize = axes.vertical ? CGSizeMake(viewSize.width, cursor) : CGSizeMake(cursor, viewSize.height);
}

std::vector<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForElementsInRect(
    CGRect rect) const {
    std::vector<UICollectionViewLayoutAttributes> found;
    // Scans every cached element, in header, items, footer order for each section.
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
    // Index paths outside the prepared data, including stale ones after the data changed, give
    // nothing.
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
    // Kinds are compared by string value; only the section of the index path is used.
    if (kind == UICollectionElementKindSectionHeader) return views.header;
    if (kind == UICollectionElementKindSectionFooter) return views.footer;
    return std::nullopt;
}

bool UICollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(CGRect newBounds) const {
    // Scrolling keeps the size, so only a resize invalidates.
    return newBounds.size != m_preparedForSize;
}
