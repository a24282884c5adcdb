/*
 * Tests two shell widgets. The first builds a horizontal table widget and checks that its inner
 * table has its size turned a quarter round, fills the widget, shares the widget's data source and
 * maps its points so rows run from left to right. It also checks that a resize lays the table out
 * again and that a cell's transform undoes the table's. The second installs the custom navigation
 * bar image and checks that a new bar shows it stretched over its bounds.
 */
#include "app/NavigationBarCustomImage.h"
#include "app/PXHorizontalTableView.h"
#include "app/PXHorizontalTableViewCell.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UITableViewCell.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Five rows, each a new horizontal cell, so the table has content to lay out.
struct Columns : UITableViewDataSource {
    int tableViewNumberOfRowsInSection(UITableView&, int) override { return 5; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView&, const NSIndexPath&) override {
        return std::make_shared<PXHorizontalTableViewCell>(UITableViewCellStyle::Default, "column");
    }
};

// Each coordinate is compared within 1e-6 because the turned transform leaves floating-point
// error; `what` names the point that failed.
void expectPoint(CGPoint actual, CGPoint expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-6) << what;
}

} // namespace

TEST(ShellWidgetTests, HorizontalTableLiesAcrossTheWidgetWithRowsFromLeftToRight) {
    auto widget = PXHorizontalTableView::create(CGRectMake(0, 0, 320, 100));
    auto columns = std::make_shared<Columns>();
    widget->setDataSource(columns);
    widget->layoutIfNeeded();
    auto table = widget->horizontalTableView();
    // The inner table's bounds swap width and height: a 320×100 widget holds a table 100 wide and
    // 320 tall, so its rows run along the widget's width.
    EXPECT_EQ(table->bounds().size.width, 100);
    EXPECT_EQ(table->bounds().size.height, 320);
    const CGRect frame = table->frame();
    EXPECT_NEAR(frame.origin.x, 0, 1e-6);
    EXPECT_NEAR(frame.origin.y, 0, 1e-6);
    EXPECT_NEAR(frame.size.width, 320, 1e-6);
    EXPECT_NEAR(frame.size.height, 100, 1e-6);
    EXPECT_EQ(widget->dataSource(), columns);
    EXPECT_EQ(table->dataSource(), columns);

    // The table's top (row 0) is the widget's left edge; rows go rightwards.
    expectPoint(table->convertPointToView(CGPointMake(50, 10), widget.get()), CGPointMake(10, 50), "row 0");
    // Traced mapping: widget point = (table y, 100 − table x), so (50,300) lands at (300,50) and
    // (0,160) at (160,100).
    expectPoint(
        table->convertPointToView(CGPointMake(50, 300), widget.get()), CGPointMake(300, 50), "last row");
    // The table's left edge is the widget's bottom.
    expectPoint(
        table->convertPointToView(CGPointMake(0, 160), widget.get()), CGPointMake(160, 100), "table left");

    // A resized widget lays the table out again.
    widget->setFrame(CGRectMake(0, 0, 200, 80));
    widget->layoutIfNeeded();
    EXPECT_NEAR(table->frame().size.width, 200, 1e-6);
    EXPECT_NEAR(table->frame().size.height, 80, 1e-6);
    EXPECT_NEAR(table->frame().origin.x, 0, 1e-6);

    // Cells turn back so that their content stands upright on screen.
    PXHorizontalTableViewCell cell(UITableViewCellStyle::Default, "column");
    RunLoop::main().runUntilIdle(); // the layout pass the resize asked for
    // The cell's transform followed by the table's must give the identity matrix, so the two turns
    // cancel exactly.
    const CGAffineTransform both = CGAffineTransformConcat(cell.transform(), table->transform());
    EXPECT_NEAR(both.a, 1, 1e-9);
    EXPECT_NEAR(both.b, 0, 1e-9);
    EXPECT_NEAR(both.c, 0, 1e-9);
    EXPECT_NEAR(both.d, 1, 1e-9);
}

TEST(ShellWidgetTests, EveryNavigationBarShowsTheStretchedBackgroundImage) {
    NavigationBarCustomImage::install();
    auto navigation = UINavigationController::create(std::make_shared<UIViewController>());
    auto bar = navigation->navigationBar();
    ASSERT_FALSE(bar->subviews().empty());
    // The stretched background is expected as the bar's first subview.
    auto background = std::dynamic_pointer_cast<UIImageView>(bar->subviews().front());
    ASSERT_TRUE(background);
    EXPECT_TRUE(background->image());
    EXPECT_EQ(background->frame(), bar->bounds());
    EXPECT_EQ(background->contentMode(), UIViewContentMode::ScaleToFill);
    // The background must follow the bar's new width of 480.
    bar->setFrame(CGRectMake(0, 0, 480, UINavigationController::kNavigationBarHeight));
    EXPECT_EQ(background->frame().size.width, 480);
    // The hook is cleared so that bars made later in this process come without the background.
    UINavigationController::setNavigationBarHook(nullptr);
    RunLoop::main().runUntilIdle(); // the layout pass the resize asked for
}
