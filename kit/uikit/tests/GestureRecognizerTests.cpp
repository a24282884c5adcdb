/*
 * Tests the pan, pinch, rotation, tap and long-press recognizers on a view inside the key window,
 * driven by a touch simulator and the test clock. Each test adds recognizers through the fixture,
 * whose action logs the recognizer's state name, then checks those logs, the values the
 * recognizers report, and what the view itself saw of the touches.
 */
#include "kit/uikit/UILongPressGestureRecognizer.h"
#include "kit/uikit/UIPanGestureRecognizer.h"
#include "kit/uikit/UIPinchGestureRecognizer.h"
#include "kit/uikit/UIRotationGestureRecognizer.h"
#include "kit/uikit/UITapGestureRecognizer.h"
#include "kit/uikit/UITouchSimulator.h"
#include "kit/uikit/tests/KitTestSupport.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Answers simultaneous recognition with allow and whether to begin with mayBegin.
class Together : public UIGestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        UIGestureRecognizer&, UIGestureRecognizer&) override {
        return allow;
    }
    bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override { return mayBegin; }
    bool allow {true};
    bool mayBegin {true};
};

std::string name(UIGestureRecognizerState state) {
    static const char* names[] {"possible", "began", "changed", "ended", "cancelled", "failed"};
    // Indexes by the state's integer value, so the names must stay in the enum's order, possible
    // first.
    return names[int(state)];
}

class GestureRecognizerTests : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        m_window = makeKeyWindow();
        m_view = std::make_shared<TouchLogView>(CGRectMake(0, 0, 320, 400));
        m_window->addSubview(m_view);
        m_touches = std::make_unique<UITouchSimulator>(m_window);
    }
    // With no log the action does nothing; the recognizer is attached to the fixture's view.
    template <typename R> std::shared_ptr<R> add(std::vector<std::string>* log = nullptr) {
        auto recognizer = std::make_shared<R>([log](UIGestureRecognizer& r) {
            if (log) log->push_back(name(r.state()));
        });
        m_view->addGestureRecognizer(recognizer);
        return recognizer;
    }

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<TouchLogView> m_view;
    std::unique_ptr<UITouchSimulator> m_touches;
};

TEST_F(GestureRecognizerTests, PanReportsTranslationAndVelocity) {
    std::vector<std::string> log;
    auto pan = add<UIPanGestureRecognizer>(&log);
    CGPoint translation {}, velocity {};
    pan->addTarget([&](UIGestureRecognizer&) {
        translation = pan->translationInView(m_view.get());
        velocity = pan->velocityInView(m_view.get());
    });
    const int f = m_touches->down({100, 100});
    // A 5-point move does not begin the pan.
    m_touches->move(f, {105, 100}); // within the hysteresis
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::Possible);
    m_clock->advance(0.1);
    m_touches->move(f, {130, 140});
    m_clock->advance(0.1);
    m_touches->move(f, {150, 140});
    // Translation is measured from the first touch, (100,100): (150,140) − (100,100) = (50,40).
    // Velocity comes from the last move alone: 20 points across in 0.1 s gives 200 in x and 0 in
    // y.
    EXPECT_EQ(translation, (CGPoint {50, 40}));
    EXPECT_DOUBLE_EQ(velocity.x, 200);
    EXPECT_DOUBLE_EQ(velocity.y, 0);
    // A second finger joins: the centre jumps but the translation carries on from where it was.
    const int g = m_touches->down({250, 140});
    m_touches->move(g, {270, 140});
    // With both fingers the centre is (200,140); moving g 20 points shifts it by 10, so the
    // translation grows from (50,40) to (60,40).
    EXPECT_EQ(pan->translationInView(nullptr), (CGPoint {60, 40}));
    m_touches->up(g);
    m_touches->up(f);
    EXPECT_EQ(log, (std::vector<std::string> {"began", "changed", "changed", "ended"}));
    // The view saw its touch begin, then cancelled once the pan began.
    EXPECT_EQ(m_view->log, (std::vector<std::string> {"began", "cancelled"}));
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::Possible); // reset once the fingers lift
}

