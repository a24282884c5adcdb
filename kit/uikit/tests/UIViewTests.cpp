/*
 * Tests the view tree: subview order and ownership, frames under transforms and anchor points,
 * autoresizing, hit testing, point conversion and the layout pass queued on the main run loop. The
 * fixture tests run under KitTest, some with a key window from makeKeyWindow. The two thread tests
 * use plain TEST and death tests to check that views and controllers stop the program when touched
 * or destroyed off the main thread.
 */
#include "KitTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"

#include <gtest/gtest-spi.h>

#include <cmath>
#include <functional>
#include <thread>

class UIViewTests : public KitTest { };

namespace {

// Counts each layoutSubviews call, so tests can see how many passes ran.
class LayoutCounter : public UIView {
public:
    using UIView::UIView;
    void layoutSubviews() override { ++layouts; }
    int layouts {0};
};

void expectPoint(CGPoint actual, CGPoint expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

} // namespace

TEST_F(UIViewTests, SubviewOrderAndOwnership) {
    auto parent = UIView::create(CGRectMake(0, 0, 100, 100));
    auto a = UIView::create(), b = UIView::create(), c = UIView::create();
    parent->addSubview(a);
    parent->addSubview(b);
    // Subviews are listed back to front: c goes below a to the very start, bringSubviewToFront
    // moves c last, and insertSubviewAboveSubview(a, b) puts a just after b.
    parent->insertSubviewBelowSubview(c, a.get());
    EXPECT_EQ(parent->subviews(), (std::vector<UIViewPtr> {c, a, b}));
    parent->bringSubviewToFront(c.get());
    EXPECT_EQ(parent->subviews(), (std::vector<UIViewPtr> {a, b, c}));
    parent->insertSubviewAboveSubview(a, b.get());
    EXPECT_EQ(parent->subviews(), (std::vector<UIViewPtr> {b, a, c}));
    parent->sendSubviewToBack(c.get());
    EXPECT_EQ(parent->subviews(), (std::vector<UIViewPtr> {c, b, a}));

    // Adding to another parent moves the view.
    auto other = UIView::create();
    // Adding b to other takes it out of parent first, so a view has one superview at a time.
    other->addSubview(b);
    EXPECT_EQ(parent->subviews(), (std::vector<UIViewPtr> {c, a}));
    EXPECT_EQ(b->superview(), other);

    // An ancestor cannot become a subview.
    b->addSubview(other);
    // other is b's superview, so this add is refused and other keeps no superview; viewWithTag
    // still finds b below other.
    EXPECT_EQ(other->superview(), nullptr);
    b->setTag(7);
    EXPECT_EQ(other->viewWithTag(7), b);
    EXPECT_TRUE(b->isDescendantOfView(other.get()));

    // The superview is held weakly: a view outlives a parent it does not own.
    std::weak_ptr<UIView> weakParent = parent;
    // Dropping the only strong reference to parent frees it, and a's superview then reads nullptr.
    parent.reset();
    EXPECT_TRUE(weakParent.expired());
    EXPECT_EQ(a->superview(), nullptr);
}

TEST_F(UIViewTests, FrameFollowsTransformAboutTheAnchorPoint) {
    auto view = UIView::create(CGRectMake(10, 20, 100, 50));
    // Frame (10, 20, 100, 50) gives center (60, 45) and bounds at the origin with the same size.
    EXPECT_EQ(view->center(), CGPointMake(60, 45));
    EXPECT_EQ(view->bounds(), CGRectMake(0, 0, 100, 50));

    view->setTransform(CGAffineTransformMakeScale(2, 2));
    // Scaling by 2 about the center gives 200 x 100 around (60, 45), so the origin is (60 − 100,
    // 45 − 50) = (−40, −5); bounds keep the untransformed size.
    EXPECT_EQ(view->frame(), CGRectMake(-40, -5, 200, 100));
    EXPECT_EQ(view->bounds().size, CGSizeMake(100, 50));

    view->setTransform(CGAffineTransformIdentity);
    view->layer()->setAnchorPoint(CGPointMake(0, 0));
    view->setTransform(CGAffineTransformMakeScale(2, 2));
    // With anchor (0, 0) the layer's position, still (60, 45), becomes the top-left corner, so the
    // scaled frame starts there.
    EXPECT_EQ(view->frame(), CGRectMake(60, 45, 200, 100));

    auto turned = UIView::create(CGRectMake(0, 0, 100, 50));
    turned->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
    const CGRect frame = turned->frame();
    // A quarter turn about (50, 25) turns 100 x 50 into 50 x 100, whose corner is (50 − 25, 25 −
    // 50) = (25, −25).
    EXPECT_NEAR(frame.origin.x, 25, 1e-9);
    EXPECT_NEAR(frame.origin.y, -25, 1e-9);
    EXPECT_NEAR(frame.size.width, 50, 1e-9);
    EXPECT_NEAR(frame.size.height, 100, 1e-9);
}

TEST_F(UIViewTests, AutoresizingMasksSpreadTheChange) {
    struct Case {
        unsigned mask;
        CGRect expected;
    };
    // Child (20, 30, 60, 40) in a 100 x 100 parent that grows to 200 x 160.
    const Case cases[] = {
        {UIViewAutoresizingNone, CGRectMake(20, 30, 60, 40)},
        {UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight, CGRectMake(20, 30, 160, 100)},
        {UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin,
            CGRectMake(120, 90, 60, 40)},
        {UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleBottomMargin,
            CGRectMake(20, 30, 60, 40)},
        // 45: all four margins flexible keeps a centred child centred.
        {45, CGRectMake(70, 60, 60, 40)},
    };
    // The parent gains 100 in width and 60 in height. Flexible width and height give the child all
    // of it, 160 x 100; flexible left and top margins take it instead, x 20 + 100 = 120 and y 30 +
    // 60 = 90; flexible right and bottom margins take it and the child stays put; with four
    // flexible margins each side takes half, x 70 and y 60.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        auto parent = UIView::create(CGRectMake(0, 0, 100, 100));
        auto child = UIView::create(CGRectMake(20, 30, 60, 40));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(CGRectMake(0, 0, 200, 160));
        EXPECT_EQ(child->frame(), c.expected);
    }
}

