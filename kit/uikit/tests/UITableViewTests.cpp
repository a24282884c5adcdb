/*
 * Checks a table view against a RecordingSource that serves as both its data source and its
 * delegate and logs every callback it gets. Each test builds the table through makeTable, which
 * wires the source in before the table joins a window and then forces the first layout, so the log
 * opens with the questions that layout asks. Section 0 holds 3 untitled rows and section 1 holds
 * 20 rows titled "Second", each 50 points high, in a 320 x 300 table. The tests read back the log,
 * the selections list, the cell texts and the computed rects.
 */
#include "kit/uikit/UITableView.h"
#include "kit/uikit/tests/KitTestSupport.h"

#include <string>
#include <vector>

namespace {

/// Rows labelled "section.row"; writes every question it is asked into the log.
class RecordingSource : public UITableViewDataSource, public UITableViewDelegate {
public:
    // The section count is the size of rows, so clearing rows gives an empty table; titles is
    // indexed by the same section numbers, so it needs at least as many entries as rows.
    int numberOfSectionsInTableView(UITableView&) override {
        log.push_back("sections");
        return int(rows.size());
    }
    int tableViewNumberOfRowsInSection(UITableView&, int section) override {
        log.push_back("rows " + std::to_string(section));
        return rows[section];
    }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& table, const NSIndexPath& path) override {
        const std::string name = std::to_string(path.section) + "." + std::to_string(path.row);
        log.push_back("cell " + name);
        // A cell is created only when the table has none to reuse, so made counts fresh cells; the
        // scrolling test reads it to see how many cells scrolling forced into being.
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            cell = UITableViewCell::create(UITableViewCellStyle::Default, "Cell");
            ++made;
        }
        cell->textLabel()->setText(name);
        return cell;
    }
    std::string tableViewTitleForHeaderInSection(UITableView&, int section) override {
        return titles[section];
    }
    // Every row reports 50 points; the log entry lets the first test check that heights are asked
    // row by row before any cell is requested.
    double tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& path) override {
        log.push_back("height " + std::to_string(path.section) + "." + std::to_string(path.row));
        return 50;
    }
    std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(
        UITableView&, const NSIndexPath& path) override {
        // refusedRow starts at -1, which no row number equals, so nothing is refused until a test
        // sets it; returning nullopt makes the table drop the tap without selecting or deselecting
        // anything.
        if (path.row == refusedRow) return std::nullopt;
        return path;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath& path) override {
        selections.push_back("select " + std::to_string(path.section) + "." + std::to_string(path.row));
    }
    void tableViewDidDeselectRowAtIndexPath(UITableView&, const NSIndexPath& path) override {
        selections.push_back("deselect " + std::to_string(path.section) + "." + std::to_string(path.row));
    }

    // Starting shape: 3 rows in section 0 and 20 in section 1; titles gives section 1 a header and
    // leaves section 0 without one.
    std::vector<int> rows {3, 20};
    std::vector<std::string> titles {"", "Second"};
    std::vector<std::string> log;
    std::vector<std::string> selections;
    int made {0};
    int refusedRow {-1};
};

class UITableViewTests : public KitTest {
protected:
    // The source is set before the table joins the window and lays out, so the first layout
    // already asks it. m_source exists from fixture construction, so a test may change rows or
    // titles before calling this.
    void makeTable(UITableViewStyle style) {
        m_window = makeKeyWindow();
        m_table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 300), style);
        m_table->setDataSource(m_source);
        m_table->setDelegate(m_source);
        m_window->addSubview(m_table);
        m_table->layoutIfNeeded();
    }
    // Gives "none" when the table has no cell for the path, which covers both rows scrolled off
    // screen and rows that no longer exist.
    std::string textOf(const NSIndexPath& path) {
        auto cell = m_table->cellForRowAtIndexPath(path);
        return cell ? cell->textLabel()->text() : "none";
    }

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UITableView> m_table;
    std::shared_ptr<RecordingSource> m_source = std::make_shared<RecordingSource>();
};

