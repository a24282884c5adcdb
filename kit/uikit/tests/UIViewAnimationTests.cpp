/*
 * Tests block-based view animation and the layer animation classes by moving time forward with the
 * fixture's advance and idle and sampling the layer's presentation values. The block call sets the
 * model value at once while the presentation moves toward it over the duration. Completion blocks
 * and CAAnimationDelegate callbacks report whether a run finished or was cut off by a newer
 * animation or by removal. The later tests drive keyframe, timing-function and group animations
 * directly.
 */
#include "KitTestSupport.h"

#include "kit/uikit/CAAnimation.h"

#include <cmath>

class UIViewAnimationTests : public KitTest { };

namespace {

// The view's alpha is read back as the layer's presentation opacity, the value these tests treat
// as what is on screen.
double presentedAlpha(const UIView& view) {
    return view.layer()->presentationOpacity();
}

// Records start and stop callbacks in order, marking whether a stop came from finishing or from
// interruption.
class RecordingAnimationDelegate : public CAAnimationDelegate {
public:
    void animationDidStart(CAAnimation*) override { events.push_back("start"); }
    void animationDidStop(CAAnimation*, bool finished) override {
        events.push_back(finished ? "stop finished" : "stop interrupted");
    }
    std::vector<std::string> events;
};

} // namespace

TEST_F(UIViewAnimationTests, BlockAnimationSetsTheModelAtOnceAndPresentsOverTime) {
    auto view = UIView::create(CGRectMake(0, 0, 100, 100));
    std::vector<bool> completions;
    UIView::animateWithDuration(
        1.0, 0, UIViewAnimationOptionCurveLinear, [&] { view->setAlpha(0); },
        [&](bool finished) { completions.push_back(finished); });
    // The model alpha is already 0 right after the call; only the presentation lags behind.
    EXPECT_EQ(view->alpha(), 0);
    const struct {
        double at;
        double alpha;
    } samples[] = {{0, 1}, {0.25, 0.75}, {0.25, 0.5}, {0.25, 0.25}};
    // The advances add up, so samples are taken at 0, 0.25, 0.5 and 0.75 seconds, where a linear
    // fade from 1 to 0 reads 1 − t.
    for (const auto& sample : samples) {
        advance(sample.at);
        EXPECT_NEAR(presentedAlpha(*view), sample.alpha, 1e-6);
    }
    // At 0.75 seconds no completion has run; it fires with finished true only once the full second
    // has passed, and the finished animation leaves no key on the layer.
    EXPECT_TRUE(completions.empty());
    advance(0.25);
    EXPECT_EQ(completions, (std::vector<bool> {true}));
    EXPECT_NEAR(presentedAlpha(*view), 0, 1e-9);
    EXPECT_TRUE(view->layer()->animationKeys().empty());
}

TEST_F(UIViewAnimationTests, DelayHoldsTheStartValueAndCurvesPace) {
    auto view = UIView::create(CGRectMake(0, 0, 100, 100));
    UIView::animateWithDuration(
        1.0, 0.5, UIViewAnimationOptionCurveEaseIn, [&] { view->setCenter(CGPointMake(150, 50)); });
    // The half-second delay keeps the presentation at the start x of 50, the center of a 100-wide
    // frame, through 0.4 seconds; the movement runs from 0.5 to 1.5 seconds.
    advance(0.4);
    EXPECT_NEAR(view->layer()->presentationPosition().x, 50, 1e-9);
    advance(0.6); // half way through the movement: ease-in is still behind
    const double x = view->layer()->presentationPosition().x;
    EXPECT_GT(x, 50);
    EXPECT_LT(x, 100);
    // At 1.5 seconds the delay plus the duration is spent and x rests on 150.
    advance(0.5);
    EXPECT_NEAR(view->layer()->presentationPosition().x, 150, 1e-9);
}

