/*
 * Tests UIScrollView dragging, paging, flick velocity, edge bounce, animated scrolling, insets,
 * hit testing, and how touches are shared with a control inside it. Touches go through
 * UIApplication, and time moves with advance or m_clock. Tests then read contentOffset and the
 * names ScrollLog recorded. The fixture's 320x200 view holds three 320-point pages side by side,
 * so only horizontal scrolling is possible.
 */
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/tests/KitTestSupport.h"

#include <string>
#include <vector>

namespace {

// Logs delegate callbacks by name in call order. Scroll callbacks are only counted, since every
// drag step produces one.
class ScrollLog : public UIScrollViewDelegate {
public:
    void scrollViewDidScroll(UIScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(UIScrollView&) override { calls.push_back("willBeginDragging"); }
    // Folds the decelerate flag into the name, so order checks also check it.
    void scrollViewDidEndDraggingWillDecelerate(UIScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "didEndDragging+decelerate" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(UIScrollView&) override { calls.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(UIScrollView&) override { calls.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override { calls.push_back("didEndAnimation"); }

    std::vector<std::string> calls;
    int scrolls {0};
};

// Counts the taps that reach the content, as a table or collection view selects on them.
class TapCountingScrollView : public UIScrollView {
public:
    using UIScrollView::UIScrollView;
    int taps {0};

protected:
    // Runs once for each tap the scroll view passes to its content. A drag must not reach it.
    void tapEnded(CGPoint) override { ++taps; }
};

class UIScrollViewTests : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        m_window = makeKeyWindow();
        m_scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 200));
        m_scroll->setContentSize(CGSizeMake(320 * 3, 200));
        m_scroll->setDelegate(m_log);
        m_window->addSubview(m_scroll);
    }

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UIScrollView> m_scroll;
    std::shared_ptr<ScrollLog> m_log = std::make_shared<ScrollLog>();
};

// Each case resets to page 0 and drags from x 300 by dragBy. At -100, less than half of 320, it
// springs back to 0. At -200, past half, it reaches page 1. At -400 the offset passes 320 but
// settles on the nearest boundary, page 1. At +300, past the left edge, it holds at 0. After a
// second nothing is still decelerating.
TEST_F(UIScrollViewTests, PagingSettlesOnTheNearestPageBoundary) {
    m_scroll->setPagingEnabled(true);
    struct Case {
        double dragBy;
        double page;
    };
    // Dragging less than half a page springs back; more turns the page; the edges hold.
    for (const Case& c : std::vector<Case> {{-100, 0}, {-200, 1}, {-400, 1}, {300, 0}}) {
        m_scroll->setContentOffset(CGPointZero);
        UIApplication::sharedApplication().drag({300, 100}, {300 + c.dragBy, 100});
        advance(1);
        EXPECT_EQ(m_scroll->contentOffset().x, c.page * 320) << "drag by " << c.dragBy;
        EXPECT_FALSE(m_scroll->isDecelerating());
    }
}

// Each 0.01-second step moves 20 points, which is 2000 points a second. The drag covers only 40
// points, far short of half a page, yet the speed carries it to page 1 at offset 320.
TEST_F(UIScrollViewTests, AFastFlickTurnsThePageEvenWhenShort) {
    m_scroll->setPagingEnabled(true);
    auto& app = UIApplication::sharedApplication();
    app.touchDown({300, 100});
    m_clock->advance(0.01);
    app.touchMove({280, 100});
    m_clock->advance(0.01);
    app.touchMove({260, 100}); // 2000 points a second to the left
    app.touchUp({260, 100});
    advance(1);
    EXPECT_EQ(m_scroll->contentOffset().x, 320);
}

// A 200-point paging drag ends while still moving, so the two deceleration calls follow the two
// dragging calls.
TEST_F(UIScrollViewTests, DragCallsTheDelegateInOrder) {
    m_scroll->setPagingEnabled(true);
    UIApplication::sharedApplication().drag({300, 100}, {100, 100});
    EXPECT_GT(m_log->scrolls, 0);
    advance(1);
    EXPECT_EQ(m_log->calls,
        (std::vector<std::string> {"willBeginDragging", "didEndDragging+decelerate", "willBeginDecelerating",
            "didEndDecelerating"}));
}

// A 100-point drag to the right from offset 0 pulls 100 past the edge. Resistance halves that to
// -50, and release springs back to 0. With bounces off, the same drag stays clamped at 0.
TEST_F(UIScrollViewTests, BouncesPastTheEdgeWhileDraggedThenReturns) {
    UIApplication::sharedApplication().touchDown({100, 100});
    UIApplication::sharedApplication().touchMove({200, 100});
    EXPECT_EQ(m_scroll->contentOffset().x, -50); // half the finger's travel past the edge
    UIApplication::sharedApplication().touchUp({200, 100});
    advance(1);
    EXPECT_EQ(m_scroll->contentOffset().x, 0);

    m_scroll->setBounces(false);
    UIApplication::sharedApplication().drag({100, 100}, {200, 100});
    EXPECT_EQ(m_scroll->contentOffset().x, 0);
}

// Content of 320x100 fits inside 320x200 both ways, so the drag moves nothing and no delegate call
// is made.
TEST_F(UIScrollViewTests, ContentThatFitsDoesNotScrollUnlessAlwaysBouncing) {
    m_scroll->setContentSize(CGSizeMake(320, 100));
    UIApplication::sharedApplication().drag({100, 150}, {100, 50});
    EXPECT_EQ(m_scroll->contentOffset(), CGPointZero);
    EXPECT_TRUE(m_log->calls.empty());
}

// The animated set leaves the offset alone until the clock moves. By 0.4 seconds it has arrived
// and reported didEndAnimation once.
TEST_F(UIScrollViewTests, AnimatedScrollingRunsOnTheClock) {
    m_scroll->setContentOffset({640, 0}, true);
    EXPECT_EQ(m_scroll->contentOffset().x, 0);
    advance(0.1);
    const double midway = m_scroll->contentOffset().x;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 640);
    advance(0.3);
    EXPECT_EQ(m_scroll->contentOffset().x, 640);
    EXPECT_EQ(m_log->calls, std::vector<std::string> {"didEndAnimation"});

