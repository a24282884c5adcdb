/*
 * Tests UITableView row deletion and insertion animations, grouped updates, recovery from
 * mismatched updates, and row editing through controls and swipes. ListSource is both data source
 * and delegate over eight 50-point rows. Tests change items first and then tell the table, either
 * directly or between beginUpdates and endUpdates, and follow animations through layer
 * presentation values. Editing tests tap controls or swipe rows, then read the commits and
 * selections the source records.
 */
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/tests/KitTestSupport.h"

#include <string>
#include <vector>

namespace {

/// One section of named rows, 50 points each; deleting a row removes it from the list and the
/// table, as a list screen does.
class ListSource : public UITableViewDataSource, public UITableViewDelegate {
public:
    // Counts every row-count query, so tests can check the table asks once per update.
    int tableViewNumberOfRowsInSection(UITableView&, int) override {
        ++countQuestions;
        return int(items.size());
    }
    // Cells are reused under the "Row" identifier. Tests compare cell pointers to check that a
    // cell moved or was handed out again.
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& table, const NSIndexPath& path) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Row");
        if (!cell) cell = UITableViewCell::create(UITableViewCellStyle::Default, "Row");
        cell->textLabel()->setText(items[path.row]);
        return cell;
    }
    double tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 50; }
    // The default lockedRow of -1 matches no row, so every row is editable.
    bool tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath& path) override {
        return path.row != lockedRow;
    }
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(
        UITableView&, const NSIndexPath& path) override {
        return path.row == insertRow ? UITableViewCellEditingStyle::Insert
                                     : UITableViewCellEditingStyle::Delete;
    }
    // Records each commit. Only a delete changes the list: the row is erased from items before the
    // table is told, so the count it asks for again already agrees. An insert commit is only
    // recorded.
    void tableViewCommitEditingStyle(
        UITableView& table, UITableViewCellEditingStyle style, const NSIndexPath& path) override {
        commits.push_back(
            (style == UITableViewCellEditingStyle::Delete ? "delete " : "insert ") + items[path.row]);
        if (style != UITableViewCellEditingStyle::Delete) return;
        items.erase(items.begin() + path.row);
        table.deleteRowsAtIndexPaths({path}, UITableViewRowAnimation::Fade);
    }
    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath& path) override {
        selections.push_back(items[path.row]);
    }

    std::vector<std::string> items {"a", "b", "c", "d", "e", "f", "g", "h"};
    std::vector<std::string> commits;
    std::vector<std::string> selections;
    int countQuestions {0};
    int lockedRow {-1};
    int insertRow {-1};
};

class UITableViewEditingTests : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        m_window = makeKeyWindow();
        m_table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 400));
        m_table->setDataSource(m_source);
        m_table->setDelegate(m_source);
        m_window->addSubview(m_table);
        m_table->layoutIfNeeded();
    }
    // Returns "none" for a row with no cell, such as one scrolled below the 400-point table.
    std::string textOf(int row) {
        auto cell = m_table->cellForRowAtIndexPath({0, row});
        return cell ? cell->textLabel()->text() : "none";
    }
    std::vector<std::string> rowTexts() {
        std::vector<std::string> texts;
        for (int row = 0; row < m_table->numberOfRowsInSection(0); ++row)
            texts.push_back(textOf(row));
        return texts;
    }
    // The top edge where the animation currently draws the view: presentation centre minus half
    // the height.
    static double presentedY(const UIView& view) {
        return view.layer()->presentationPosition().y - view.frame().size.height / 2;
    }
    // Views take no touches while they animate: let the button settle first.
    void tapButton(const std::shared_ptr<UIButton>& button) {
        advance(0.3);
        ASSERT_TRUE(button);
        ASSERT_FALSE(button->isHidden());
        UIApplication::sharedApplication().tapView(*button);
    }

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UITableView> m_table;
    std::shared_ptr<ListSource> m_source = std::make_shared<ListSource>();
};