TEST_F(GestureRecognizerTests, PinchAndRotationRunTogetherOnlyWhenTheDelegateAllows) {
    for (bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        // A fresh view each pass, so recognizers from the earlier pass cannot receive these
        // touches.
        m_view = std::make_shared<TouchLogView>(CGRectMake(0, 0, 320, 400));
        m_window->addSubview(m_view);
        auto together = std::make_shared<Together>();
        together->allow = allow;
        auto pinch = add<UIPinchGestureRecognizer>();
        auto rotation = add<UIRotationGestureRecognizer>();
        pinch->setDelegate(together);
        rotation->setDelegate(together);
        double scale = 0, angle = 0;
        pinch->addTarget([&](UIGestureRecognizer&) { scale = pinch->scale(); });
        rotation->addTarget([&](UIGestureRecognizer&) { angle = rotation->rotation(); });

        const int a = m_touches->down({100, 200});
        const int b = m_touches->down({200, 200});
        // Spread 100 → 200 and turn a quarter circle clockwise about the centre.
        m_touches->move(a, {150, 100});
        m_touches->move(b, {150, 300});
        // The fingers start 100 apart and end 200 apart ((150,100) to (150,300)), so the scale is
        // 2. Their line turns from pointing right to pointing down, which with y growing downward
        // is a quarter turn clockwise: π/2.
        EXPECT_DOUBLE_EQ(scale, 2);
        if (allow) {
            EXPECT_NEAR(angle, std::numbers::pi / 2, 1e-9);
        } else {
            EXPECT_EQ(angle, 0);
            // Without permission to run alongside the pinch, the rotation fails and its action
            // never runs, so angle stays 0.
            EXPECT_EQ(rotation->state(), UIGestureRecognizerState::Failed);
        }
        m_touches->up(a);
        m_touches->up(b);
        // Takes this pass's view off the window before the next pass adds another.
        m_view->removeFromSuperview();
    }
}

TEST_F(GestureRecognizerTests, DoubleTapNeedsTwoTapsWithinTheInterval) {
    std::vector<std::string> log;
    auto tap = add<UITapGestureRecognizer>(&log);
    tap->setNumberOfTapsRequired(2);
    // Finger down and up at once at the same point.
    auto tapOnce = [&](CGPoint p) { m_touches->up(m_touches->down(p)); };
    tapOnce({50, 50});
    // The gap exceeds kTapInterval, so the next tap starts a new count instead of completing the
    // double tap.
    advance(UITapGestureRecognizer::kTapInterval + 0.05); // too slow: starts over
    tapOnce({50, 50});
    EXPECT_TRUE(log.empty());
    advance(0.1);
    // A second tap 2 points from the first still counts.
    tapOnce({52, 50});
    EXPECT_EQ(log, std::vector<std::string> {"ended"});

    // A finger that slides is not a tap.
    log.clear();
    tapOnce({50, 50});
    const int f = m_touches->down({50, 50});
    m_touches->move(f, {80, 50});
    m_touches->up(f);
    // A tap followed by a touch that slides 30 points does not complete the double tap.
    EXPECT_TRUE(log.empty());
}

TEST_F(GestureRecognizerTests, LongPressBeginsOnTheClockAndFailsWhenMoved) {
    std::vector<std::string> log;
    add<UILongPressGestureRecognizer>(&log);
    int f = m_touches->down({50, 50});
    advance(0.4);
    EXPECT_TRUE(log.empty());
    // The press has not begun after 0.4 s and has begun by 0.6 s; moving afterwards reports
    // changed rather than failing.
    advance(0.2);
    m_touches->move(f, {60, 60});
    m_touches->up(f);
    EXPECT_EQ(log, (std::vector<std::string> {"began", "changed", "ended"}));

    log.clear();
    f = m_touches->down({50, 50});
    // Moving 40 points before the press begins makes it fail, so the later time does not begin it.
    m_touches->move(f, {90, 50});
    advance(1);
    m_touches->up(f);
    EXPECT_TRUE(log.empty());
}

TEST_F(GestureRecognizerTests, OneRecognizerWinsAndTheDelegateCanRefuse) {
    std::vector<std::string> panLog, pressLog;
    auto pan = add<UIPanGestureRecognizer>(&panLog);
    auto press = add<UILongPressGestureRecognizer>(&pressLog);
    const int f = m_touches->down({50, 50});
    m_touches->move(f, {50, 100}); // the pan begins and the long press can no longer
    advance(1);
    m_touches->up(f);
    EXPECT_EQ(panLog, (std::vector<std::string> {"began", "ended"}));
    EXPECT_TRUE(pressLog.empty());

    auto refuse = std::make_shared<Together>();
    refuse->mayBegin = false;
    // Once the delegate refuses to let the pan begin, the same drag produces no pan action, and
    // the view's touch is not cancelled and ends normally.
    pan->setDelegate(refuse);
    panLog.clear();
    const int g = m_touches->down({50, 50});
    m_touches->move(g, {50, 100});
    m_touches->up(g);
    EXPECT_TRUE(panLog.empty());
    EXPECT_EQ(m_view->log.back(), "ended"); // the view saw the whole touch
}

} // namespace
