/*
 * Checks UICollectionView with a custom paged layout and with the flow layout. The tests cover the
 * order of data source questions, cell frames and hit tests, and cell reuse while scrolling. They
 * also cover batch updates that keep cells and selection, a full reload when a batch disagrees
 * with the source, tap selection and an unknown reuse identifier. ListSource logs every question
 * and selection change. The fixture's make fills names n0, n1 and so on and builds a 320 by 220
 * view in a key window, counting each cell made.
 */
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UICollectionViewFlowLayout.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/tests/KitTestSupport.h"

#include <string>
#include <vector>

namespace {

/// Horizontal pages of `columns` x `rows` cells of one size, filled left to right.
class TestPagedLayout : public UICollectionViewLayout {
public:
    // Computes every item frame up front. Each page holds columns × rows slots of 100 points with
    // a 90-point item offset by 10. With 3 × 2, item 4 is page 0, slot 4, column 1, row 1, so it
    // sits at (110, 110). Item 7 is page 1, slot 1, so it sits at x = 320 + 100 + 10 = 430.
    void prepareLayout() override {
        ++prepares;
        m_frames.clear();
        // Page size is the view's bounds, so this must run after the view has its size.
        const CGSize page = collectionView()->bounds().size;
        const int count = collectionView()->numberOfItemsInSection(0);
        for (int item = 0; item < count; ++item) {
            const int pageIndex = item / (columns * rows), slot = item % (columns * rows);
            m_frames.push_back(CGRectMake(
                pageIndex * page.width + (slot % columns) * 100 + 10, (slot / columns) * 100 + 10, 90, 90));
        }
        // Pages round up: 8 items give (8 + 5) / 6 = 2 pages, so the content is 640 wide.
        const int pages = (count + columns * rows - 1) / (columns * rows);
        m_contentSize = CGSizeMake(pages * page.width, page.height);
    }
    CGSize collectionViewContentSize() const override { return m_contentSize; }
    std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        CGRect rect) const override {
        std::vector<UICollectionViewLayoutAttributes> found;
        for (int i = 0; i < int(m_frames.size()); ++i) {
            const CGRect& f = m_frames[i];
            // Tests only horizontal overlap, with open edges. A rect from 0 to 320 catches items 0
            // to 5, while item 6, starting at 330, is left out.
            if (f.origin.x < rect.origin.x + rect.size.width && rect.origin.x < f.origin.x + f.size.width)
                found.push_back({{0, i}, f});
        }
        return found;
    }
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
        const NSIndexPath& path) const override {
        // Any section but 0 or an out-of-range item gives nullopt.
        if (path.section != 0 || path.row < 0 || path.row >= int(m_frames.size())) return std::nullopt;
        return UICollectionViewLayoutAttributes {path, m_frames[path.row]};
    }

    int columns {3};
    int rows {2};
    int prepares {0};

private:
    std::vector<CGRect> m_frames;
    CGSize m_contentSize {};
};

class LabelCell : public UICollectionViewCell {
public:
    std::shared_ptr<UILabel> label() {
        // The label is made on first use and added to the content view once; a reused cell keeps
        // the same label and only its text changes.
        if (!m_label) {
            m_label = UILabel::create(CGRectMake(0, 0, 90, 20));
            contentView()->addSubview(m_label);
        }
        return m_label;
    }

private:
    std::shared_ptr<UILabel> m_label;
};

/// Items are names in a list; every question goes into the log.
class ListSource : public UICollectionViewDataSource, public UICollectionViewDelegate {
public:
    int numberOfSectionsInCollectionView(UICollectionView&) override {
        log.push_back("sections");
        return 1;
    }
    int collectionViewNumberOfItemsInSection(UICollectionView&, int) override {
        log.push_back("items");
        return int(names.size());
    }
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& view, const NSIndexPath& path) override {
        // path.row must index names, so names has to match the count the view was given.
        log.push_back("cell " + names[path.row]);
        auto cell
            = std::static_pointer_cast<LabelCell>(view.dequeueReusableCellWithReuseIdentifier("Cell", path));
        cell->label()->setText(names[path.row]);
        return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& path) override {
        selections.push_back("select " + names[path.row]);
    }
    void collectionViewDidDeselectItemAtIndexPath(UICollectionView&, const NSIndexPath& path) override {
        selections.push_back("deselect " + names[path.row]);
    }

    std::vector<std::string> names;
    std::vector<std::string> log;
    std::vector<std::string> selections;
};