TEST_F(UIViewAnimationTests, ANewAnimationOfTheSamePropertyInterruptsTheOld) {
    auto view = UIView::create(CGRectMake(0, 0, 100, 100));
    std::vector<std::string> log;
    UIView::animateWithDuration(
        1.0, 0, UIViewAnimationOptionCurveLinear, [&] { view->setAlpha(0); },
        [&](bool finished) { log.push_back(finished ? "first finished" : "first interrupted"); });
    advance(0.5);
    // Started at 0.5 seconds, when the fade shows 0.5; begin-from-current-state makes the new run
    // go from 0.5 to 1 over one second, so half a second later it reads 0.75.
    UIView::animateWithDuration(
        1.0, 0, UIViewAnimationOptionCurveLinear | UIViewAnimationOptionBeginFromCurrentState,
        [&] { view->setAlpha(1); },
        [&](bool finished) { log.push_back(finished ? "second finished" : "x"); });
    idle();
    // By the next idle the first completion has run with finished false; the second runs with true
    // at the one-second mark.
    EXPECT_EQ(log, (std::vector<std::string> {"first interrupted"}));
    // From the shown 0.5, not from the model's 0.
    EXPECT_NEAR(presentedAlpha(*view), 0.5, 1e-6);
    advance(0.5);
    EXPECT_NEAR(presentedAlpha(*view), 0.75, 1e-6);
    advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string> {"first interrupted", "second finished"}));
}

TEST_F(UIViewAnimationTests, RepeatingAutoreversingAnimationRunsUntilRemoved) {
    auto view = UIView::create(CGRectMake(0, 0, 10, 10));
    // The model alpha starts at 0, so the run goes from 0 to 1.
    view->setAlpha(0);
    std::vector<bool> completions;
    UIView::animateWithDuration(
        0.6, 0.3,
        UIViewAnimationOptionCurveLinear | UIViewAnimationOptionRepeat | UIViewAnimationOptionAutoreverse,
        [&] { view->setAlpha(1); }, [&](bool finished) { completions.push_back(finished); });
    const struct {
        double at;
        double alpha;
    } samples[] = {{0.3, 0}, {0.3, 0.5}, {0.3, 1}, {0.3, 0.5}, {0.3, 0}, {0.15, 0.25}};
    // Cumulative times are 0.3, 0.6, 0.9, 1.2, 1.5 and 1.65: the delay ends at 0.3, the forward
    // leg reaches 1 at 0.9, autoreverse brings it back to 0 at 1.5, and the repeat starts forward
    // again, giving 0.25 at 1.65.
    for (const auto& sample : samples) {
        advance(sample.at);
        EXPECT_NEAR(presentedAlpha(*view), sample.alpha, 1e-6);
    }
    // A hundred more seconds pass with no completion, since a repeating run does not end by
    // itself; removal runs the completion with false and the presentation falls back to the
    // model's 1.
    advance(100);
    EXPECT_TRUE(completions.empty());
    view->layer()->removeAllAnimations();
    idle();
    EXPECT_EQ(completions, (std::vector<bool> {false}));
    EXPECT_EQ(presentedAlpha(*view), 1);
}

TEST_F(UIViewAnimationTests, NothingToAnimateStillCompletesAfterTheCall) {
    auto view = UIView::create();
    int completed = 0;
    UIView::animateWithDuration(
        0.3, [] {}, [&](bool finished) { completed += finished; });
    EXPECT_EQ(completed, 0);
    idle();
    EXPECT_EQ(completed, 1);
}

TEST_F(UIViewAnimationTests, AnimatingViewsTakeNoTouchesUnlessAllowed) {
    auto root = UIView::create(CGRectMake(0, 0, 100, 100));
    auto child = UIView::create(CGRectMake(0, 0, 50, 50));
    root->addSubview(child);
    // While child's alpha animates, hit testing skips it and the point goes to root; once the
    // animation ends child takes it again, and the allow-user-interaction option keeps it hittable
    // mid-animation.
    UIView::animateWithDuration(1, [&] { child->setAlpha(0.5); });
    EXPECT_EQ(root->hitTest(CGPointMake(10, 10), nullptr), root);
    advance(1);
    EXPECT_EQ(root->hitTest(CGPointMake(10, 10), nullptr), child);
    UIView::animateWithDuration(1, 0, UIViewAnimationOptionAllowUserInteraction, [&] { child->setAlpha(1); });
    EXPECT_EQ(root->hitTest(CGPointMake(10, 10), nullptr), child);
}