TEST_F(UIViewTests, HitTestingSkipsViewsThatTakeNoTouches) {
    auto root = UIView::create(CGRectMake(0, 0, 200, 200));
    auto below = UIView::create(CGRectMake(0, 0, 100, 100));
    auto above = UIView::create(CGRectMake(50, 50, 100, 100));
    root->addSubview(below);
    root->addSubview(above);
    // above is the later subview, so it wins where both cover (75, 75); (25, 25) is only in below,
    // (190, 10) only in root, and (250, 10) is outside root.
    EXPECT_EQ(root->hitTest(CGPointMake(75, 75), nullptr), above);
    EXPECT_EQ(root->hitTest(CGPointMake(25, 25), nullptr), below);
    EXPECT_EQ(root->hitTest(CGPointMake(190, 10), nullptr), root);
    EXPECT_EQ(root->hitTest(CGPointMake(250, 10), nullptr), nullptr);

    struct Case {
        const char* what;
        void (*apply)(UIView&);
    };
    const Case cases[] = {
        {"hidden", [](UIView& v) { v.setHidden(true); }},
        {"transparent", [](UIView& v) { v.setAlpha(0.005); }},
        {"interaction off", [](UIView& v) { v.setUserInteractionEnabled(false); }},
    };
    // Each case lays a fresh view over the same rect as above and makes it refuse touches; the
    // point still reaches above, and the view is removed before the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = UIView::create(CGRectMake(50, 50, 100, 100));
        root->addSubview(view);
        c.apply(*view);
        EXPECT_EQ(root->hitTest(CGPointMake(75, 75), nullptr), above);
        view->removeFromSuperview();
    }
}

TEST_F(UIViewTests, ConvertsPointsThroughTransformsAndWindows) {
    auto window = makeKeyWindow();
    auto outer = UIView::create(CGRectMake(100, 100, 100, 100));
    auto inner = UIView::create(CGRectMake(10, 20, 40, 40));
    window->addSubview(outer);
    outer->addSubview(inner);
    // With no target view the conversion is to window coordinates: outer at (100, 100) plus inner
    // at (10, 20).
    expectPoint(inner->convertPointToView(CGPointMake(0, 0), nullptr), CGPointMake(110, 120));
    expectPoint(inner->convertPointFromView(CGPointMake(110, 120), nullptr), CGPointMake(0, 0));

    outer->setTransform(CGAffineTransformMakeScale(2, 2)); // about (150, 150)
    // Scale 2 about outer's center (150, 150): inner's origin (10, 20) lies (−40, −30) from that
    // center, which doubles to (−80, −60), giving (70, 90).
    expectPoint(inner->convertPointToView(CGPointMake(0, 0), nullptr), CGPointMake(70, 90));
    expectPoint(outer->convertPointFromView(CGPointMake(70, 90), nullptr), CGPointMake(10, 20));

    auto sibling = UIView::create(CGRectMake(0, 300, 50, 50));
    window->addSubview(sibling);
    // sibling's origin is (0, 300), so (70, 90) becomes (70, −210); the 10-wide rect comes out 20
    // wide through the scale.
    expectPoint(inner->convertPointToView(CGPointMake(0, 0), sibling.get()), CGPointMake(70, -210));
    const CGRect rect = inner->convertRectToView(CGRectMake(0, 0, 10, 10), nullptr);
    EXPECT_NEAR(rect.size.width, 20, 1e-9);
}

