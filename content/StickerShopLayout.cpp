/*
 * Lays out the shop grid with fixed metrics and paints a tiled background behind each row of
 * items. The constructor sets the metrics once and registers a decoration factory for four kinds.
 * prepareLayout then rebuilds m_shelfRects from the collection view's counts, with one rectangle
 * per row of each section. layoutAttributesForElementsInRect adds the decoration attributes of
 * each row rectangle that meets the asked rectangle, and layoutAttributesForDecorationViewOfKind
 * answers from the same map.
 */
#include "content/StickerShopLayout.h"

#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <array>
#include <cmath>
#include <utility>

namespace {

// Searched by imageNameForKind; the two bottom kinds have images here but no registered factory.
constexpr std::array<std::pair<const char*, const char*>, 6> kKindImages {{
    {StickerShopLayout::kFreeTopKind, "bg_stickerShop_free_topDecorationView.png"},
    {StickerShopLayout::kFreeKind, "bg_stickerShop_free_decorationView.png"},
    {StickerShopLayout::kSecondTopKind, "bg_stickerShop_second_topDecorationView.png"},
    {StickerShopLayout::kSecondKind, "bg_stickerShop_second_decorationView.png"},
    {StickerShopLayout::kFreeBottomKind, "bg_stickerShop_free_bottomDecorationView.png"},
    {StickerShopLayout::kSecondBottomKind, "bg_stickerShop_second_bottomDecorationView.png"},
}};
/// The shelves' lower edges are drawn by the shop itself, so only these four are registered.
constexpr std::array<const char*, 4> kRegisteredKinds {StickerShopLayout::kFreeTopKind,
    StickerShopLayout::kFreeKind, StickerShopLayout::kSecondTopKind, StickerShopLayout::kSecondKind};

constexpr CGSize kItemSize {100, 125};
constexpr double kSideInset = 10;
constexpr double kWidth = 320;

// Strict comparisons, so rectangles that only share an edge do not meet: a row spanning y 0 to 125
// misses a rectangle starting at y 125.
bool intersects(CGRect a, CGRect b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width
        && a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

} // namespace

void StickerShopDecorationView::drawRect(CGRect) {
    auto image = UIImage::imageNamed(m_imageName);
    // A tile of zero width or height would never advance the loops below, so such an image draws
    // nothing.
    if (!image || image->size().width <= 0 || image->size().height <= 0) return;
    const CGRect b = bounds();
    const CGSize tile = image->size();
    // The last row and column of tiles are cut at the view's edge, not drawn past it.
    auto context = UIGraphicsGetCurrentContext();
    if (context) {
        cairo_save(context->cairo());
        cairo_rectangle(context->cairo(), 0, 0, b.size.width, b.size.height);
        cairo_clip(context->cairo());
    }
    // Bounds of 320 x 130 with a 100 x 50 tile draw four columns from x 0, 100, 200 and 300, and
    // three rows from y 0, 50 and 100.
    for (double y = 0; y < b.size.height; y += tile.height)
        for (double x = 0; x < b.size.width; x += tile.width)
            image->drawInRect(CGRect {{x, y}, tile});
    if (context) cairo_restore(context->cairo());
}

std::string StickerShopLayout::imageNameForKind(const std::string& kind) {
    for (const auto& [name, image] : kKindImages)
        if (kind == name) return image;
    return {};
}

std::string StickerShopLayout::kindForIndexPath(const NSIndexPath& indexPath) {
    // Section 0 takes the free kinds and every other section takes the second kinds; row 0 of a
    // section gets the top kind.
    if (indexPath.section == 0) return indexPath.row == 0 ? kFreeTopKind : kFreeKind;
    return indexPath.row == 0 ? kSecondTopKind : kSecondKind;
}

void StickerShopLayout::setFixedMetrics() {
    setScrollDirection(UICollectionViewScrollDirection::Vertical);
    setItemSize(kItemSize);
    setSectionInset(UIEdgeInsets {0, kSideInset, 0, kSideInset});
    setHeaderReferenceSize(CGSize {kWidth, kHeaderHeight});
    setFooterReferenceSize(CGSize {kWidth, 0});
    setMinimumInteritemSpacing(0);
    setMinimumLineSpacing(0);
}

StickerShopLayout::StickerShopLayout() {
    // Set once here: each setter invalidates the layout, so setting them while preparing
    // would ask for another layout pass after every pass.
    setFixedMetrics();
    // Each factory captures its image name by value, so every view it makes tiles the image of its
    // kind.
    for (const char* kind : kRegisteredKinds) {
        const std::string image = imageNameForKind(kind);
        registerDecorationViewFactory(
            kind, [image] { return std::make_shared<StickerShopDecorationView>(image); });
    }
}

void StickerShopLayout::prepareLayout() {
    UICollectionViewFlowLayout::prepareLayout();

    // Cleared first so that rows of an earlier pass lose their backgrounds, and so that a layout
    // without a collection view has none.
    m_shelfRects.clear();
    UICollectionView* view = collectionView();
    if (!view) return;
    const double width = view->bounds().size.width;
    const UIEdgeInsets inset = sectionInset();
    const double spacing = minimumInteritemSpacing();
    // n items of width w with spacing s fit when n w + (n - 1) s is at most the free width, that
    // is when n is at most (free + s) / (w + s). At 320 points with 10-point insets and no spacing
    // this gives floor(300 / 100) = 3. It is at least 1, so the row count below never divides by
    // zero.
    const int perRow = std::max(1,
        static_cast<int>(
            std::floor((width - inset.left - inset.right + spacing) / (itemSize().width + spacing))));
    double y = 0;
    for (int section = 0; section < view->numberOfSections(); ++section) {
        const int items = std::max(0, view->numberOfItemsInSection(section));
        // Rounds up: 7 items at 3 a row make 3 rows.
        const int rows = (items + perRow - 1) / perRow;
        // With the 52-point header, the rows of a 7-item first section start at y 52, 177 and 302,
        // and the next section's rows begin after its own header at 479.
        double top = y + headerReferenceSize().height + inset.top;
        for (int row = 0; row < rows; ++row) {
            m_shelfRects[NSIndexPath {section, row}] = CGRect {{0, top}, {width, itemSize().height}};
            // Line spacing goes only between rows, never after the last one.
            top += itemSize().height + (row + 1 < rows ? minimumLineSpacing() : 0);
        }
        y = top + inset.bottom + footerReferenceSize().height;
    }
}

std::vector<UICollectionViewLayoutAttributes> StickerShopLayout::layoutAttributesForElementsInRect(
    CGRect rect) const {
    auto found = UICollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
    // The dereference below holds because each index path comes from the same map that the called
    // method looks up.
    for (const auto& [indexPath, shelf] : m_shelfRects)
        if (intersects(shelf, rect))
            found.push_back(*layoutAttributesForDecorationViewOfKind(kindForIndexPath(indexPath), indexPath));
    return found;
}

std::optional<UICollectionViewLayoutAttributes> StickerShopLayout::layoutAttributesForDecorationViewOfKind(
    const std::string&, const NSIndexPath& indexPath) const {
    auto shelf = m_shelfRects.find(indexPath);
    // The kind argument is not used: the kind comes from the index path, and a path without a row
    // rectangle gets nothing.
    if (shelf == m_shelfRects.end()) return std::nullopt;
    auto attributes = UICollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind(
        kindForIndexPath(indexPath), indexPath);
    attributes.frame = shelf->second;
    // Negative so the background sits behind the items.
    attributes.zIndex = -1;
    return attributes;
}
