/*
 * Checks StickerShopLayout against a real 320-point-wide UICollectionView fed by a fixed data
 * source. A Grid builds the layout, the view and a Shelves source whose vector gives each
 * section's item count, then prepares the layout once. The first test reads the shelf background
 * rectangles and the item size. The second reads decoration attributes, their kinds and which
 * kinds have view factories.
 */
#include "content/StickerShopLayout.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UICollectionViewCell.h"

namespace {

// Sections and item counts come straight from the vector, so a section asked for must lie below
// counts.size().
class Shelves : public UICollectionViewDataSource {
public:
    explicit Shelves(std::vector<int> counts)
        : counts(std::move(counts)) { }
    int numberOfSectionsInCollectionView(UICollectionView&) override { return int(counts.size()); }
    int collectionViewNumberOfItemsInSection(UICollectionView&, int section) override {
        return counts[section];
    }
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& view, const NSIndexPath& path) override {
        return view.dequeueReusableCellWithReuseIdentifier("Cell", path);
    }
    std::vector<int> counts;
};

struct Grid {
    std::shared_ptr<StickerShopLayout> layout = std::make_shared<StickerShopLayout>();
    std::shared_ptr<Shelves> shelves;
    std::shared_ptr<UICollectionView> view;

    // prepareLayout runs only after the data source is set, so the rectangles the tests read
    // reflect the given counts.
    explicit Grid(std::vector<int> counts)
        : shelves(std::make_shared<Shelves>(std::move(counts))) {
        view = std::make_shared<UICollectionView>(CGRectMake(0, 0, 320, 2000), layout);
        view->registerCellFactory("Cell", [] { return std::make_shared<UICollectionViewCell>(); });
        view->setDataSource(shelves);
        layout->prepareLayout();
    }
};

class StickerShopLayoutTests : public ContentTest {
protected:
    void TearDown() override {
        RunLoop::main().runUntilIdle(); // the layout the views asked for
        ContentTest::TearDown();
    }
};

} // namespace

TEST_F(StickerShopLayoutTests, ShelvesStandBehindEveryRowBelowTheirHeaders) {
    Grid grid({7, 2});
    const auto& rects = grid.layout->shelfRects();
    // With 100-point items in a 320-point row, three fit per row: seven items make three rows, and
    // the two-item shelf makes one more. That gives four rectangles keyed by (section, row).
    ASSERT_EQ(rects.size(), 4u);
    // Rows are 125 tall and begin after a 52-point header: 52, 177, 302, with the last ending at
    // 427.
    EXPECT_EQ(rects.at({0, 0}), CGRectMake(0, 52, 320, 125));
    EXPECT_EQ(rects.at({0, 1}), CGRectMake(0, 177, 320, 125));
    EXPECT_EQ(rects.at({0, 2}), CGRectMake(0, 302, 320, 125));
    // The second shelf starts one header below the first one's last row.
    EXPECT_EQ(rects.at({1, 0}), CGRectMake(0, 427 + 52, 320, 125));
    EXPECT_EQ(grid.layout->itemSize(), (CGSize {100, 125}));

    // An empty shelf has no background but keeps its header's room.
    Grid gap({3, 0, 1});
    ASSERT_EQ(gap.layout->shelfRects().size(), 2u);
    // Section 0's three items fill one row (52 + 125). The empty section 1 adds only its 52-point
    // header, and section 2's own header adds another 52 before its row.
    EXPECT_EQ(gap.layout->shelfRects().at({2, 0}).origin.y, 52 + 125 + 52 + 52);
}

TEST_F(StickerShopLayoutTests, DecorationsCarryTheirKindBehindTheCells) {
    Grid grid({4, 1});
    std::map<NSIndexPath, std::string> kinds;
    for (const auto& attributes :
        grid.layout->layoutAttributesForElementsInRect(CGRectMake(0, 0, 320, 200))) {
        // Cells and headers inside the rectangle are skipped. Each decoration must sit at zIndex
        // -1, behind the cells.
        if (attributes.representedElementCategory != UICollectionElementCategory::DecorationView) continue;
        EXPECT_EQ(attributes.zIndex, -1);
        kinds[attributes.indexPath] = attributes.representedElementKind;
    }
    // Only the rows the rectangle touches.
    EXPECT_EQ(kinds,
        (std::map<NSIndexPath, std::string> {
            {{0, 0}, StickerShopLayout::kFreeTopKind}, {{0, 1}, StickerShopLayout::kFreeKind}}));
    // The kind comes from the index path alone. Row 0 gets the section's top kind and later rows
    // the plain kind; section 0 uses the free kinds and sections 1 and 3 the second kinds.
    EXPECT_EQ(StickerShopLayout::kindForIndexPath({1, 0}), StickerShopLayout::kSecondTopKind);
    EXPECT_EQ(StickerShopLayout::kindForIndexPath({3, 2}), StickerShopLayout::kSecondKind);

    // The kind passed in is ignored: the answer carries the kind derived from the path. Row 1 of
    // the one-item second section has no shelf, so that request yields nothing.
    auto asked = grid.layout->layoutAttributesForDecorationViewOfKind("anything", {1, 0});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->representedElementKind, StickerShopLayout::kSecondTopKind);
    EXPECT_FALSE(grid.layout->layoutAttributesForDecorationViewOfKind(StickerShopLayout::kFreeKind, {1, 1}));
    // A factory exists for kSecondKind but not for kFreeBottomKind.
    EXPECT_TRUE(grid.layout->decorationViewFactory(StickerShopLayout::kSecondKind));
    EXPECT_FALSE(grid.layout->decorationViewFactory(StickerShopLayout::kFreeBottomKind));
}
