/*
 * Checks section headers, section footers and decoration views in UICollectionView with the flow
 * layout. ShelfSource gives item counts per section and returns headers and footers from
 * registered identifiers. It logs every request and supplies a footer size only for the last
 * section. The fixture's make sets 100 by 125 items, 10-point side insets, no spacing and 52-point
 * headers, so three items fill each 320-point row; its factories count every view made. Tests
 * check frames, reuse while scrolling, batch updates and a missing factory. ShelfLayout extends
 * the flow layout with a decoration per row drawn behind the cells.
 */
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UICollectionViewFlowLayout.h"
#include "kit/uikit/tests/KitTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Counts prepareForReuse calls, so a test can tell a recycled view from a fresh one.
class CountingView : public UICollectionReusableView {
public:
    void prepareForReuse() override { ++reuses; }
    int reuses {0};
};

/// Shelves of items, three to a row, each shelf with a header; the second shelf's header is
/// its own class and the last shelf has a footer of its own size.
class ShelfSource : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    int numberOfSectionsInCollectionView(UICollectionView&) override { return int(counts.size()); }
    int collectionViewNumberOfItemsInSection(UICollectionView&, int section) override {
        // counts must hold an entry for each section the view asks about; there is no range check.
        return counts[section];
    }
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& view, const NSIndexPath& path) override {
        return view.dequeueReusableCellWithReuseIdentifier("Cell", path);
    }
    std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(
        UICollectionView& view, const std::string& kind, const NSIndexPath& path) override {
        // Records kind and section in the order the collection view asks.
        asked.push_back(std::string(kind == UICollectionElementKindSectionHeader ? "header " : "footer ")
            + std::to_string(path.section));
        const bool header = kind == UICollectionElementKindSectionHeader;
        // Section 0 uses the Free identifiers and every other section the Second ones. FreeFooter
        // never gets a factory; section 0's footer is not asked for because it has no size.
        const std::string identifier = path.section == 0 ? (header ? "FreeHeader" : "FreeFooter")
                                                         : (header ? "SecondHeader" : "SecondFooter");
        return view.dequeueReusableSupplementaryViewOfKind(kind, identifier, path);
    }
    std::optional<CGSize> collectionViewLayoutReferenceSizeForFooterInSection(
        UICollectionView&, UICollectionViewFlowLayout&, int section) override {
        // Other sections return nullopt, which leaves the size to the layout; the fixture sets no
        // footer size there, and the test expects no footer.
        if (section == int(counts.size()) - 1) return CGSizeMake(320, lastFooterHeight);
        return std::nullopt;
    }

    std::vector<int> counts;
    std::vector<std::string> asked;
    // Stays 0 unless a test sets it before make.
    double lastFooterHeight {0};
};