class UICollectionViewTests : public KitTest {
protected:
    void make(std::shared_ptr<UICollectionViewLayout> layout, int count) {
        // Appends to names, so the count adds to any names already present.
        for (int i = 0; i < count; ++i)
            m_source->names.push_back(std::string("n").append(std::to_string(i)));
        m_window = makeKeyWindow();
        // At 320 by 220 the paged layout shows exactly one 3 × 2 page.
        m_view = std::make_shared<UICollectionView>(CGRectMake(0, 0, 320, 220), std::move(layout));
        m_view->registerCellFactory("Cell", [this] {
            ++m_made;
            return std::make_shared<LabelCell>();
        });
        m_view->setDataSource(m_source);
        m_view->setDelegate(m_source);
        m_window->addSubview(m_view);
        m_view->layoutIfNeeded();
    }
    std::string nameAt(int item) {
        auto cell = std::static_pointer_cast<LabelCell>(m_view->cellForItemAtIndexPath({0, item}));
        // Returns "none" when no cell is shown for the item.
        return cell ? cell->label()->text() : "none";
    }

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UICollectionView> m_view;
    std::shared_ptr<ListSource> m_source = std::make_shared<ListSource>();
    int m_made {0};
};

TEST_F(UICollectionViewTests, CustomLayoutPlacesCellsAndSourceIsAskedCountsFirst) {
    auto layout = std::make_shared<TestPagedLayout>();
    make(layout, 8);
    ASSERT_GE(m_source->log.size(), 3u);
    EXPECT_EQ(m_source->log[0], "sections");
    // Both counts are asked for before any cell.
    EXPECT_EQ(m_source->log[1], "items");
    EXPECT_EQ(std::vector(m_source->log.begin() + 2, m_source->log.end()),
        (std::vector<std::string> {"cell n0", "cell n1", "cell n2", "cell n3", "cell n4", "cell n5"}));
    EXPECT_EQ(m_view->contentSize(), CGSizeMake(640, 220));
    EXPECT_EQ(m_view->cellForItemAtIndexPath({0, 4})->frame(), CGRectMake(110, 110, 90, 90));
    // (120, 120) falls inside item 4's frame, from 110 to 200 on both axes.
    EXPECT_EQ(m_view->indexPathForItemAtPoint({120, 120}), (NSIndexPath {0, 4}));
    EXPECT_EQ(m_view->indexPathForItemAtPoint({5, 5}), std::nullopt); // the gap before the first item
}

TEST_F(UICollectionViewTests, ScrollingAPageReusesTheCellsThatLeft) {
    make(std::make_shared<TestPagedLayout>(), 12);
    m_view->setContentOffset({320, 0});
    // Page 2 is built from the six cells page 1 gave up, so no new cell is made.
    EXPECT_EQ(m_made, 6);
    EXPECT_EQ(m_view->indexPathsForVisibleItems(),
        (std::vector<NSIndexPath> {{0, 6}, {0, 7}, {0, 8}, {0, 9}, {0, 10}, {0, 11}}));
    EXPECT_EQ(nameAt(11), "n11");
    m_view->scrollToItemAtIndexPath({0, 1}, UICollectionViewScrollPositionLeft, false);
    // Item 1 starts at 1 × 100 + 10 = 110, so aligning its left edge puts the offset there.
    EXPECT_EQ(m_view->contentOffset().x, 110);
}

TEST_F(UICollectionViewTests, FlowLayoutFillsLinesAndSpreadsTheSpareRoom) {
    auto flow = std::make_shared<UICollectionViewFlowLayout>();
    flow->setItemSize({90, 90});
    flow->setSectionInset(UIEdgeInsetsMake(10, 10, 10, 10));
    make(flow, 5);
    // 300 points of line hold three items: the spare 10 points widen both gaps to 15. The last
    // line keeps the minimum spacing from the leading edge.
    const std::vector<CGRect> expected {CGRectMake(10, 10, 90, 90), CGRectMake(115, 10, 90, 90),
        CGRectMake(220, 10, 90, 90), CGRectMake(10, 110, 90, 90), CGRectMake(110, 110, 90, 90)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_view->layoutAttributesForItemAtIndexPath({0, i})->frame, expected[i]) << i;
    // 10 top inset, two 90-point lines with 10 between, and 10 bottom inset make 210.
    EXPECT_EQ(flow->collectionViewContentSize(), CGSizeMake(320, 210));

    flow->setScrollDirection(UICollectionViewScrollDirection::Horizontal);
    m_view->layoutIfNeeded();
    // Columns of two (200 points tall) going right.
    EXPECT_EQ(m_view->layoutAttributesForItemAtIndexPath({0, 2})->frame, CGRectMake(110, 10, 90, 90));
    // Three columns of 90 with two 10-point gaps, plus both insets.
    EXPECT_EQ(flow->collectionViewContentSize().width, 10 + 90 * 3 + 20 + 10);
}

