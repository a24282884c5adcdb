/*
 * Computes the paged grid. prepareLayout takes the page from the view's bounds, makes the header
 * and footer bands that take height off the page, and builds every cell frame once. The attribute
 * queries then only read the cached cells, bands and content size until invalidateLayout drops
 * them. A bounds change sets a flag so that the next invalidation keeps the cache, and scrolling
 * reruns prepareLayout for the page size only.
 */
#include "creation/ZOLCollectionViewGridLayout.h"

#include "kit/uikit/UICollectionView.h"

#include <algorithm>
#include <cmath>
#include <limits>

void ZOLCollectionViewGridLayout::setReferenceItemSize(CGSize size) {
    // Each layout setter drops the cache through invalidateLayout, so the next pass rebuilds every
    // frame.
    m_referenceItemSize = size;
    invalidateLayout();
}

void ZOLCollectionViewGridLayout::setContentInsets(UIEdgeInsets insets) {
    m_contentInsets = insets;
    invalidateLayout();
}

void ZOLCollectionViewGridLayout::setReferenceHeaderHeight(double height) {
    m_referenceHeaderHeight = height;
    invalidateLayout();
}

void ZOLCollectionViewGridLayout::setReferenceFooterHeight(double height) {
    m_referenceFooterHeight = height;
    invalidateLayout();
}

ZOLCollectionViewGridLayout::GridAxisLayout ZOLCollectionViewGridLayout::layoutGridAxisWithLength(
    double length, double itemLength, double interItemSpacing) {
    // Single precision, as the count has always been computed; a page with no room (0 / 0,
    // a negative length, a zero-sized cell) yields no count rather than a wrapped one.
    float quotient = std::floor((static_cast<float>(length) + static_cast<float>(interItemSpacing))
        / (static_cast<float>(itemLength) + static_cast<float>(interItemSpacing)));
    // Counts too large for uint32_t are refused along with non-finite ones.
    if (!std::isfinite(quotient) || quotient < 1
        || quotient > static_cast<float>(std::numeric_limits<uint32_t>::max()))
        return {};
    GridAxisLayout axis;
    axis.count = static_cast<uint32_t>(quotient);
    if (axis.count > 1)
        axis.spacing = std::floor((length - axis.count * itemLength) / static_cast<double>(axis.count - 1));
    return axis;
}

int ZOLCollectionViewGridLayout::numberOfPages(int itemCount, int perPage) {
    if (itemCount <= 0 || perPage <= 0) return 0;
    // Rounds up: 10 items at 6 a page give (10 + 5) / 6 = 2 pages.
    return (itemCount + perPage - 1) / perPage;
}

int ZOLCollectionViewGridLayout::pageForOffset(double offsetX, double pageWidth, int pageCount) {
    if (!(pageWidth > 0) || !std::isfinite(offsetX)) return 0;
    // The page turns at its midpoint. With width 320, offset 150 gives floor(-10 / 320) + 1 = 0,
    // and offset 170 gives floor(10 / 320) + 1 = 1.
    double page = std::floor((offsetX - pageWidth / 2) / pageWidth) + 1;
    page = std::max(page, 0.0);
    if (pageCount > 0) page = std::min(page, static_cast<double>(pageCount - 1));
    // Capping at int max keeps the cast defined for huge offsets when no page count limits them.
    return static_cast<int>(std::min(page, static_cast<double>(std::numeric_limits<int>::max())));
}

double ZOLCollectionViewGridLayout::prepareBand(std::optional<UICollectionViewLayoutAttributes>& band,
    double referenceHeight, const char* kind, int item, bool atBottom) {
    if (referenceHeight <= 1) {
        band.reset();
        return 0;
    }
    // An existing band is kept unchanged, so bounds changes neither resize nor move it; only a
    // full invalidation rebuilds it.
    if (!band) {
        // A band takes at most a quarter of the page: a 200-point header on a 480-point page gets
        // 120.
        double height = std::min(referenceHeight, m_cachedPageSize.height * kMaxBandShare);
        auto attributes = UICollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(
            kind, NSIndexPath::indexPathForItem(item, 0));
        double y = atBottom ? m_cachedPageSize.height - height : 0;
        attributes.frame = CGRectMake(0, y, m_cachedPageSize.width, height);
        attributes.zIndex = kFloatingZIndex;
        band = attributes;
    }
    return band->frame.size.height;
}

void ZOLCollectionViewGridLayout::prepareLayout() {
    auto* view = collectionView();
    // The page size is refreshed on every pass, even when the cells come from the cache.
    m_cachedPageSize = view ? view->bounds().size : CGSizeZero;
    double availableHeight = m_cachedPageSize.height;
    double topOffset
        = prepareBand(m_cachedHeader, m_referenceHeaderHeight, ZOLCollectionKindFloatingHeader, 0, false);
    availableHeight -= topOffset;
    availableHeight
        -= prepareBand(m_cachedFooter, m_referenceFooterHeight, ZOLCollectionKindFloatingFooter, 1, true);
    // With cells cached the pass ends here, and the height just computed goes unused.
    if (m_cachedCells) return;
    layoutCells(topOffset, availableHeight);
}

