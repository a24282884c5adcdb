/*
 * Tests WheelGestures, which turns mouse-wheel notches at a window point into pinch or rotation
 * gestures, list scrolling or page turns. The first test calls pinch and turn directly on a view
 * holding both recognizers; the fixture tests call wheel and scroll, which find the innermost list
 * or picture under the pointer that can take the notch and fall back to enclosing lists. Each test
 * resets the application and drains the main run loop at its end, on a manual clock so paging
 * animations finish only when time is advanced.
 */
#include "kit/render/WheelGestures.h"

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIPinchGestureRecognizer.h"
#include "kit/uikit/UIRotationGestureRecognizer.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

// Takes pinch and rotation together, as a picture editor does, and keeps their last values.
struct BothAtOnce : UIGestureRecognizerDelegate {
    // Returning true for every pair lets the pinch and the rotation recognizer on one view both
    // act on the same played gesture.
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        UIGestureRecognizer&, UIGestureRecognizer&) override {
        return true;
    }
};

} // namespace

TEST(WheelGesturesTests, AWheelNotchPinchesOrTurnsAtThePointer) {
    ScopedManualClock clock;
    UIApplication::sharedApplication().resetForTesting();
    auto window = UIWindow::create(UIScreen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto view = UIView::create(CGRectMake(0, 0, 320, 400));
    window->addSubview(view);
    auto delegate = std::make_shared<BothAtOnce>();
    // Updated by the recognizers' action callbacks through captured references, so each holds the
    // last value reported.
    double scale = 1, turned = 0;
    auto pinch = std::make_shared<UIPinchGestureRecognizer>(
        [&](UIGestureRecognizer& r) { scale = static_cast<UIPinchGestureRecognizer&>(r).scale(); });
    auto rotation = std::make_shared<UIRotationGestureRecognizer>(
        [&](UIGestureRecognizer& r) { turned = static_cast<UIRotationGestureRecognizer&>(r).rotation(); });
    pinch->setDelegate(delegate);
    rotation->setDelegate(delegate);
    view->addGestureRecognizer(pinch);
    view->addGestureRecognizer(rotation);

    // A 1.1 pinch sets the scale and leaves rotation at 0, so a pinch does not report a turn.
    WheelGestures::pinch(window, CGPoint {160, 200}, 1.1);
    EXPECT_NEAR(scale, 1.1, 1e-9);
    EXPECT_NEAR(turned, 0, 1e-9);
    // Each call plays a new gesture whose scale is measured from 1 again, so it reports 1 / 1.1,
    // not the product with the earlier 1.1.
    WheelGestures::pinch(window, CGPoint {160, 200}, 1 / 1.1);
    EXPECT_NEAR(scale, 1 / 1.1, 1e-9);
    WheelGestures::turn(window, CGPoint {160, 200}, -10);
    // turn takes degrees and the recognizer reports radians: -10 degrees is about -0.1745.
    EXPECT_NEAR(turned, -10 * std::numbers::pi / 180, 1e-9);
    // Neither a zero factor nor a null window is followed by an expectation; the test only
    // requires these calls to return.
    WheelGestures::pinch(window, CGPoint {160, 200}, 0); // nothing to play
    WheelGestures::pinch(nullptr, CGPoint {160, 200}, 1.1);
    UIApplication::sharedApplication().resetForTesting();
    RunLoop::main().runUntilIdle(); // the layout pass the window asked for
}

namespace {

class WheelOverViews : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::sharedApplication().resetForTesting();
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
    }
    void TearDown() override {
        UIApplication::sharedApplication().resetForTesting();
        RunLoop::main().runUntilIdle(); // the layout passes the wheel's moves asked for
    }

    // A list 300 points high over content of `height`, placed at `frame` inside `parent`.
    static std::shared_ptr<UIScrollView> list(UIView& parent, CGRect frame, double height) {
        // Content as wide as the frame lets the list move only vertically, by height minus the
        // frame's height.
        auto scroll = std::make_shared<UIScrollView>(frame);
        scroll->setContentSize(CGSizeMake(frame.size.width, height));
        parent.addSubview(scroll);
        return scroll;
    }

    ScopedManualClock m_clock;
    std::shared_ptr<UIWindow> m_window;
};

} // namespace

