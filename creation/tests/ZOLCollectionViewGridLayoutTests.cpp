/*
 * Checks ZOLCollectionViewGridLayout, a horizontally paged grid. Each page is the view's size less
 * the content insets. Cells go left to right, then top to bottom, within a page. A section that
 * runs out of room continues on the next page, and each new section starts on a fresh one. Along
 * each axis the layout fits as many cells as size and spacing allow and spreads the leftover into
 * the gaps. The static helpers for one axis, page counts and offset-to-page are tested directly.
 * The other tests build a real UICollectionView over CountSource and read the layout's attributes,
 * and the fixture drains the main run loop before checking that nothing is left behind.
 */
#include "creation/ZOLCollectionViewGridLayout.h"

#include "kit/uikit/UICollectionView.h"
#include "tests/support/QuietMainQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

/// Sections of plain cells, counts only.
class CountSource : public UICollectionViewDataSource {
public:
    int numberOfSectionsInCollectionView(UICollectionView&) override { return int(sections.size()); }
    int collectionViewNumberOfItemsInSection(UICollectionView&, int section) override {
        return sections[section];
    }
    // Every item dequeues the single "Cell" identifier, whose factory make registers before
    // setting this source.
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& view, const NSIndexPath& path) override {
        return view.dequeueReusableCellWithReuseIdentifier("Cell", path);
    }
    std::vector<int> sections;
};

class ZOLCollectionViewGridLayoutTests : public ::testing::Test {
protected:
    void TearDown() override {
        RunLoop::main().runUntilIdle(); // the layout the view asked for
        expectNothingLeftBehind();
    }
    void make(CGSize page, std::vector<int> sections) {
        m_source->sections = std::move(sections);
        // A new view is built on each call around the current m_layout, so a test that swaps the
        // layout picks it up here.
        m_view = std::make_shared<UICollectionView>(CGRectMake(0, 0, page.width, page.height), m_layout);
        m_view->registerCellFactory("Cell", [] { return std::make_shared<UICollectionViewCell>(); });
        m_view->setDataSource(m_source);
        // Forces the first layout pass so attributes are ready before a test reads them.
        m_view->layoutIfNeeded();
    }
    CGRect frameOf(int item, int section = 0) {
        auto attributes = m_layout->layoutAttributesForItemAtIndexPath({section, item});
        // A missing item yields the impossible frame (-1, -1, -1, -1), which fails any comparison
        // with a real frame instead of dereferencing null.
        return attributes ? attributes->frame : CGRectMake(-1, -1, -1, -1);
    }
    /// Two columns of 100 and two rows of 100 on a 240 x 240 page with 10-point margins.
    void makeTwoByTwo(std::vector<int> sections) {
        // The inner page is 240 - 20 = 220, so two 100-point cells fit per axis and the leftover
        // 220 - 200 = 20 becomes the gap, placing cells at 10 and 130.
        m_layout->setReferenceItemSize({100, 100});
        m_layout->setMinimumInterItemSpacing({10, 10});
        m_layout->setContentInsets({10, 10, 10, 10});
        make({240, 240}, std::move(sections));
    }

    std::shared_ptr<ZOLCollectionViewGridLayout> m_layout = std::make_shared<ZOLCollectionViewGridLayout>();
    std::shared_ptr<CountSource> m_source = std::make_shared<CountSource>();
    std::shared_ptr<UICollectionView> m_view;
};

} // namespace