TEST_F(UITableViewTests, AsksCountsAndHeightsFirstThenCellsForVisibleRowsInOrder) {
    makeTable(UITableViewStyle::Plain);
    const std::vector<std::string> expectedStart {
        "sections", "rows 0", "height 0.0", "height 0.1", "height 0.2", "rows 1"};
    ASSERT_GE(m_source->log.size(), expectedStart.size());
    // Only the first six entries are compared; the entries after them are left to the cell check
    // below.
    EXPECT_EQ(std::vector(m_source->log.begin(), m_source->log.begin() + 6), expectedStart);
    std::vector<std::string> cells;
    for (const auto& entry : m_source->log)
        if (entry.starts_with("cell")) cells.push_back(entry);
    // 300 points: three rows of section 0 (150), the 22-point header of section 1, then rows
    // at 172, 222, 272 of section 1.
    EXPECT_EQ(cells,
        (std::vector<std::string> {"cell 0.0", "cell 0.1", "cell 0.2", "cell 1.0", "cell 1.1", "cell 1.2"}));
    // 3 + 20 = 23 rows at 50 points plus one 22-point header for the titled section 1: 1150 + 22 =
    // 1172.
    EXPECT_EQ(m_table->contentSize().height, 50 * 23 + 22);
    // Section 1 starts after section 0's 150 points and its 22-point header, so its first row sits
    // at y = 172.
    EXPECT_EQ(m_table->rectForRowAtIndexPath({1, 0}), CGRectMake(0, 172, 320, 50));
    ASSERT_TRUE(m_table->headerViewForSection(1));
    EXPECT_FALSE(m_table->headerViewForSection(0)); // no title: no plain header
}

TEST_F(UITableViewTests, ScrollingReusesCellsThatLeftTheScreen) {
    makeTable(UITableViewStyle::Plain);
    const int madeAtStart = m_source->made;
    // Offsets run 100, 200 and so on up to 1000. At 200 the visible span 200–500 touches rows 1.0
    // (172–222) through 1.6 (472–522), seven rows, one more than the six made at the start; cells
    // that left the screen serve every other row.
    for (int step = 1; step <= 10; ++step)
        m_table->setContentOffset({0, step * 100.0});
    EXPECT_EQ(m_source->made, madeAtStart + 1); // one row more is partly visible at some offsets
    // At offset 1000, row 1.18 spans 1072–1122 inside the visible 1000–1300, while row 0.0 at 0–50
    // has left and has no cell.
    EXPECT_EQ(textOf({1, 18}), "1.18");
    EXPECT_EQ(textOf({0, 0}), "none");
    for (const auto& cell : m_table->visibleCells())
        EXPECT_EQ(cell->superview().get(), m_table.get());
    EXPECT_LE(m_table->visibleCells().size(), 8u);
}

TEST_F(UITableViewTests, TapSelectsThroughTheDelegateAndSingleSelectionMovesOn) {
    makeTable(UITableViewStyle::Plain);
    auto& app = UIApplication::sharedApplication();
    // With the table at the window's origin and not scrolled, y 60 falls in 0.1 (50–100), y 200 in
    // 1.0 (172–222) and y 120 in 0.2 (100–150).
    app.tap({100, 60}); // row 0.1
    app.tap({100, 200}); // row 1.0
    m_source->refusedRow = 2;
    app.tap({100, 120}); // row 0.2: refused
    // Single selection deselects 0.1 before announcing 1.0; the refused tap on 0.2 leaves both the
    // log and the current selection as they were.
    EXPECT_EQ(m_source->selections, (std::vector<std::string> {"select 0.1", "deselect 0.1", "select 1.0"}));
    EXPECT_EQ(m_table->indexPathForSelectedRow(), (NSIndexPath {1, 0}));
    EXPECT_TRUE(m_table->cellForRowAtIndexPath({1, 0})->isSelected());
    EXPECT_FALSE(m_table->cellForRowAtIndexPath({0, 1})->isSelected());

    // A drag is not a tap.
    app.drag({100, 20}, {100, 120});
    // The drag crosses rows 0.0 to 0.2 yet adds no select entry.
    EXPECT_EQ(m_source->selections.size(), 3u);
    advance(2); // the drag's bounce settles
}