class UICollectionViewSupplementaryTests : public KitTest {
protected:
    void make(std::vector<int> counts, double height) {
        // Counts are set first because layoutIfNeeded below queries the source.
        m_source->counts = std::move(counts);
        // 320 minus 10 + 10 of inset leaves 300 points, exactly three 100-point items with zero
        // spacing.
        m_flow->setItemSize({100, 125});
        m_flow->setSectionInset(UIEdgeInsetsMake(0, 10, 0, 10));
        m_flow->setMinimumLineSpacing(0);
        m_flow->setMinimumInteritemSpacing(0);
        m_flow->setHeaderReferenceSize({320, 52});
        m_window = makeKeyWindow();
        m_view = std::make_shared<UICollectionView>(CGRectMake(0, 0, 320, height), m_flow);
        m_view->registerCellFactory("Cell", [] { return std::make_shared<UICollectionViewCell>(); });
        // Both header identifiers share one factory; m_made counts headers and footers together.
        for (const char* identifier : {"FreeHeader", "SecondHeader"})
            m_view->registerSupplementaryViewFactory(
                UICollectionElementKindSectionHeader, identifier, [this] {
                    ++m_made;
                    return std::make_shared<CountingView>();
                });
        m_view->registerSupplementaryViewFactory(
            UICollectionElementKindSectionFooter, "SecondFooter", [this] {
                ++m_made;
                return std::make_shared<CountingView>();
            });
        m_view->setDataSource(m_source);
        m_view->setDelegate(m_source);
        m_window->addSubview(m_view);
        // The first layout pass places the elements and asks the source for the views that are
        // visible.
        m_view->layoutIfNeeded();
    }
    std::shared_ptr<UICollectionReusableView> header(int section) {
        return m_view->supplementaryViewForElementKind(UICollectionElementKindSectionHeader, {section, 0});
    }
    CGRect headerFrame(int section) {
        auto attributes = m_view->layoutAttributesForSupplementaryElementOfKind(
            UICollectionElementKindSectionHeader, {section, 0});
        // CGRectZero stands for "no header at that section".
        return attributes ? attributes->frame : CGRectZero;
    }

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UICollectionView> m_view;
    std::shared_ptr<UICollectionViewFlowLayout> m_flow = std::make_shared<UICollectionViewFlowLayout>();
    std::shared_ptr<ShelfSource> m_source = std::make_shared<ShelfSource>();
    int m_made {0};
};

TEST_F(UICollectionViewSupplementaryTests, FlowLayoutPutsHeadersBeforeAndFootersAfterEachSection) {
    m_source->lastFooterHeight = 30;
    // Shelf 0 holds rows of 3, 3 and 1, so it ends at 52 + 3 × 125 = 427.
    make({7, 0, 2}, 700);
    // Shelf 0: header, then rows of 3, 3 and 1 items 125 high.
    EXPECT_EQ(headerFrame(0), CGRectMake(0, 0, 320, 52));
    EXPECT_EQ(m_view->layoutAttributesForItemAtIndexPath({0, 0})->frame, CGRectMake(10, 52, 100, 125));
    // Item 6 is in the third row: 52 + 2 × 125 = 302.
    EXPECT_EQ(m_view->layoutAttributesForItemAtIndexPath({0, 6})->frame.origin.y, 52 + 250);
    // An empty shelf still has its header; the next shelf starts 52 lower.
    EXPECT_EQ(headerFrame(1), CGRectMake(0, 427, 320, 52));
    // Shelf 1 has no items, so shelf 2's header starts at 427 + 52 = 479 and its one row at 531.
    EXPECT_EQ(headerFrame(2), CGRectMake(0, 479, 320, 52));
    EXPECT_EQ(m_view->layoutAttributesForItemAtIndexPath({2, 0})->frame, CGRectMake(10, 531, 100, 125));
    // No footer where the size is zero; the delegate's size for the last shelf.
    EXPECT_FALSE(
        m_view->layoutAttributesForSupplementaryElementOfKind(UICollectionElementKindSectionFooter, {0, 0}));
    auto footer
        = m_view->layoutAttributesForSupplementaryElementOfKind(UICollectionElementKindSectionFooter, {2, 0});
    ASSERT_TRUE(footer);
    // Shelf 2's single row ends at 531 + 125 = 656, and the 30-point footer takes the content to
    // 686.
    EXPECT_EQ(footer->frame, CGRectMake(0, 656, 320, 30));
    EXPECT_EQ(footer->representedElementCategory, UICollectionElementCategory::SupplementaryView);
    EXPECT_EQ(m_view->contentSize().height, 686);
    // Other kinds are not the flow layout's.
    EXPECT_FALSE(m_view->layoutAttributesForSupplementaryElementOfKind("Other", {0, 0}));

    // The views shown are the data source's, at the layout's frames.
    EXPECT_EQ(m_source->asked, (std::vector<std::string> {"header 0", "header 1", "header 2", "footer 2"}));
    ASSERT_TRUE(header(1));
    EXPECT_EQ(header(1)->reuseIdentifier(), "SecondHeader");
    EXPECT_EQ(header(1)->frame(), CGRectMake(0, 427, 320, 52));
    EXPECT_EQ(header(1)->superview().get(), m_view.get());
    // A tap on a header selects nothing.
    EXPECT_FALSE(m_view->indexPathForItemAtPoint({50, 20}));
}

