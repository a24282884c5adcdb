/*
 * Tests that a UISwitch toggles and sends value-changed only when tapped, not when set from code.
 * Also tests that a UIPageControl clamps its current page, steps one page per tap on either half,
 * and drops its indicators when hiding for a single page.
 */
#include "kit/uikit/UIPageControl.h"
#include "kit/uikit/UISwitch.h"
#include "kit/uikit/tests/KitTestSupport.h"

namespace {

class UISwitchAndPageControlTests : public KitTest { };

TEST_F(UISwitchAndPageControlTests, TapFlipsTheSwitchButCodeSendsNothing) {
    auto window = makeKeyWindow();
    // A zero size is replaced by the switch's fixed size.
    auto toggle = std::make_shared<UISwitch>(CGRectMake(10, 10, 0, 0));
    window->addSubview(toggle);
    EXPECT_EQ(toggle->frame().size, CGSizeMake(UISwitch::kWidth, UISwitch::kHeight));
    int changes = 0;
    toggle->addTarget(
        nullptr, [&](UIControl&, UIEvent*) { ++changes; }, UIControlEventValueChanged);
    UIApplication::sharedApplication().tapView(*toggle);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(changes, 1);
    toggle->setOn(false);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(changes, 1);
}

TEST_F(UISwitchAndPageControlTests, PageControlClampsAndTapsStepOnePage) {
    auto window = makeKeyWindow();
    auto pages = std::make_shared<UIPageControl>(CGRectMake(0, 0, 200, 20));
    window->addSubview(pages);
    pages->setNumberOfPages(3);
    // 7 is past the last of three pages, so it clamps to 2.
    pages->setCurrentPage(7);
    EXPECT_EQ(pages->currentPage(), 2);
    int changes = 0;
    pages->addTarget(
        nullptr, [&](UIControl&, UIEvent*) { ++changes; }, UIControlEventValueChanged);
    // The right half would step forward, but page 2 is already last, so nothing changes and no
    // event fires. The left-half tap steps back to 1 and fires once.
    UIApplication::sharedApplication().tap({190, 10}); // right half at the last page: nothing
    UIApplication::sharedApplication().tap({10, 10});
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(changes, 1);
    // Shrinking to one page pulls the current page down to 0.
    pages->setNumberOfPages(1);
    EXPECT_EQ(pages->currentPage(), 0);
    pages->setHidesForSinglePage(true);
    EXPECT_TRUE(pages->indicators().empty());
}

} // namespace