TEST_F(UIViewAnimationTests, KeyframeAnimationFollowsKeyTimesAndTellsItsDelegate) {
    auto view = UIView::create(CGRectMake(0, 0, 100, 100));
    auto delegate = std::make_shared<RecordingAnimationDelegate>();
    auto pop = CAKeyframeAnimation::animationWithKeyPath("transform");
    pop->setDuration(0.4);
    pop->setValues({CATransform3DMakeScale(0.01, 0.01, 1), CATransform3DMakeScale(1.1, 1.1, 1),
        CATransform3DMakeScale(0.9, 0.9, 1), CATransform3DIdentity});
    // Key times 0, 0.5, 0.75 and 1 of a 0.4-second run place the four scales at 0, 0.2, 0.3 and
    // 0.4 seconds.
    pop->setKeyTimes({0, 0.5, 0.75, 1});
    pop->setDelegate(delegate);
    view->layer()->addAnimation(pop, "pop");
    pop->setDuration(10); // the layer runs its own copy
    idle();
    // The start callback has arrived by the next idle.
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"start"}));

    const struct {
        double at;
        double scale;
    } samples[] = {{0, 0.01}, {0.1, 0.555}, {0.1, 1.1}, {0.1, 0.9}, {0.05, 0.95}};
    // Cumulative times are 0, 0.1, 0.2, 0.3 and 0.35: at 0.1 the scale is halfway from 0.01 to
    // 1.1, which is 0.555, and at 0.35 it is halfway from 0.9 to 1, which is 0.95. At 0.4 the run
    // ends on the identity with stop finished.
    for (const auto& sample : samples) {
        advance(sample.at);
        EXPECT_NEAR(view->layer()->presentationTransform().m11, sample.scale, 1e-6);
        EXPECT_NEAR(view->layer()->presentationTransform().m22, sample.scale, 1e-6);
    }
    advance(0.05);
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"start", "stop finished"}));
    EXPECT_EQ(view->layer()->presentationTransform(), CATransform3DIdentity);
}

TEST_F(UIViewAnimationTests, KeyframeSegmentsUseTheirOwnTimingFunctions) {
    CAKeyframeAnimation animation("opacity");
    animation.setValues({0.0, 1.0, 0.0});
    animation.setTimingFunctions({CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn),
        CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear)});
    // Three values give two equal segments, each with its own timing function. Fraction 0.25 is
    // the middle of the ease-in segment and reads below the linear 0.5; fraction 0.75 is the
    // middle of the linear segment, halfway from 1 down to 0.
    const double easedIn = std::get<double>(animation.valueAtFraction(0.25));
    EXPECT_LT(easedIn, 0.5);
    EXPECT_NEAR(std::get<double>(animation.valueAtFraction(0.75)), 0.5, 1e-9);
}

TEST_F(UIViewAnimationTests, GroupsRunTheirAnimationsOnOneTimeLine) {
    auto view = UIView::create(CGRectMake(0, 0, 100, 100));
    auto fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(0.0);
    fade->setToValue(1.0);
    fade->setDuration(1);
    auto grow = CABasicAnimation::animationWithKeyPath("transform.scale");
    grow->setFromValue(1.0);
    grow->setToValue(3.0);
    grow->setDuration(1);
    auto group = CAAnimationGroup::animation();
    group->setAnimations({fade, grow});
    group->setDuration(0.5); // cuts both off half way
    auto delegate = std::make_shared<RecordingAnimationDelegate>();
    group->setDelegate(delegate);
    view->layer()->addAnimation(group, "");
    advance(0.25);
    // At 0.25 seconds the fade reads 0.25 and the scale reads 1 + 2 × 0.25 = 1.5. At 0.5 the group
    // stops as finished and the opacity returns to the model value of 1.
    EXPECT_NEAR(view->layer()->presentationOpacity(), 0.25, 1e-6);
    EXPECT_NEAR(view->layer()->presentationTransform().m11, 1.5, 1e-6);
    advance(0.25);
    EXPECT_EQ(delegate->events, (std::vector<std::string> {"start", "stop finished"}));
    EXPECT_EQ(view->layer()->presentationOpacity(), 1);

    // The same group is added again and removed before any time passes, so by the next idle its
    // delegate has a stop with finished false.
    view->layer()->addAnimation(group, "again");
    view->layer()->removeAnimationForKey("again");
    idle();
    EXPECT_EQ(delegate->events.back(), "stop interrupted");
}
