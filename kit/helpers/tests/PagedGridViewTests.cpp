/*
 * Drives a PagedGridView inside a real key window, with Album as both its data source and its
 * action delegate. It checks page geometry, cell reuse, paging by drag, taps, editing with delete
 * buttons, removal, and the placing of PageControl indicators. Each test starts from SetUp's 13
 * items "s0" to "s12" in a 320 x 420 grid of 90 x 90 items, with spacing and minimum insets of 10.
 * Touches go through UIApplication, and time moves only when the manual clock is advanced and the
 * main run loop is drained.
 */
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/helpers/PageControl.h"
#include "kit/helpers/PagedGridView.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Holds the items the grid shows and records what the grid reports back: taps and deletions by
// item text, and how many cells had to be built.
class Album : public PagedGridViewDataSource, public PagedGridViewActionDelegate {
public:
    int numberOfItemsInPagedGridView(PagedGridView&) override { return int(items.size()); }
    CGSize sizeForItemsInPagedGridView(PagedGridView&) override { return {90, 90}; }
    std::shared_ptr<PagedGridViewCell> pagedGridViewCellForItemAtIndex(
        PagedGridView& grid, int index) override {
        // A reused cell already has its label and delete offset, so only its text is set below;
        // made counts only the cells built when no spare was available, which is how the tests
        // prove reuse.
        auto cell = grid.dequeueReusableCell();
        if (!cell) {
            cell = std::make_shared<PagedGridViewCell>();
            cell->setContentView(UILabel::create());
            // The editing test taps at x 110 + 61 + 5, five points past this offset from item 1's
            // left edge.
            cell->setDeleteButtonOffset({61, 0});
            ++made;
        }
        std::static_pointer_cast<UILabel>(cell->contentView())->setText(items[index]);
        return cell;
    }
    void pagedGridViewDidTapOnItemAtIndex(PagedGridView&, int index) override {
        taps.push_back(items[index]);
    }
    // The item leaves the model before the grid is told, so the count and texts the data source
    // reports already match the grid after the removal.
    void pagedGridViewProcessDeleteActionForItemAtIndex(PagedGridView& grid, int index) override {
        deleted.push_back(items[index]);
        items.erase(items.begin() + index);
        grid.removeObjectAtIndex(index);
    }

    std::vector<std::string> items;
    std::vector<std::string> taps;
    std::vector<std::string> deleted;
    int made {0};
};

class PagedGridViewTests : public ::testing::Test {
protected:
    // Resetting the shared application first keeps windows and touch state from an earlier test
    // out of this one.
    void SetUp() override {
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(568);
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
        for (int i = 0; i < 13; ++i)
            m_album->items.push_back(std::string("s").append(std::to_string(i)));
        m_grid = std::make_shared<PagedGridView>(CGRectMake(0, 0, 320, 420));
        m_grid->setItemSpacing({10, 10});
        m_grid->setMinEdgeInsets(UIEdgeInsetsMake(10, 10, 10, 10));
        m_grid->setDataSource(m_album);
        m_grid->setActionDelegate(m_album);
        m_window->addSubview(m_grid);
        // Lays out once so the first page's cells exist before any test reads them.
        m_grid->layoutIfNeeded();
    }
    // Draining the run loop lets queued scrolling and layout work finish before the application is
    // reset.
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
    }
    std::string textAt(int index) {
        auto cell = m_grid->cellForItemAtIndex(index);
        return cell ? std::static_pointer_cast<UILabel>(cell->contentView())->text() : "none";
    }

    ScopedManualClock m_clock;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<PagedGridView> m_grid;
    // Built during construction, before SetUp appends the items.
    std::shared_ptr<Album> m_album = std::make_shared<Album>();
};