TEST_F(UITableViewTests, MultipleSelectionTogglesRows) {
    makeTable(UITableViewStyle::Plain);
    m_table->setAllowsMultipleSelection(true);
    auto& app = UIApplication::sharedApplication();
    // With multiple selection each tap toggles its own row: y 10 selects 0.0, y 60 adds 0.1
    // without deselecting 0.0, and the second tap at y 10 deselects 0.0 alone.
    app.tap({100, 10});
    app.tap({100, 60});
    app.tap({100, 10});
    EXPECT_EQ(m_table->indexPathsForSelectedRows(), std::vector<NSIndexPath> {(NSIndexPath {0, 1})});
    EXPECT_EQ(m_source->selections, (std::vector<std::string> {"select 0.0", "select 0.1", "deselect 0.0"}));
}

TEST_F(UITableViewTests, ReloadingRowsAsksOnlyForThoseCells) {
    makeTable(UITableViewStyle::Plain);
    // Cleared so that only callbacks caused by the reload are counted.
    m_source->log.clear();
    m_table->reloadRowsAtIndexPaths({{0, 1}});
    std::vector<std::string> cells;
    for (const auto& entry : m_source->log)
        if (entry.starts_with("cell")) cells.push_back(entry);
    EXPECT_EQ(cells, std::vector<std::string> {"cell 0.1"});
    EXPECT_EQ(textOf({0, 1}), "0.1");

    // After the source shrinks to 1 and 2 rows, reloadSections makes the table ask again: section
    // 0 now has only row 0, so 0.1 has no cell, while section 1's row 1 still shows.
    m_source->rows = {1, 2};
    m_table->reloadSections({0, 1});
    EXPECT_EQ(m_table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(textOf({0, 1}), "none");
    EXPECT_EQ(textOf({1, 1}), "1.1");
}

TEST_F(UITableViewTests, GroupedSectionsGetGapsAndTitledHeaders) {
    makeTable(UITableViewStyle::Grouped);
    // Grouped style gives untitled section 0 a 10-point header and titled section 1 a 45-point
    // one.
    EXPECT_EQ(m_table->rectForHeaderInSection(0).size.height, 10);
    EXPECT_EQ(m_table->rectForHeaderInSection(1).size.height, 45);
    EXPECT_EQ(m_table->rectForFooterInSection(0), CGRectMake(0, 160, 320, 10));
    // Section 0's footer starts at 10 + 3 × 50 = 160 and is 10 high, so section 1's header covers
    // 170–215: y 175 lands in the header and yields no row, and its first row starts at 215.
    EXPECT_EQ(m_table->indexPathForRowAtPoint({10, 175}), std::nullopt); // in section 1's header
    EXPECT_EQ(m_table->indexPathForRowAtPoint({10, 215}), (NSIndexPath {1, 0}));
}

TEST_F(UITableViewTests, EmptyOrMissingSourceShowsNothing) {
    // Both vectors are emptied before makeTable so that the very first layout sees zero sections.
    m_source->rows = {};
    m_source->titles = {};
    makeTable(UITableViewStyle::Plain);
    EXPECT_TRUE(m_table->visibleCells().empty());
    EXPECT_EQ(m_table->contentSize().height, 0);
    // A path outside the data gives CGRectZero, and selecting one leaves no row selected.
    EXPECT_EQ(m_table->rectForRowAtIndexPath({3, 3}), CGRectZero);
    m_table->selectRowAtIndexPath({0, 0}, false, UITableViewScrollPosition::None);
    EXPECT_FALSE(m_table->indexPathForSelectedRow());
}

} // namespace
