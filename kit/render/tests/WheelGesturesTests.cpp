#include "kit/render/WheelGestures.h"

#include "kit/dispatch/Clock.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIPinchGestureRecognizer.h"
#include "kit/uikit/UIRotationGestureRecognizer.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

// Takes pinch and rotation together, as a picture editor does, and keeps their last values.
struct BothAtOnce : UIGestureRecognizerDelegate {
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
    double scale = 1, turned = 0;
    auto pinch = std::make_shared<UIPinchGestureRecognizer>(
        [&](UIGestureRecognizer& r) { scale = static_cast<UIPinchGestureRecognizer&>(r).scale(); });
    auto rotation = std::make_shared<UIRotationGestureRecognizer>(
        [&](UIGestureRecognizer& r) { turned = static_cast<UIRotationGestureRecognizer&>(r).rotation(); });
    pinch->setDelegate(delegate);
    rotation->setDelegate(delegate);
    view->addGestureRecognizer(pinch);
    view->addGestureRecognizer(rotation);

    WheelGestures::pinch(window, CGPoint {160, 200}, 1.1);
    EXPECT_NEAR(scale, 1.1, 1e-9);
    EXPECT_NEAR(turned, 0, 1e-9);
    WheelGestures::pinch(window, CGPoint {160, 200}, 1 / 1.1);
    EXPECT_NEAR(scale, 1 / 1.1, 1e-9);
    WheelGestures::turn(window, CGPoint {160, 200}, -10);
    EXPECT_NEAR(turned, -10 * std::numbers::pi / 180, 1e-9);
    WheelGestures::pinch(window, CGPoint {160, 200}, 0); // nothing to play
    WheelGestures::pinch(nullptr, CGPoint {160, 200}, 1.1);
    UIApplication::sharedApplication().resetForTesting();
}