TEST_F(UIViewTests, LayoutRunsOnceOnTheMainQueueForViewsInAWindow) {
    auto window = makeKeyWindow();
    auto view = std::make_shared<LayoutCounter>(CGRectMake(0, 0, 10, 10));
    window->addSubview(view);
    // Joining the window queues one layout pass that runs on idle; two setNeedsLayout calls before
    // the next idle merge into one pass.
    idle();
    EXPECT_EQ(view->layouts, 1);
    view->setNeedsLayout();
    view->setNeedsLayout();
    idle();
    EXPECT_EQ(view->layouts, 2);
    view->setFrame(CGRectMake(0, 0, 20, 20));
    // A size change followed by layoutIfNeeded lays out at once, while a move that keeps the size
    // asks for no new pass.
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 3);
    view->setFrame(CGRectMake(5, 5, 20, 20)); // a move does not lay out again
    idle();
    EXPECT_EQ(view->layouts, 3);
}

TEST_F(UIViewTests, ALayoutPassThatATestLeftAndTheCheckDroppedIsAskedForAgain) {
    auto window = makeKeyWindow();
    auto view = std::make_shared<LayoutCounter>(CGRectMake(0, 0, 10, 10));
    window->addSubview(view);
    idle();
    // Left queued on purpose so that expectNothingLeftBehind has a pass to report.
    view->setNeedsLayout();
    // What the check after a test does with the pass left queued: it drops it.
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // The fake reporter catches the one failure this call reports, so it is counted rather
        // than failing this test; the queued pass is dropped unrun, and the later setNeedsLayout
        // must still get a pass of its own.
        expectNothingLeftBehind("Some.Case");
    }
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(view->layouts, 1);
    view->setNeedsLayout();
    idle();
    EXPECT_EQ(view->layouts, 2) << "no layout pass runs after a dropped one";
}

TEST(UIViewThreadTests, AViewOrControllerTouchedFromAWorkerStopsTheProgram) {
    // The threadsafe style re-executes the test binary for each death test, the style gtest
    // advises when the statements start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    auto controller = std::make_shared<UIViewController>();
    // Each statement runs on a new thread that is joined, so the stop happens inside the death
    // test's child while the test waits.
    auto fromWorker = [](const std::function<void()>& touch) { std::thread(touch).join(); };
    EXPECT_DEATH(fromWorker([&] { view->setFrame(CGRectMake(0, 0, 5, 5)); }), "off the main thread");
    EXPECT_DEATH(
        fromWorker([&] { view->addSubview(std::make_shared<UIView>(CGRectZero)); }), "off the main thread");
    EXPECT_DEATH(fromWorker([&] { (void)controller->view(); }), "off the main thread");
    view->setFrame(CGRectMake(0, 0, 5, 5)); // the main thread may
    // The setFrame above asked for a layout pass, and this plain TEST runs it here by taking the
    // main loop to idle.
    RunLoop::main().runUntilIdle(); // the layout pass the change asked for
}

// A worker or the timer thread that holds the last reference tears the views down there.
TEST(UIViewThreadTests, AViewOrControllerLetGoOffTheMainThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    auto controller = std::make_shared<UIViewController>();
    // The lambda takes the pointer by reference and resets it on the worker, so the last
    // reference, and with it the destructor, goes on that thread; join keeps the reference alive
    // until then.
    auto letGoOnAWorker = [](auto& last) { std::thread([&last] { last.reset(); }).join(); };
    EXPECT_DEATH(letGoOnAWorker(view), "a view destroyed off the main thread");
    EXPECT_DEATH(letGoOnAWorker(controller), "a view controller destroyed off the main thread");
    // Resetting on the main thread afterwards runs the destructors there.
    view.reset(); // the main thread may
    controller.reset();
}