TEST_F(WheelOverViews, TheInnermostListThatCanMoveThatWayScrollsAFewLinesANotch) {
    auto outer = list(*m_window, CGRectMake(0, 0, 320, 400), 1000);
    // Inner content of 300 in a 200-point frame gives a largest offset of 100.
    auto inner = list(*outer, CGRectMake(20, 20, 280, 200), 300); // 100 points to go
    // The inner list spans window y 20..220, so (160, 100) lies over it and over the outer list.
    const CGPoint overInner {160, 100};
    const double notch = WheelGestures::kScrollPerNotch;
    // A negative count scrolls toward the content's end, raising contentOffset.y by
    // kScrollPerNotch per notch.
    WheelGestures::wheel(overInner, -1);
    EXPECT_EQ(inner->contentOffset().y, notch);
    EXPECT_EQ(outer->contentOffset().y, 0);
    // The inner list stops at its end; then the one around it takes the wheel.
    WheelGestures::wheel(overInner, -2);
    EXPECT_EQ(inner->contentOffset().y, 100);
    EXPECT_EQ(outer->contentOffset().y, 0);
    WheelGestures::wheel(overInner, -1);
    EXPECT_EQ(inner->contentOffset().y, 100);
    EXPECT_EQ(outer->contentOffset().y, notch);
    // Back up: the inner list first, and the outer one stops at its top.
    WheelGestures::wheel(CGPointMake(160, 300), 30);
    EXPECT_EQ(outer->contentOffset().y, 0);
    EXPECT_EQ(inner->contentOffset().y, 100);
    WheelGestures::wheel(overInner, 1);
    EXPECT_EQ(inner->contentOffset().y, 100 - notch);
    // scroll returns true when some list moved; five notches up bring the inner list back to 0.
    EXPECT_TRUE(WheelGestures::scroll(m_window, overInner, 5));
    EXPECT_EQ(inner->contentOffset().y, 0);
    // A list that cannot scroll, or is at its top with nothing around it, takes nothing.
    inner->setScrollEnabled(false);
    // Over the outer list at its top with nothing around it, a notch up moves nothing and returns
    // false.
    EXPECT_FALSE(WheelGestures::scroll(m_window, CGPointMake(160, 300), 1));
    // The disabled inner list is passed over, so the notch goes to the outer list.
    EXPECT_TRUE(WheelGestures::scroll(m_window, overInner, -1));
    EXPECT_EQ(outer->contentOffset().y, notch);
}

TEST_F(WheelOverViews, PagesTurnAndAPictureInsideAListPinches) {
    auto outer = list(*m_window, CGRectMake(0, 0, 320, 500), 2000);
    auto pages = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 200));
    pages->setPagingEnabled(true);
    // 960 points over a 320-point width make three pages.
    pages->setContentSize(CGSizeMake(960, 200));
    outer->addSubview(pages);
    // A notch over a paging list turns it one page sideways instead of scrolling the outer list
    // down.
    WheelGestures::wheel(CGPointMake(160, 100), -1);
    // The page turn is animated: advancing a second and draining the run loop lets it finish at
    // 320.
    m_clock->advance(1);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(pages->contentOffset().x, 320);
    EXPECT_EQ(outer->contentOffset().y, 0);

    auto picture = UIView::create(CGRectMake(0, 250, 320, 200));
    outer->addSubview(picture);
    double scale = 1, turned = 0;
    picture->addGestureRecognizer(std::make_shared<UIPinchGestureRecognizer>(
        [&](UIGestureRecognizer& r) { scale = static_cast<UIPinchGestureRecognizer&>(r).scale(); }));
    picture->addGestureRecognizer(std::make_shared<UIRotationGestureRecognizer>(
        [&](UIGestureRecognizer& r) { turned = static_cast<UIRotationGestureRecognizer&>(r).rotation(); }));
    // Over a view with a pinch recognizer the plain wheel pinches by kPinchPerNotch, and the outer
    // list stays still.
    WheelGestures::wheel(CGPointMake(160, 350), 1);
    EXPECT_NEAR(scale, WheelGestures::kPinchPerNotch, 1e-9);
    // Shift turns the picture instead, by kDegreesPerNotch given in radians.
    WheelGestures::wheel(CGPointMake(160, 350), 1, WheelGestures::Modifier::Shift);
    EXPECT_NEAR(turned, WheelGestures::kDegreesPerNotch * std::numbers::pi / 180, 1e-9);
    EXPECT_EQ(outer->contentOffset().y, 0);
}

TEST_F(WheelOverViews, WhereNothingTakesTheWheelNothingIsTapped) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(60, 100, 200, 80));
    int taps = 0;
    button->addTarget(
        this, [&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    m_window->addSubview(button);
    auto atTop = list(*m_window, CGRectMake(0, 300, 320, 200), 600);
    auto row = UIButton::buttonWithType(UIButtonType::Custom);
    row->setFrame(CGRectMake(0, 0, 320, 44));
    row->addTarget(
        this, [&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    atTop->addSubview(row);
    // Notches up, plain and with Shift, over the button and over the row of a list already at its
    // top: none of these is taken, and none may fall through as a tap.
    for (auto modifier : {WheelGestures::Modifier::None, WheelGestures::Modifier::Shift})
        for (CGPoint at : {CGPointMake(160, 140), CGPointMake(160, 320)})
            WheelGestures::wheel(at, 1, modifier);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(atTop->contentOffset().y, 0);
}