TEST_F(UICollectionViewSupplementaryTests, HeadersAreReusedWhileScrolling) {
    // Twenty shelves of 177 make 3540 points of content, seen through a 220-point window.
    make(std::vector<int>(20, 3), 220); // every shelf: 52 header + 125 row = 177
    const int madeAtStart = m_made;
    std::vector<std::shared_ptr<UICollectionReusableView>> seen;
    // Scrolls in 100-point steps up to 3000, checking at every step that each shown header sits at
    // its layout frame.
    for (int step = 1; step <= 30; ++step) {
        m_view->setContentOffset({0, step * 100.0});
        for (int section = 0; section < 20; ++section)
            if (auto view = header(section)) {
                EXPECT_EQ(view->frame(), headerFrame(section));
                seen.push_back(view);
            }
    }
    // Shelf 16 starts at 16 × 177 = 2832; its row runs to 3009, where shelf 17's header begins.
    EXPECT_TRUE(header(17)); // 3000..3220 shows shelf 16's row and shelf 17
    EXPECT_FALSE(header(0));
    // Headers leaving the window are recycled for those arriving, so scrolling creates at most two
    // new views.
    EXPECT_LE(m_made - madeAtStart, 2);
    int reuses = 0;
    for (const auto& view : seen)
        reuses = std::max(reuses, static_cast<CountingView&>(*view).reuses);
    EXPECT_GT(reuses, 3);
}

TEST_F(UICollectionViewSupplementaryTests, BatchUpdateKeepsHeadersAndMovesThemWithTheirShelf) {
    make({7, 2}, 700);
    auto second = header(1);
    ASSERT_TRUE(second);
    // The source shrinks before the batch, so its count matches the deleteItems call.
    m_source->counts[0] = 6;
    bool done = false;
    m_view->performBatchUpdates(
        [&] {
            m_view->deleteItemsAtIndexPaths({{0, 6}});
        },
        [&](bool) { done = true; });
    // 0.3 seconds lets the update animation finish, so the completion has run.
    advance(0.3);
    EXPECT_TRUE(done);
    EXPECT_EQ(header(1), second);
    // Shelf 0 now has two rows, so header 1 moves up from 427 to 52 + 2 × 125 = 302 and stays the
    // same view.
    EXPECT_EQ(second->frame(), CGRectMake(0, 302, 320, 52));

    // A view nobody registered: nothing shows there, and the rest is fine.
    m_view->registerSupplementaryViewFactory(UICollectionElementKindSectionHeader, "SecondHeader", nullptr);
    m_view->reloadData();
    m_view->layoutIfNeeded();
    // Header 0 uses FreeHeader, whose factory is untouched, so it still shows after the reload.
    EXPECT_TRUE(header(0));
}

} // namespace