// Two cells of 135 plus one gap of 26 fill 296 exactly. Four cells of 64 leave 40 to split over 3
// gaps, floored to 13. A single cell has no gap.
TEST(ZOLCollectionViewGridLayoutAxisTests, CountAndSpacingSpreadTheLeftover) {
    struct Case {
        double length, item, spacing;
        uint32_t count;
        double gap;
    };
    const Case cases[] = {
        {296, 135, 26, 2, 26},
        {296, 64, 0, 4, 13}, // floor(40 / 3)
        {296, 296, 0, 1, 0},
        {100, 135, 0, 0, 0}, // a cell larger than the axis fits nowhere
        {0, 0, 0, 0, 0}, // 0 / 0: undefined, so no cells
        {0, 64, 0, 0, 0},
        {-20, 64, 10, 0, 0}, // margins wider than the page
        {100, 0, 0, 0, 0}, // a zero-sized cell would be infinitely many
        {std::numeric_limits<double>::quiet_NaN(), 64, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto axis = ZOLCollectionViewGridLayout::layoutGridAxisWithLength(c.length, c.item, c.spacing);
        EXPECT_EQ(axis.count, c.count) << c.length << " / " << c.item << " + " << c.spacing;
        EXPECT_EQ(axis.spacing, c.gap) << c.length << " / " << c.item << " + " << c.spacing;
    }
}

TEST(ZOLCollectionViewGridLayoutAxisTests, PageCountsAndPagesFromOffsets) {
    struct Pages {
        int items, perPage, pages;
    };
    // Pages are items / perPage rounded up, so 9 / 4 gives 3; zero or negative items or per-page
    // counts give 0.
    for (auto [items, perPage, pages] : {Pages {9, 4, 3}, Pages {8, 4, 2}, Pages {1, 4, 1}, Pages {0, 4, 0},
             Pages {5, 0, 0}, Pages {-3, 4, 0}})
        EXPECT_EQ(ZOLCollectionViewGridLayout::numberOfPages(items, perPage), pages)
            << items << " / " << perPage;

    struct Offset {
        double offset, width;
        int pageCount, page;
    };
    // The page is offset / width rounded to nearest, so 160 / 320 = 0.5 goes to 1. With a known
    // count it is clamped to between the first and last page; a non-positive width or an infinite
    // offset gives 0.
    const Offset offsets[] = {
        {0, 320, 3, 0},
        {159, 320, 3, 0},
        {160, 320, 3, 1}, // half a page over rounds to the next
        {640, 320, 3, 2},
        {-200, 320, 3, 0}, // overscroll at the left
        {2000, 320, 3, 2}, // overscroll past the last page
        {2000, 320, 0, 6}, // no known count: not clamped at the right
        {500, 0, 3, 0}, // a zero width divides nothing
        {500, -320, 3, 0},
        {std::numeric_limits<double>::infinity(), 320, 3, 0},
    };
    for (const auto& o : offsets)
        EXPECT_EQ(ZOLCollectionViewGridLayout::pageForOffset(o.offset, o.width, o.pageCount), o.page)
            << o.offset << " on " << o.width;
}

TEST_F(ZOLCollectionViewGridLayoutTests, DefaultsAreThoseTheScreensBuildOn) {
    EXPECT_EQ(m_layout->referenceItemSize(), CGSizeMake(64, 64));
    EXPECT_EQ(m_layout->minimumInterItemSpacing(), CGSizeZero);
    EXPECT_EQ(m_layout->contentInsets(), (UIEdgeInsets {4, 8, 4, 8}));
    EXPECT_EQ(m_layout->referenceHeaderHeight(), 0);
    EXPECT_EQ(m_layout->referenceFooterHeight(), 0);
}

TEST_F(ZOLCollectionViewGridLayoutTests, MakerGridHasTwoColumnsOfTwoRowsAndPagesAcross) {
    m_layout->setReferenceItemSize({135, 135});
    m_layout->setMinimumInterItemSpacing({26, 0});
    m_layout->setContentInsets({95, 12, 61, 12});
    // The inner page is 296 x 304. Two columns sit 26 apart, and two rows of 135 leave 34, which
    // becomes the row gap. At four cells a page, nine items need three pages, 960 wide.
    make({320, 460}, {9});
    EXPECT_EQ(frameOf(0), CGRectMake(12, 95, 135, 135));
    EXPECT_EQ(frameOf(1), CGRectMake(173, 95, 135, 135));
    EXPECT_EQ(frameOf(2), CGRectMake(12, 95 + 135 + 34, 135, 135)); // the leftover 34 is the row gap
    EXPECT_EQ(frameOf(4), CGRectMake(320 + 12, 95, 135, 135));
    EXPECT_EQ(frameOf(8), CGRectMake(640 + 12, 95, 135, 135));
    EXPECT_EQ(m_layout->collectionViewContentSize(), CGSizeMake(960, 460));
}

TEST_F(ZOLCollectionViewGridLayoutTests, PagesFillRowByRowAndSectionsStartOnAFreshPage) {
    // Section 0's five items fill one page and one cell of the next, so section 1 begins on the
    // third page, at 480.
    makeTwoByTwo({5, 2});
    EXPECT_EQ(frameOf(0), CGRectMake(10, 10, 100, 100));
    EXPECT_EQ(frameOf(1), CGRectMake(130, 10, 100, 100)); // leftover 20 becomes the gap
    EXPECT_EQ(frameOf(3), CGRectMake(130, 130, 100, 100));
    EXPECT_EQ(frameOf(4), CGRectMake(240 + 10, 10, 100, 100));
    EXPECT_EQ(frameOf(0, 1), CGRectMake(480 + 10, 10, 100, 100)); // page 1 is only a quarter full
    EXPECT_EQ(frameOf(1, 1), CGRectMake(480 + 130, 10, 100, 100));
    EXPECT_EQ(m_layout->collectionViewContentSize(), CGSizeMake(720, 240));
    // Section 1 has only two items, so index 2 has no attributes.
    EXPECT_FALSE(m_layout->layoutAttributesForItemAtIndexPath({1, 2}));
}

TEST_F(ZOLCollectionViewGridLayoutTests, OversizedCellShrinksToTheInnerPage) {
    m_layout->setReferenceItemSize({500, 500});
    m_layout->setContentInsets({20, 10, 30, 10});
    // The inner page is 220 x 250, so the 500-point cell is cut to that size and each page holds
    // one.
    make({240, 300}, {2});
    EXPECT_EQ(frameOf(0), CGRectMake(10, 20, 220, 250));
    EXPECT_EQ(frameOf(1), CGRectMake(240 + 10, 20, 220, 250));
}

TEST_F(ZOLCollectionViewGridLayoutTests, NoRoomOrNoItemsPlacesNoCellsAndNoPages) {
    struct Case {
        CGSize page;
        UIEdgeInsets insets;
        std::vector<int> sections;
    };
    // Each case leaves nothing to place: no sections, empty sections, a zero page, or insets that
    // meet across the width (240 - 120 - 120 = 0). The content keeps the page height but has zero
    // width.
    const Case cases[] = {
        {{240, 240}, {10, 10, 10, 10}, {}}, {{240, 240}, {10, 10, 10, 10}, {0, 0}},
        {{0, 0}, {0, 0, 0, 0}, {4}}, // 0 / 0 along both axes
        {{240, 240}, {10, 120, 10, 120}, {4}}, // zero inner width
    };
    for (const auto& c : cases) {
        m_layout = std::make_shared<ZOLCollectionViewGridLayout>();
        // Zero spacing leaves the axis counts to the default cell size and the inner page.
        m_layout->setMinimumInterItemSpacing({0, 0});
        m_layout->setContentInsets(c.insets);
        make(c.page, c.sections);
        EXPECT_EQ(m_layout->collectionViewContentSize(), CGSizeMake(0, c.page.height));
        EXPECT_TRUE(
            m_layout->layoutAttributesForElementsInRect(CGRectMake(-1000, -1000, 5000, 5000)).empty());
        EXPECT_TRUE(m_view->visibleCells().empty());
    }
}

TEST_F(ZOLCollectionViewGridLayoutTests, ScrollingKeepsTheCacheAndInvalidatingSettersRecompute) {
    makeTwoByTwo({6});
    // Scrolling one page over keeps the cached frames, and only page 1's cells are visible.
    m_view->setContentOffset({240, 0});
    m_view->layoutIfNeeded();
    EXPECT_EQ(frameOf(4), CGRectMake(250, 10, 100, 100));
    EXPECT_EQ(m_layout->collectionViewContentSize(), CGSizeMake(480, 240));
    ASSERT_TRUE(m_view->cellForItemAtIndexPath({0, 4}));
    EXPECT_FALSE(m_view->cellForItemAtIndexPath({0, 0}));

    // A new spacing alone waits for the next invalidation.
    m_layout->setMinimumInterItemSpacing({100, 100});
    m_view->setContentOffset({0, 0});
    m_view->layoutIfNeeded();
    // Still the old gap of 20, because the spacing setter alone did not invalidate.
    EXPECT_EQ(frameOf(1), CGRectMake(130, 10, 100, 100));

    // Setting the same insets again invalidates, and the pending spacing now applies. With 100
    // between cells only one 100-point cell fits per 220-point axis, so six items need six pages,
    // 1440 wide.
    m_layout->setContentInsets({10, 10, 10, 10});
    m_view->layoutIfNeeded();
    EXPECT_EQ(frameOf(1), CGRectMake(250, 10, 100, 100)); // one cell a page now
    EXPECT_EQ(m_layout->collectionViewContentSize(), CGSizeMake(1440, 240));

    // With 50-point cells two fit again, and the leftover 220 - 100 = 120 becomes the gap, putting
    // item 1 at 10 + 50 + 120 = 180.
    m_layout->setReferenceItemSize({50, 50});
    m_view->layoutIfNeeded();
    EXPECT_EQ(frameOf(1), CGRectMake(180, 10, 50, 50));
}

TEST_F(ZOLCollectionViewGridLayoutTests, ResizingRefreshesThePageSizeButNotTheFramesUntilReload) {
    makeTwoByTwo({6});
    // After the resize the cached page size follows the new 300 x 300 bounds, while the frames
    // still come from the 240-point layout.
    m_view->setFrame(CGRectMake(0, 0, 300, 300));
    m_view->setContentOffset({1, 0});
    m_view->layoutIfNeeded();
    EXPECT_EQ(m_layout->cachedPageSize(), CGSizeMake(300, 300));
    EXPECT_EQ(frameOf(4).origin.x, 250);
    m_source->sections = {1};
    // The reload rebuilds from the new page size: one item needs one 300-point page.
    m_view->reloadData();
    m_view->layoutIfNeeded();
    EXPECT_EQ(m_layout->collectionViewContentSize(), CGSizeMake(300, 300));
    EXPECT_FALSE(m_layout->layoutAttributesForItemAtIndexPath({0, 4}));
}

TEST_F(ZOLCollectionViewGridLayoutTests, FloatingBandsAboveOnePointAreCutToAQuarterPage) {
    // A 200-point header on a 400-point page is cut to a quarter, 100. A 1-point footer is not
    // above one point, so no footer is made.
    m_layout->setReferenceHeaderHeight(200);
    m_layout->setReferenceFooterHeight(1);
    m_layout->setContentInsets({0, 0, 0, 0});
    m_layout->setReferenceItemSize({100, 100});
    make({200, 400}, {2});
    // The index path {3, 9} names no item, yet a header comes back, so the band does not depend on
    // the path asked for.
    auto header = m_layout->layoutAttributesForSupplementaryViewOfKind(
        ZOLCollectionViewGridLayout::ZOLCollectionKindFloatingHeader, {3, 9});
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame, CGRectMake(0, 0, 200, 100));
    EXPECT_EQ(header->zIndex, 1024);
    EXPECT_FALSE(m_layout->layoutAttributesForSupplementaryViewOfKind(
        ZOLCollectionViewGridLayout::ZOLCollectionKindFloatingFooter, {0, 1}));
    EXPECT_FALSE(
        m_layout->layoutAttributesForSupplementaryViewOfKind(UICollectionElementKindSectionHeader, {0, 0}));
    // With zero insets the cells start right under the 100-point header.
    EXPECT_EQ(frameOf(0), CGRectMake(0, 100, 100, 100)); // the grid starts below the header

    // The footer setter invalidates, so after the next layout pass a 30-point footer sits at 400 -
    // 30 = 370.
    m_layout->setReferenceFooterHeight(30);
    m_view->layoutIfNeeded();
    auto footer = m_layout->layoutAttributesForSupplementaryViewOfKind(
        ZOLCollectionViewGridLayout::ZOLCollectionKindFloatingFooter, {0, 0});
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->frame, CGRectMake(0, 370, 200, 30));
    // Bands come first in any rectangle, even one that misses them; cells only where they meet it.
    auto found = m_layout->layoutAttributesForElementsInRect(CGRectMake(250, 150, 10, 10));
    // The rectangle at x 250 lies past the single 200-point page, so only the two bands come back.
    // At x 150 it also meets item 1's frame at (100, 100), making three.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].representedElementKind, ZOLCollectionViewGridLayout::ZOLCollectionKindFloatingHeader);
    EXPECT_EQ(found[1].representedElementKind, ZOLCollectionViewGridLayout::ZOLCollectionKindFloatingFooter);
    EXPECT_EQ(m_layout->layoutAttributesForElementsInRect(CGRectMake(150, 150, 10, 10)).size(), 3u);
}