// Deleting "b" asks the count once. The cell of "c" becomes row 1 with frame y 50, while b's cell
// stays a subview as it fades. Seven rows give 350 points of content. At 0.15 seconds c is drawn
// near 75 (midway from 100 to 50) and b's opacity is near 0.5. By 0.35 both are done, b is
// removed, and it is dequeued again with alpha back at 1.
TEST_F(UITableViewEditingTests, DeletedRowFadesWhileTheRowsBelowMoveUpInTheirOwnCells) {
    auto cellB = m_table->cellForRowAtIndexPath({0, 1});
    auto cellC = m_table->cellForRowAtIndexPath({0, 2});
    const int questions = m_source->countQuestions;
    m_source->items.erase(m_source->items.begin() + 1);
    m_table->deleteRowsAtIndexPaths({{0, 1}}, UITableViewRowAnimation::Fade);

    EXPECT_EQ(m_source->countQuestions, questions + 1);
    EXPECT_EQ(m_table->cellForRowAtIndexPath({0, 1}), cellC); // the same cell, one row up
    EXPECT_EQ(cellC->frame(), CGRectMake(0, 50, 320, 50));
    EXPECT_EQ(cellB->superview().get(), m_table.get()); // still fading out
    EXPECT_EQ(m_table->contentSize().height, 7 * 50);

    advance(0.15);
    EXPECT_NEAR(presentedY(*cellC), 75, 10); // half way from 100 to 50
    EXPECT_NEAR(cellB->layer()->presentationOpacity(), 0.5, 0.2);
    advance(0.2);
    EXPECT_NEAR(presentedY(*cellC), 50, 1e-6);
    EXPECT_FALSE(cellB->superview());
    EXPECT_EQ(rowTexts(), (std::vector<std::string> {"a", "c", "d", "e", "f", "g", "h"}));
    // The freed cell is handed out again, fully visible.
    EXPECT_EQ(m_table->dequeueReusableCellWithIdentifier("Row"), cellB);
    EXPECT_EQ(cellB->alpha(), 1);
}

// "d" is selected at row 3. Deleting "a" moves it up one, and inserting x and y before "c" moves
// it down two, so it ends at row 4, still in its own cell. The count is asked only at endUpdates.
// x starts fully faded. Nine rows now exist, and the ninth at y 400 lies below the table, hence
// "none".
TEST_F(UITableViewEditingTests, GroupedUpdateAsksCountsOnceAndSelectionFollowsItsRow) {
    m_table->selectRowAtIndexPath({0, 3}, false, UITableViewScrollPosition::None); // "d"
    auto cellD = m_table->cellForRowAtIndexPath({0, 3});
    const int questions = m_source->countQuestions;
    m_table->beginUpdates();
    m_source->items.erase(m_source->items.begin()); // "a"
    m_table->deleteRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Left);
    m_source->items.insert(m_source->items.begin() + 1, {"x", "y"}); // b x y c d ...
    m_table->insertRowsAtIndexPaths({{0, 1}, {0, 2}}, UITableViewRowAnimation::Fade);
    EXPECT_EQ(m_source->countQuestions, questions); // nothing happens before the end
    m_table->endUpdates();

    EXPECT_EQ(m_source->countQuestions, questions + 1);
    EXPECT_EQ(m_table->indexPathForSelectedRow(), (NSIndexPath {0, 4}));
    EXPECT_EQ(m_table->cellForRowAtIndexPath({0, 4}), cellD);
    EXPECT_TRUE(cellD->isSelected());
    auto cellX = m_table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cellX);
    EXPECT_EQ(cellX->textLabel()->text(), "x");
    EXPECT_NEAR(cellX->layer()->presentationOpacity(), 0, 1e-6); // fades in
    advance(0.3);
    EXPECT_NEAR(cellX->layer()->presentationOpacity(), 1, 1e-6);
    EXPECT_EQ(rowTexts(), (std::vector<std::string> {"b", "x", "y", "c", "d", "e", "f", "g", "none"}));
}

