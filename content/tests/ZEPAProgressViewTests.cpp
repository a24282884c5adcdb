/*
 * Checks ZEPAProgressView from the outside: how setProgress clamps and stores values, how
 * percentText turns them into text, where the arc for a progress value starts and ends, and what
 * drawing does to the label. Each test builds its own 40 by 40 view, and TearDown drains the main
 * run loop before the fixture is torn down.
 */
#include "content/ZEPAProgressView.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UILabel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

class ZEPAProgressViewTests : public ContentTest {
protected:
    void TearDown() override {
        // Draining here comes before the base TearDown, so work queued by this test's views has
        // already run when the fixture goes away.
        RunLoop::main().runUntilIdle(); // the layout the views asked for
        ContentTest::TearDown();
    }
};

} // namespace

TEST_F(ZEPAProgressViewTests, ProgressIsClampedAndShownAsAWholePercentage) {
    struct Case {
        float set;
        float stored;
        const char* shown;
    };
    // NaN is stored as 0, and 0.999 shows as "99%". The percentage is cut down, not rounded.
    for (const auto& item : std::vector<Case> {{0.5f, 0.5f, "50%"}, {1.7f, 1.0f, "100%"}, {-0.3f, 0.0f, "0%"},
             {0.999f, 0.999f, "99%"}, {std::nanf(""), 0.0f, "0%"}}) {
        auto view = ZEPAProgressView::create(CGRectMake(0, 0, 40, 40));
        view->setProgress(item.set);
        EXPECT_EQ(view->progress(), item.stored) << item.set;
        EXPECT_EQ(ZEPAProgressView::percentText(view->progress()), item.shown) << item.set;
        // percentText gets the raw value here as well, so it has to clamp on its own without
        // relying on setProgress.
        EXPECT_EQ(ZEPAProgressView::percentText(item.set), item.shown) << item.set;
    }
}

TEST_F(ZEPAProgressViewTests, ArcsStartAtTheTopAndDrawingSetsTheLabel) {
    // A quarter of progress spans a quarter turn, from straight up (3π/2) to 2π.
    const auto arc = ZEPAProgressView::layoutPath(40, 0.25, 15);
    EXPECT_EQ(arc.center, (CGPoint {20, 20}));
    EXPECT_DOUBLE_EQ(arc.startAngle, 3 * std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(arc.endAngle, 2 * std::numbers::pi);

    auto view = ZEPAProgressView::create(CGRectMake(0, 0, 40, 40));
    EXPECT_EQ(view->thicknessRatio(), 5);
    view->setProgress(0.75f);
    UIGraphicsBeginImageContextWithOptions(CGSize {40, 40}, false, 1);
    view->drawRect(view->bounds());
    UIGraphicsEndImageContext();
    // The label is checked only after the run loop drains, so the text and frame are taken as
    // being set by work that drawing queued.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(view->label()->text(), "75%");
    EXPECT_EQ(view->label()->frame(), CGRectMake(6, 6, 28, 28));
}
