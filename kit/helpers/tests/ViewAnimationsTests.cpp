/*
 * Checks ViewAnimations' pop and fade effects on a bare view under a manual clock, reading the
 * layer's presentation values during an animation and the model values at its end. Time moves only
 * through advance, which drains the main run loop so that ends and delegate calls happen at the
 * expected moment.
 */
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/helpers/ViewAnimations.h"
#include "kit/uikit/UIView.h"

#include <gtest/gtest.h>

namespace {

class ViewAnimationsTests : public ::testing::Test {
protected:
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    ScopedManualClock m_clock;
};

class StopCounter : public CAAnimationDelegate {
public:
    // Adds one only for animations that ran to the end, so an interrupted stop is not counted.
    void animationDidStop(CAAnimation*, bool finished) override { stops += finished; }
    int stops {0};
};

} // namespace

TEST_F(ViewAnimationsTests, PopInShowsAHiddenViewAndGrowsIt) {
    auto view = UIView::create(CGRectMake(0, 0, 50, 50));
    view->setHidden(true);
    auto delegate = std::make_shared<StopCounter>();
    ViewAnimations::popIn(*view, 0.3, delegate);
    EXPECT_FALSE(view->isHidden());
    // At time zero the view shows at half scale and fully transparent.
    EXPECT_NEAR(view->layer()->presentationTransform().m11, 0.5, 1e-6);
    EXPECT_NEAR(view->layer()->presentationOpacity(), 0, 1e-6);
    advance(0.15);
    EXPECT_GT(view->layer()->presentationTransform().m11, 0.9);
    EXPECT_GT(view->layer()->presentationOpacity(), 0.3);
    advance(0.15);
    EXPECT_EQ(delegate->stops, 1);
    // After the full 0.3 s the delegate has seen one finished stop and the scale is back to
    // identity.
    EXPECT_EQ(view->layer()->presentationTransform(), CATransform3DIdentity);
    EXPECT_EQ(view->alpha(), 1);
}

TEST_F(ViewAnimationsTests, PopOutAndFadeOutHideTheViewAtTheEnd) {
    // Both take the same view, duration and delegate, so one loop checks them through function
    // pointers.
    for (auto animate : {&ViewAnimations::popOut, &ViewAnimations::fadeOut}) {
        auto view = UIView::create(CGRectMake(0, 0, 50, 50));
        animate(*view, 0.3, {});
        // At 0.29 of 0.3 s the view is still shown but nearly transparent; it is hidden only when
        // the animation ends.
        advance(0.29);
        EXPECT_FALSE(view->isHidden());
        EXPECT_LT(view->layer()->presentationOpacity(), 0.1);
        advance(0.01);
        EXPECT_TRUE(view->isHidden());
        EXPECT_EQ(view->alpha(), 1); // the model alpha is untouched
    }
}

TEST_F(ViewAnimationsTests, FadesRunBetweenZeroAndOneWhateverTheAlphaWas) {
    // A view left half faded by an earlier fade ends fully shown, or hidden at alpha 1.
    auto view = UIView::create(CGRectMake(0, 0, 50, 50));
    view->setAlpha(0.3);
    view->setHidden(true);
    ViewAnimations::fadeIn(*view, 0.2);
    EXPECT_FALSE(view->isHidden());
    // fadeIn sets the model alpha to 1 at once; only the presentation opacity starts from 0.
    EXPECT_EQ(view->alpha(), 1);
    advance(0.1);
    // Halfway through 0.2 s the opacity is 0.5, not midway between the earlier 0.3 and 1.
    EXPECT_NEAR(view->layer()->presentationOpacity(), 0.5, 1e-6);
    advance(0.1);
    EXPECT_NEAR(view->layer()->presentationOpacity(), 1, 1e-6);

    view->setAlpha(0.3);
    ViewAnimations::fadeOut(*view, 0.2);
    advance(0.1);
    // fadeOut likewise runs from 1, not from the 0.3 set above.
    EXPECT_NEAR(view->layer()->presentationOpacity(), 0.5, 1e-6);
    advance(0.1);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->alpha(), 1);
}