    // Without animation: at once, and no animation end.
    m_scroll->setContentOffset({320, 0}, false);
    EXPECT_EQ(m_scroll->contentOffset().x, 320);
    EXPECT_EQ(m_log->calls.size(), 1u);
}

// Insets (top 10, left 20, bottom 30, right 40) lower the minimum to (-20, -10). The maximum
// becomes 960 + 40 - 320 = 680 across and 200 + 30 - 200 = 30 down. Showing x 700..800 scrolls
// just far enough for its right edge: 800 - 320 = 480. Showing x 100, left of the visible
// 480..800, puts its left edge at the offset, 100.
TEST_F(UIScrollViewTests, InsetsWidenTheRangeAndScrollRectShowsTheLeastAmount) {
    m_scroll->setContentInset(UIEdgeInsetsMake(10, 20, 30, 40));
    EXPECT_EQ(m_scroll->minimumContentOffset(), (CGPoint {-20, -10}));
    EXPECT_EQ(m_scroll->maximumContentOffset(), (CGPoint {960 + 40 - 320, 30}));
    m_scroll->scrollRectToVisible(CGRectMake(700, 0, 100, 50), false);
    EXPECT_EQ(m_scroll->contentOffset(), (CGPoint {480, 0}));
    m_scroll->scrollRectToVisible(CGRectMake(100, 0, 10, 10), false);
    EXPECT_EQ(m_scroll->contentOffset(), (CGPoint {100, 0}));
}

// Content placed at x 320 and scrolled by 320 sits at window x 0, so the probe point lands on it.
TEST_F(UIScrollViewTests, SubviewsMoveWithTheOffsetForHitTesting) {
    auto content = UIView::create(CGRectMake(320, 0, 320, 200));
    content->setTag(7);
    m_scroll->addSubview(content);
    m_scroll->setContentOffset({320, 0});
    // An empty event that only fills hitTest's argument.
    UIEvent probe({}, 0);
    auto hit = m_window->hitTest({10, 10}, &probe);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->tag(), 7);
}

// The button spans content x 100..160, y 50..110, and every touch starts at (130, 80). A 4-point
// wobble stays a tap. Sliding to 60 and then -60 drags 190 points, which turns to page 1 and
// cancels the button. Sliding to 60 and back to 130 ends with no net drag, stays on page 0, but
// has still cancelled. Moving 60 down cannot scroll, since the content is one view high, so the
// button keeps the touch. Delegate calls appear only when scrolling began.
TEST_F(UIScrollViewTests, AControlInsideGetsTheTapOnlyWithinTheTapSlop) {
    m_scroll->setPagingEnabled(true);
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(100, 50, 60, 60));
    m_scroll->addSubview(button);
    std::vector<std::string> events;
    button->addTarget(
        nullptr, [&](UIControl&, UIEvent*) { events.push_back("up inside"); }, UIControlEventTouchUpInside);
    button->addTarget(
        nullptr, [&](UIControl&, UIEvent*) { events.push_back("cancel"); }, UIControlEventTouchCancel);
    auto& app = UIApplication::sharedApplication();

    struct Case {
        std::vector<CGPoint> path; // after touching down at (130, 80); lifted at the last point
        const char* event;
        double page;
    };
    // A finger that wobbles within the slop taps; one that slides along the scrolling direction
    // pages and never taps, even when it comes back to the button; one that slides across the
    // only direction that does not scroll stays the button's.
    for (const Case& c :
        std::vector<Case> {{{{134, 84}}, "up inside", 0}, {{{60, 80}, {-60, 80}}, "cancel", 1},
            {{{60, 80}, {130, 80}}, "cancel", 0}, {{{130, 140}}, "up inside", 0}}) {
        // Names each case by its last point for failure messages.
        const std::string name = std::to_string(c.path.back().x) + "," + std::to_string(c.path.back().y);
        m_scroll->setContentOffset(CGPointZero);
        events.clear();
        m_log->calls.clear();
        app.touchDown({130, 80});
        for (CGPoint point : c.path)
            app.touchMove(point);
        app.touchUp(c.path.back());
        advance(1);
        EXPECT_EQ(events, std::vector<std::string> {c.event}) << name;
        EXPECT_EQ(m_scroll->contentOffset().x, c.page * 320) << name;
        EXPECT_FALSE(button->isHighlighted()) << name;
        EXPECT_EQ(!m_log->calls.empty(), std::string(c.event) == "cancel") << name;
    }
}

// Content exactly the view's size cannot scroll. A 240-point drag is not a tap, while a wobble of
// 6 by 4 points is, so the count is 1.
TEST_F(UIScrollViewTests, ADragAcrossContentThatCannotMoveIsNoTap) {
    auto scroll = std::make_shared<TapCountingScrollView>(CGRectMake(0, 300, 320, 200));
    scroll->setContentSize(CGSizeMake(320, 200));
    m_window->addSubview(scroll);
    auto& app = UIApplication::sharedApplication();
    app.drag({40, 400}, {280, 400});
    app.drag({160, 400}, {166, 404});
    EXPECT_EQ(scroll->taps, 1);
    EXPECT_EQ(scroll->contentOffset(), CGPointZero);
}

} // namespace