namespace {

/// Shelves behind the rows: a decoration view per row of items, the first row of a shelf of
/// its own kind, behind the cells.
class ShelfLayout : public UICollectionViewFlowLayout {
public:
    // Starts from the flow layout's elements. For each cell whose item index is a multiple of 3,
    // meaning the first of its visual row, it adds one decoration with path (section, item / 3).
    // Item 0 gives kind ShelfTop; items 3 and 6 give Shelf at rows 1 and 2.
    std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        CGRect rect) const override {
        auto found = UICollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
        std::vector<UICollectionViewLayoutAttributes> shelves;
        for (const auto& attributes : found) {
            // Headers and footers get no shelf.
            if (attributes.representedElementCategory != UICollectionElementCategory::Cell) continue;
            if (attributes.indexPath.row % 3 != 0) continue;
            if (auto shelf = layoutAttributesForDecorationViewOfKind(
                    attributes.indexPath.row == 0 ? "ShelfTop" : "Shelf",
                    {attributes.indexPath.section, attributes.indexPath.row / 3}))
                shelves.push_back(*shelf);
        }
        // Shelves are appended after the cells; their zIndex, not their place in this list, puts
        // them behind.
        found.insert(found.end(), shelves.begin(), shelves.end());
        return found;
    }
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
        const std::string& kind, const NSIndexPath& path) const override {
        // Visual row r begins at item 3r; when that item does not exist, no decoration is
        // returned.
        auto first = layoutAttributesForItemAtIndexPath({path.section, path.row * 3});
        if (!first) return std::nullopt;
        auto shelf = UICollectionViewLayoutAttributes::layoutAttributesForDecorationViewOfKind(kind, path);
        // The shelf spans the 320-point width at the height and y of the row's first item.
        shelf.frame = CGRectMake(0, first->frame.origin.y, 320, first->frame.size.height);
        // -1 sorts the shelf beneath the cells; the test checks this through the subview order.
        shelf.zIndex = -1;
        return shelf;
    }
};

class UICollectionViewDecorationTests : public KitTest { };

TEST_F(UICollectionViewDecorationTests, LayoutDecorationViewsLieBehindTheCellsAndAreReused) {
    auto source = std::make_shared<ShelfSource>();
    // Seven items a shelf make rows of 3, 3 and 1, each shelf 52 + 3 × 125 = 427 tall.
    source->counts = std::vector<int>(10, 7); // three rows a shelf
    auto layout = std::make_shared<ShelfLayout>();
    layout->setItemSize({100, 125});
    layout->setSectionInset(UIEdgeInsetsMake(0, 10, 0, 10));
    layout->setMinimumLineSpacing(0);
    layout->setMinimumInteritemSpacing(0);
    layout->setHeaderReferenceSize({320, 52});
    int made = 0;
    layout->registerDecorationViewFactory("Shelf", [&made] {
        ++made;
        return std::make_shared<CountingView>();
    });
    // "ShelfTop" is never registered: those rows have no shelf and nothing breaks.
    auto window = makeKeyWindow();
    auto view = std::make_shared<UICollectionView>(CGRectMake(0, 0, 320, 400), layout);
    view->registerCellFactory("Cell", [] { return std::make_shared<UICollectionViewCell>(); });
    view->setDataSource(source);
    window->addSubview(view);
    view->layoutIfNeeded();

    // ShelfTop has no factory, so row 0 of each shelf gets no view.
    EXPECT_FALSE(view->decorationViewForElementKind("ShelfTop", {0, 0}));
    auto shelf = view->decorationViewForElementKind("Shelf", {0, 1});
    ASSERT_TRUE(shelf);
    // Row 1 of shelf 0 starts at item 3: 52 + 125 = 177.
    EXPECT_EQ(shelf->frame(), CGRectMake(0, 177, 320, 125));
    const auto& subviews = view->subviews();
    // An earlier subview index means drawn further back, so the shelf must precede every visible
    // cell.
    const auto shelfIndex = std::find(subviews.begin(), subviews.end(), shelf) - subviews.begin();
    for (const auto& cell : view->visibleCells())
        EXPECT_LT(shelfIndex, std::find(subviews.begin(), subviews.end(), cell) - subviews.begin());

    const int madeAtStart = made;
    for (int step = 1; step <= 30; ++step)
        view->setContentOffset({0, step * 100.0});
    // Shelves scrolled out are reused for those scrolled in, so at most two new views are made.
    EXPECT_LE(made - madeAtStart, 2);
    EXPECT_FALSE(view->decorationViewForElementKind("Shelf", {0, 1}));
    EXPECT_GT(static_cast<CountingView&>(*shelf).reuses, 0);
}

} // namespace