TEST_F(UICollectionViewTests, BatchUpdatesKeepTheCellsAndSelectionOfItemsThatStay) {
    make(std::make_shared<TestPagedLayout>(), 6);
    auto cellOfN2 = m_view->cellForItemAtIndexPath({0, 2});
    m_view->selectItemAtIndexPath({0, 3}, false, UICollectionViewScrollPositionNone);
    m_source->log.clear();
    bool finished = false;
    m_view->performBatchUpdates(
        [&] {
            // The source changes inside the batch, so the count after it, 6 − 1 + 1 = 6, matches
            // the declared changes.
            m_source->names.erase(m_source->names.begin() + 1); // n1
            m_source->names.insert(m_source->names.begin(), "new");
            m_view->deleteItemsAtIndexPaths({{0, 1}});
            m_view->insertItemsAtIndexPaths({{0, 0}});
        },
        [&](bool done) { finished = done; });
    // The names become new, n0, n2, n3, n4 and n5, so n2 and n3 keep their indexes.
    EXPECT_EQ(m_view->cellForItemAtIndexPath({0, 2}), cellOfN2); // n2 stays where it was
    EXPECT_EQ(
        m_view->indexPathsForSelectedItems(), std::vector<NSIndexPath> {(NSIndexPath {0, 3})}); // n3 too
    EXPECT_EQ(nameAt(0), "new");
    std::vector<std::string> cells;
    for (const auto& entry : m_source->log)
        if (entry.starts_with("cell")) cells.push_back(entry);
    // Only the inserted item needs a new cell; items that stay keep theirs.
    EXPECT_EQ(cells, std::vector<std::string> {"cell new"});
    // The completion waits for the update animation.
    EXPECT_FALSE(finished);
    advance(UICollectionView::kUpdateAnimationDuration + 0.1);
    EXPECT_TRUE(finished);

    // Moves: deleting the first item shifts the rest down one place.
    m_source->names.erase(m_source->names.begin());
    // A delete outside a batch also animates, so the frame is checked only after time passes.
    m_view->deleteItemsAtIndexPaths({{0, 0}});
    EXPECT_EQ(m_view->cellForItemAtIndexPath({0, 1}), cellOfN2);
    advance(1);
    // n2 is now item 1, so it sits at 1 × 100 + 10 = 110.
    EXPECT_EQ(cellOfN2->frame(), CGRectMake(110, 10, 90, 90));
}

TEST_F(UICollectionViewTests, MismatchedBatchReloadsEverythingAndStillCompletes) {
    make(std::make_shared<TestPagedLayout>(), 4);
    m_view->selectItemAtIndexPath({0, 1}, false, UICollectionViewScrollPositionNone);
    bool finished = false;
    m_view->performBatchUpdates(
        [&] {
            m_source->names.pop_back();
            // Four items minus one leave 3, while the insert claims 5, so the view reloads
            // everything instead of animating.
            m_view->insertItemsAtIndexPaths({{0, 0}}); // says one more, the source has one fewer
        },
        [&](bool done) { finished = done; });
    // The completion has already run with true, without any time passing.
    EXPECT_TRUE(finished);
    EXPECT_EQ(m_view->numberOfItemsInSection(0), 3);
    EXPECT_EQ(m_view->indexPathsForVisibleItems().size(), 3u);
    // The reload drops the selection.
    EXPECT_TRUE(m_view->indexPathsForSelectedItems().empty());
}

TEST_F(UICollectionViewTests, TapSelectsSingleOrMultiple) {
    make(std::make_shared<TestPagedLayout>(), 6);
    auto& app = UIApplication::sharedApplication();
    app.tap({50, 50});
    app.tap({150, 50});
    // (50, 50) is in item 0 and (150, 50) in item 1; with single selection, choosing item 1 first
    // deselects item 0.
    EXPECT_EQ(m_source->selections, (std::vector<std::string> {"select n0", "deselect n0", "select n1"}));
    EXPECT_TRUE(m_view->cellForItemAtIndexPath({0, 1})->isSelected());
    EXPECT_FALSE(m_view->cellForItemAtIndexPath({0, 0})->isSelected());

    m_source->selections.clear();
    m_view->setAllowsMultipleSelection(true);
    // (250, 50) is in item 2, which is added to the selection; the next tap hits the already
    // selected item 1 and deselects it.
    app.tap({250, 50});
    app.tap({150, 50});
    EXPECT_EQ(m_source->selections, (std::vector<std::string> {"select n2", "deselect n1"}));
    EXPECT_EQ(m_view->indexPathsForSelectedItems(), std::vector<NSIndexPath> {(NSIndexPath {0, 2})});
}

TEST_F(UICollectionViewTests, UnregisteredIdentifierGivesNoCellAndNoCrash) {
    make(std::make_shared<TestPagedLayout>(), 1);
    // Only "Cell" has a factory, so another identifier yields nullptr.
    EXPECT_EQ(m_view->dequeueReusableCellWithReuseIdentifier("Other", {0, 0}), nullptr);
}

} // namespace