void ZOLCollectionViewGridLayout::layoutCells(double topOffset, double availableHeight) {
    auto& cells = m_cachedCells.emplace();
    CGSize page = m_cachedPageSize;
    // The inner rect is the page below the header and above the footer, less the content insets.
    CGRect inner = CGRectStandardize(CGRectMake(m_contentInsets.left, topOffset + m_contentInsets.top,
        page.width - (m_contentInsets.left + m_contentInsets.right),
        availableHeight - (m_contentInsets.top + m_contentInsets.bottom)));
    // Cells shrink to the inner rect when the reference size is larger, so one cell fits along
    // each axis whenever the rect has room.
    CGSize cell {std::min(m_referenceItemSize.width, inner.size.width),
        std::min(m_referenceItemSize.height, inner.size.height)};
    GridAxisLayout columns
        = layoutGridAxisWithLength(inner.size.width, cell.width, m_minimumInterItemSpacing.width);
    GridAxisLayout rows
        = layoutGridAxisWithLength(inner.size.height, cell.height, m_minimumInterItemSpacing.height);

    int pages = 0;
    auto* view = collectionView();
    // No room for a single cell: no cells and no pages.
    if (view && columns.count > 0 && rows.count > 0) {
        double pageOffset = 0;
        int sections = view->numberOfSections();
        for (int section = 0; section < sections; ++section) {
            int items = view->numberOfItemsInSection(section);
            for (int i = 0; i < items; ++i) {
                uint32_t column = static_cast<uint32_t>(i) % columns.count;
                uint32_t row = (static_cast<uint32_t>(i) / columns.count) % rows.count;
                // A page opens at every multiple of columns times rows, and since i restarts at 0,
                // each section opens one too. With 4 columns and 3 rows, item 13 is column 1, row
                // 0 of the second page.
                if (row == 0 && column == 0) pageOffset = page.width * pages++;
                NSIndexPath path = NSIndexPath::indexPathForItem(i, section);
                auto attributes
                    = UICollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(path);
                attributes.frame
                    = CGRectMake(pageOffset + inner.origin.x + column * (cell.width + columns.spacing),
                        inner.origin.y + row * (cell.height + rows.spacing), cell.width, cell.height);
                cells.emplace(path, attributes);
            }
        }
    }
    // The content is as wide as all the pages together and as tall as one page.
    m_cachedCollectionViewContentSize = CGSizeMake(pages * page.width, page.height);
}

std::vector<UICollectionViewLayoutAttributes> ZOLCollectionViewGridLayout::layoutAttributesForElementsInRect(
    CGRect rect) const {
    std::vector<UICollectionViewLayoutAttributes> found;
    // The bands are returned for whatever rect is asked for.
    if (m_cachedHeader) found.push_back(*m_cachedHeader);
    if (m_cachedFooter) found.push_back(*m_cachedFooter);
    if (!m_cachedCells) return found;
    for (const auto& [path, attributes] : *m_cachedCells)
        if (!CGRectIsEmpty(CGRectIntersection(attributes.frame, rect))) found.push_back(attributes);
    return found;
}

std::optional<UICollectionViewLayoutAttributes>
ZOLCollectionViewGridLayout::layoutAttributesForItemAtIndexPath(const NSIndexPath& indexPath) const {
    if (!m_cachedCells) return std::nullopt;
    auto it = m_cachedCells->find(indexPath);
    if (it == m_cachedCells->end()) return std::nullopt;
    return it->second;
}

std::optional<UICollectionViewLayoutAttributes>
ZOLCollectionViewGridLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, const NSIndexPath&) const {
    // The index path is ignored; each kind has a single band.
    if (kind == ZOLCollectionKindFloatingHeader) return m_cachedHeader;
    if (kind == ZOLCollectionKindFloatingFooter) return m_cachedFooter;
    return std::nullopt;
}

bool ZOLCollectionViewGridLayout::shouldInvalidateLayoutForBoundsChange(CGRect) const {
    // mutable lets this const query mark the next invalidation as one that keeps the cache.
    m_layoutInvalidatedByFloatingViews = true;
    return true;
}

void ZOLCollectionViewGridLayout::invalidateLayout() {
    // One invalidation uses up the flag; any other call drops the cells and bands so that
    // prepareLayout rebuilds them.
    if (m_layoutInvalidatedByFloatingViews) {
        m_layoutInvalidatedByFloatingViews = false;
    } else {
        m_cachedCells.reset();
        m_cachedHeader.reset();
        m_cachedFooter.reset();
    }
    UICollectionViewLayout::invalidateLayout();
}