// Each case sends a delete the counts cannot explain: one row claimed gone while the source still
// has all, a row past the end, a missing section. The table reloads instead, so its count, first
// row and content height follow items. Items shrink across cases: 8, then 7, then 6.
TEST_F(UITableViewEditingTests, UpdatesThatDoNotMatchTheCountsReloadInsteadOfCrashing) {
    const struct {
        const char* name;
        std::vector<NSIndexPath> deleted;
        int removeFromSource;
    } cases[] = {
        {"source not changed", {{0, 1}}, 0},
        {"row beyond the end", {{0, 40}}, 1},
        {"section that does not exist", {{3, 0}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_source->items.resize(m_source->items.size() - c.removeFromSource);
        m_table->deleteRowsAtIndexPaths(c.deleted, UITableViewRowAnimation::Fade);
        advance(0.3);
        EXPECT_EQ(m_table->numberOfRowsInSection(0), int(m_source->items.size()));
        EXPECT_EQ(textOf(0), "a");
        EXPECT_EQ(m_table->contentSize().height, 50.0 * m_source->items.size());
    }
}

// Row 0 is locked and gets no control, and row 2 uses the insert style. After the animation,
// content is indented by kEditingIndent. y 175 falls in row 3, yet nothing is selected. Tapping
// row 2's control commits "insert c" at once. Row 1's control only opens the confirmation, and its
// button then commits "delete b", after which row 1 shows "c". Leaving editing puts content back
// at x 0 after layout.
TEST_F(UITableViewEditingTests, EditingModeShowsControlsAndTheDeleteButtonCommits) {
    m_source->lockedRow = 0;
    m_source->insertRow = 2;
    m_table->setEditing(true, true);
    EXPECT_FALSE(m_table->cellForRowAtIndexPath({0, 0})->editingControl());
    auto cellB = m_table->cellForRowAtIndexPath({0, 1});
    EXPECT_EQ(cellB->editingStyle(), UITableViewCellEditingStyle::Delete);
    advance(0.3);
    EXPECT_EQ(cellB->contentView()->frame().origin.x, UITableViewCell::kEditingIndent);

    // Taps on rows do not select while editing.
    UIApplication::sharedApplication().tap(CGPointMake(200, 175));
    EXPECT_TRUE(m_source->selections.empty());

    // The insert control commits at once; the delete control first shows the delete button.
    tapButton(m_table->cellForRowAtIndexPath({0, 2})->editingControl());
    EXPECT_EQ(m_source->commits, (std::vector<std::string> {"insert c"}));
    tapButton(cellB->editingControl());
    EXPECT_EQ(m_table->indexPathForDeleteConfirmation(), (NSIndexPath {0, 1}));
    EXPECT_EQ(m_source->commits.size(), 1u);
    tapButton(cellB->deleteConfirmationButton());
    EXPECT_EQ(m_source->commits, (std::vector<std::string> {"insert c", "delete b"}));
    EXPECT_FALSE(m_table->indexPathForDeleteConfirmation());
    advance(0.3);
    EXPECT_EQ(textOf(1), "c");
    // Cells made while editing show the controls too.
    EXPECT_TRUE(m_table->cellForRowAtIndexPath({0, 5})->isEditing());

    m_table->setEditing(false, false);
    auto cellC = m_table->cellForRowAtIndexPath({0, 1});
    EXPECT_FALSE(cellC->isEditing());
    cellC->layoutIfNeeded();
    EXPECT_EQ(cellC->contentView()->frame().origin.x, 0);
}

// The drag runs from x 250 to 150 within row "c" (y 100..150): mostly sideways and leftward. It
// opens the delete button without selecting or scrolling. A tap on row "a" only closes it. Swiping
// again and tapping the button commits "delete c", leaving "d" at row 2.
TEST_F(UITableViewEditingTests, SwipeLeftOnAnEditableRowOffersDeleteAndATapElsewhereHidesIt) {
    auto& app = UIApplication::sharedApplication();
    // Row "c" (y 100..150): a swipe to the left shows its delete button and selects nothing.
    app.drag(CGPointMake(250, 125), CGPointMake(150, 128));
    EXPECT_EQ(m_table->indexPathForDeleteConfirmation(), (NSIndexPath {0, 2}));
    auto cellC = m_table->cellForRowAtIndexPath({0, 2});
    EXPECT_TRUE(cellC->showingDeleteConfirmation());
    EXPECT_TRUE(m_source->selections.empty());
    EXPECT_EQ(m_table->contentOffset().y, 0);

    // A tap on another row only hides it.
    app.tap(CGPointMake(100, 25));
    EXPECT_FALSE(m_table->indexPathForDeleteConfirmation());
    EXPECT_FALSE(cellC->showingDeleteConfirmation());
    EXPECT_TRUE(m_source->selections.empty());

    // Swiped again, the delete button deletes through the data source.
    app.drag(CGPointMake(250, 125), CGPointMake(150, 128));
    tapButton(cellC->deleteConfirmationButton());
    EXPECT_EQ(m_source->commits, (std::vector<std::string> {"delete c"}));
    advance(0.3);
    EXPECT_EQ(textOf(2), "d");
}

// None of these drags may open delete. Going right. Row 1 (y 50..100), which is locked. 20
// sideways and 140 down, which scrolls instead, so the offset is reset after each case. And only
// 10 points of travel. In editing mode a correct swipe is ignored too.
TEST_F(UITableViewEditingTests, OnlyASidewaysLeftSwipeOnAnEditableRowOffersDelete) {
    m_source->lockedRow = 1;
    const struct {
        const char* name;
        CGPoint from, to;
    } cases[] = {
        {"to the right", {100, 125}, {250, 125}},
        {"row that cannot be edited", {250, 75}, {150, 75}},
        {"mostly downwards", {250, 60}, {230, 200}},
        {"too short", {250, 125}, {240, 125}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIApplication::sharedApplication().drag(c.from, c.to);
        EXPECT_FALSE(m_table->indexPathForDeleteConfirmation());
        advance(1);
        m_table->setContentOffset(CGPointZero);
    }
    m_table->setEditing(true);
    UIApplication::sharedApplication().drag(CGPointMake(250, 125), CGPointMake(150, 125));
    EXPECT_FALSE(m_table->indexPathForDeleteConfirmation()); // no swiping while editing
}

} // namespace

// Editing is turned on without animation. Each pass taps the control to show the confirmation and
// again to hide it, so the second pass shows an existing button. Halfway through, the button
// already has its full width, with its left edge between 320 minus that width and 320. It slides
// in rather than grows, and its title is already full size. Once settled it fills the right edge
// of the 50-point row.
TEST_F(UITableViewEditingTests, DeleteSlidesInWholeFromTheRightEdge) {
    m_table->setEditing(true, false);
    m_table->layoutIfNeeded();
    auto cell = m_table->cellForRowAtIndexPath({0, 1});
    for (int time = 0; time < 2; ++time) { // made, then shown again
        tapButton(cell->editingControl());
        ASSERT_TRUE(cell->showingDeleteConfirmation());
        advance(0.15); // half the editing animation
        // Half way it is whole, between the edge and its place, and so is its title.
        auto button = cell->deleteConfirmationButton();
        const double width = button->layer()->presentationBounds().size.width;
        const double left = button->layer()->presentationPosition().x - width / 2;
        EXPECT_EQ(width, UITableViewCell::kDeleteButtonWidth) << time;
        EXPECT_GT(left, 320 - UITableViewCell::kDeleteButtonWidth) << time;
        EXPECT_LT(left, 320) << time;
        EXPECT_EQ(
            button->titleLabel()->layer()->presentationBounds().size, button->titleLabel()->bounds().size);
        advance(0.3);
        EXPECT_EQ(button->frame(),
            CGRectMake(
                320 - UITableViewCell::kDeleteButtonWidth, 0, UITableViewCell::kDeleteButtonWidth, 50));
        tapButton(cell->editingControl());
        EXPECT_FALSE(cell->showingDeleteConfirmation());
        advance(0.3); // it slides out
    }
}
