#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIPanGestureRecognizer.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UITapGestureRecognizer.h"
#include "kit/uikit/tests/KitTestSupport.h"

#include <string>
#include <vector>

// Touches from the window (UIApplication) reach gesture recognizers the same way the
// multi-finger simulator's do.

namespace {

class WindowTouchGestureTests : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        m_window = makeKeyWindow();
        m_container = std::make_shared<UIView>(CGRectMake(0, 0, 320, 400));
        m_window->addSubview(m_container);
        m_button = std::make_shared<UIButton>(CGRectMake(20, 20, 100, 44));
        m_container->addSubview(m_button);
        for (unsigned event : {UIControlEventTouchUpInside, UIControlEventTouchCancel})
            m_button->addTarget(
                this,
                [this, event](UIControl&, UIEvent*) {
                    m_buttonLog.push_back(event == UIControlEventTouchUpInside ? "up inside" : "cancel");
                },
                event);
        m_plain = std::make_shared<TouchLogView>(CGRectMake(20, 200, 100, 100));
        m_container->addSubview(m_plain);
    }

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UIView> m_container;
    std::shared_ptr<UIButton> m_button;
    std::shared_ptr<TouchLogView> m_plain;
    std::vector<std::string> m_buttonLog;
};

TEST_F(WindowTouchGestureTests, TapRecognizerOnASuperviewFiresFromAWindowTap) {
    int taps = 0;
    auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer& r) {
        if (r.state() == UIGestureRecognizerStateRecognized) ++taps;
    });
    m_container->addGestureRecognizer(tap);

    UIApplication::sharedApplication().tap(CGPointMake(60, 250));
    EXPECT_EQ(taps, 1);
    // The recognizer cancels touches in its view, so the plain view sees a cancel, not an end.
    EXPECT_EQ(m_plain->log, (std::vector<std::string> {"began", "cancelled"}));

    // A tap on a button stays the button's: the superview's single tap does not take it.
    UIApplication::sharedApplication().tap(CGPointMake(60, 40));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(m_buttonLog, (std::vector<std::string> {"up inside"}));

    // The next tap on the plain view is recognized again: recognizers reset between touches.
    UIApplication::sharedApplication().tap(CGPointMake(60, 250));
    EXPECT_EQ(taps, 2);
}

TEST_F(WindowTouchGestureTests, DisabledOrNonCancellingRecognizersLeaveTheViewItsTouches) {
    struct Case {
        const char* name;
        bool enabled;
        bool cancels;
        int taps;
    };
    for (const Case& c : {Case {"disabled", false, true, 0}, Case {"not cancelling", true, false, 1}}) {
        SCOPED_TRACE(c.name);
        m_plain->log.clear();
        int taps = 0;
        auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++taps; });
        tap->setEnabled(c.enabled);
        tap->setCancelsTouchesInView(c.cancels);
        m_container->addGestureRecognizer(tap);
        UIApplication::sharedApplication().tap(CGPointMake(60, 250));
        EXPECT_EQ(taps, c.taps);
        EXPECT_EQ(m_plain->log, (std::vector<std::string> {"began", "ended"}));
        m_container->removeGestureRecognizer(tap.get());
    }
}

TEST_F(WindowTouchGestureTests, PanOnASuperviewCancelsTheButtonsTouch) {
    std::vector<CGPoint> translations;
    auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer& r) {
        translations.push_back(static_cast<UIPanGestureRecognizer&>(r).translationInView(m_container.get()));
    });
    m_container->addGestureRecognizer(pan);

    // A small move stays a button press.
    UIApplication::sharedApplication().drag(CGPointMake(40, 40), CGPointMake(44, 40));
    EXPECT_TRUE(translations.empty());
    EXPECT_EQ(m_buttonLog, (std::vector<std::string> {"up inside"}));

    // A drag that starts on the button becomes the pan, and the button is told its touch ended.
    m_buttonLog.clear();
    UIApplication::sharedApplication().drag(CGPointMake(40, 40), CGPointMake(100, 40), 6);
    ASSERT_FALSE(translations.empty());
    EXPECT_DOUBLE_EQ(translations.back().x, 60);
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::Possible);
    EXPECT_EQ(m_buttonLog, (std::vector<std::string> {"cancel"}));
}

TEST_F(WindowTouchGestureTests, PanOnAScrollViewsSubviewWinsOverScrolling) {
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 400));
    scroll->setContentSize(CGSizeMake(320, 2000));
    m_window->addSubview(scroll);
    auto handle = std::make_shared<UIView>(CGRectMake(100, 100, 80, 80));
    scroll->addSubview(handle);
    std::vector<std::string> states;
    CGPoint translation {};
    auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer& r) {
        states.push_back(r.state() == UIGestureRecognizerState::Began ? "began"
                : r.state() == UIGestureRecognizerState::Changed      ? "changed"
                                                                      : "other");
        translation = static_cast<UIPanGestureRecognizer&>(r).translationInView(nullptr);
    });
    handle->addGestureRecognizer(pan);

    UIApplication::sharedApplication().drag(CGPointMake(140, 140), CGPointMake(140, 60), 8);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), "began");
    EXPECT_DOUBLE_EQ(translation.y, -80);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);

    // Outside the handle the same drag scrolls.
    UIApplication::sharedApplication().drag(CGPointMake(20, 300), CGPointMake(20, 220), 8);
    EXPECT_GT(scroll->contentOffset().y, 0);
}

TEST_F(WindowTouchGestureTests, DoubleTapHoldsTheViewsTouchEndUntilItDecides) {
    int doubles = 0;
    auto doubleTap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++doubles; });
    doubleTap->setNumberOfTapsRequired(2);
    m_container->addGestureRecognizer(doubleTap);
    auto& app = UIApplication::sharedApplication();

    // One tap: the end reaches the view once the double tap has given up.
    app.tap(CGPointMake(60, 250));
    EXPECT_EQ(m_plain->log, (std::vector<std::string> {"began"}));
    advance(0.5);
    EXPECT_EQ(m_plain->log, (std::vector<std::string> {"began", "ended"}));

    // Two quick taps: recognized, and both of the view's touches end as cancelled.
    m_plain->log.clear();
    app.tap(CGPointMake(60, 250));
    advance(0.1);
    app.tap(CGPointMake(60, 250));
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(m_plain->log, (std::vector<std::string> {"began", "began", "cancelled", "cancelled"}));
    advance(1);
    EXPECT_EQ(m_plain->log.size(), 4u);
}

} // namespace