TEST_F(PagedGridViewTests, FillsPagesRowByRowAndPagesByDrag) {
    // Width: 10 + 3 x 90 + 2 x 10 + 10 = 320 fits, while four columns would need 420; height: 10 +
    // 4 x 90 + 3 x 10 + 10 = 410 fits in 420. Thirteen items at 12 a page make two pages.
    EXPECT_EQ(m_grid->itemsPerPage(), 12); // three columns, four rows
    EXPECT_EQ(m_grid->numberOfPages(), 2);
    // Item 4 is row 1, column 1: x = y = 10 + 100. Item 12 opens page two, shifted by the page
    // width of 320.
    EXPECT_EQ(m_grid->rectForItemAtIndex(4), CGRectMake(110, 110, 90, 90));
    EXPECT_EQ(m_grid->rectForItemAtIndex(12), CGRectMake(330, 10, 90, 90));
    EXPECT_EQ(m_album->made, 12); // only the first page has cells
    EXPECT_EQ(textAt(12), "none");

    // A 200-point drag to the left, more than half the page, settles on page two once the clock
    // passes the settling animation.
    UIApplication::sharedApplication().drag({300, 200}, {100, 200});
    m_clock->advance(1);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_grid->contentOffset().x, 320);
    EXPECT_EQ(textAt(12), "s12");
    EXPECT_EQ(m_album->made, 13); // mid-drag both pages show: one cell each for 13 items, no more

    // At offset 320, x 50 is content x 370, inside item 12 (330 to 420); x 305 is content x 625,
    // past the third column's end at 620.
    UIApplication::sharedApplication().tap({50, 50}); // item 12 on the second page
    UIApplication::sharedApplication().tap({305, 50}); // the gap after the last column
    EXPECT_EQ(m_album->taps, std::vector<std::string> {"s12"});
}

TEST_F(PagedGridViewTests, EditingShowsDeleteButtonsAndRemovesTheTappedItem) {
    m_grid->setEditing(true);
    auto cell = m_grid->cellForItemAtIndex(1);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->deleteButton()->isHidden());
    UIApplication::sharedApplication().tap({110 + 61 + 5, 15}); // item 1's delete button
    EXPECT_EQ(m_album->deleted, std::vector<std::string> {"s1"});
    // Deleting s1 leaves 12 items, which fit on one page.
    EXPECT_EQ(m_grid->numberOfPages(), 1);
    EXPECT_EQ(textAt(1), "s2"); // the rest moved up
    EXPECT_EQ(textAt(11), "s12");
    EXPECT_EQ(m_grid->cellForItemAtIndex(1)->frame(), CGRectMake(110, 10, 90, 90));
    EXPECT_TRUE(m_album->taps.empty()); // taps while editing open nothing

    m_grid->setEditing(false);
    EXPECT_TRUE(m_grid->cellForItemAtIndex(1)->deleteButton()->isHidden());
}

TEST_F(PagedGridViewTests, RemovingTheOnlyItemOfTheLastPageReturnsToTheNewLastPage) {
    m_grid->setContentOffset({320, 0});
    m_album->items.pop_back();
    // The only item of page two goes, so the offset has to leave a page that no longer exists.
    m_grid->removeObjectAtIndex(12);
    EXPECT_EQ(m_grid->numberOfPages(), 1);
    EXPECT_EQ(m_grid->contentOffset().x, 0);
    m_grid->removeObjectAtIndex(99); // out of range: nothing
    EXPECT_EQ(m_grid->numberOfItems(), 12);
}

TEST_F(PagedGridViewTests, PageControlPlacesCustomIndicators) {
    auto pages = std::make_shared<PageControl>(CGRectMake(0, 0, 100, 20));
    pages->setIndicatorDiameter(6);
    pages->setIndicatorMargin(9);
    pages->setNumberOfPages(3);
    pages->setPageIndicatorTintColor(UIColor::colorWithRGB255(213, 205, 194));
    pages->setCurrentPageIndicatorTintColor(UIColor::colorWithRGB255(139, 116, 84));
    pages->setCurrentPage(1);
    struct Case {
        UIPageControl::Alignment alignment;
        double firstX;
    };
    // Three dots of 6 with margins of 9 span 36 points.
    for (const Case& c : {Case {UIPageControl::Alignment::Left, 0},
             Case {UIPageControl::Alignment::Center, 32}, Case {UIPageControl::Alignment::Right, 64}}) {
        // The dots span 36 of the width of 100: Center starts at (100 - 36) / 2 = 32 and Right at
        // 100 - 36 = 64; each dot sits at y (20 - 6) / 2 = 7, and the third starts two steps of 6
        // + 9 later.
        pages->setAlignment(c.alignment);
        pages->layoutIfNeeded();
        ASSERT_EQ(pages->indicators().size(), 3u);
        EXPECT_EQ(pages->indicators()[0]->frame(), CGRectMake(c.firstX, 7, 6, 6));
        EXPECT_EQ(pages->indicators()[2]->frame().origin.x, c.firstX + 30);
    }
    // Only the dot of the current page, index 1, takes the current-page tint.
    EXPECT_EQ(pages->indicators()[1]->backgroundColor(), pages->currentPageIndicatorTintColor());
    EXPECT_EQ(pages->indicators()[0]->backgroundColor(), pages->pageIndicatorTintColor());
}

} // namespace
