/*
 * Tests PXPopupView, the shared presenter that shows one content view centred over a mask, by
 * showing content through the caller's two steps and stepping time in kFadeDuration units. The
 * fixture records the two notifications the presenter posts: one when it disappears and one for a
 * touch on the mask. Each test ends by dismissing, waiting out the fade and detaching the shared
 * view, so the next test starts without it.
 */
#include "UiTestSupport.h"

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/helpers/ViewAnimations.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIControl.h"
#include "kit/uikit/UINavigationController.h"
#include "ui/PXPopupView.h"

namespace {

// Opaque white content of the given size, so renders show where it covers the mask.
std::shared_ptr<UIView> content(double width = 200, double height = 120) {
    auto view = UIView::create(CGRectMake(0, 0, width, height));
    view->setBackgroundColor(UIColor::whiteColor());
    return view;
}

} // namespace

class PXPopupViewTests : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        auto& center = NSNotificationCenter::defaultCenter();
        // Both notification names are recorded into one list, so tests can check which was posted
        // and in what order.
        for (const char* name :
            {PXPopupViewDidDisappearNotification, PXPopupViewDidReceiveTouchEventNotification})
            center.addObserver(
                this, name, nullptr, [this](const NSNotification& n) { m_posted.push_back(n.name); });
        // A plain root view controller gives show() a screen view to attach the presenter to.
        m_screen = std::make_shared<UIViewController>();
        m_window->setRootViewController(m_screen);
    }
    void TearDown() override {
        // The observer is removed before the final dismiss, so that dismissal's notification does
        // not reach a fixture that is being torn down.
        NSNotificationCenter::defaultCenter().removeObserver(this);
        PXPopupView::dismiss();
        advance(1);
        // The presenter is shared across tests. Dismissing it, waiting and detaching it keeps one
        // test's content and superview from leaking into the next.
        PXPopupView::sharedView()->removeFromSuperview();
        UiTest::TearDown();
    }
    // The caller contract: show, then add the presenter to the screen's own view.
    void show(const std::shared_ptr<UIView>& view, unsigned maskType = 3) {
        PXPopupView::showPopupView(view, maskType);
        m_screen->view()->addSubview(PXPopupView::sharedView());
    }

    std::shared_ptr<UIViewController> m_screen;
    std::vector<std::string> m_posted;
};

// The content is centred at (160, 284), the middle of a 320 by 568 screen, and gets the pop-in
// animation. The presenter starts fully transparent and reaches opacity 1 after one fade duration.
TEST_F(PXPopupViewTests, ShowCentresTheContentOverTheMaskAndFadesIn) {
    auto popup = PXPopupView::sharedView();
    auto a = content();
    show(a);
    EXPECT_EQ(popup->superview(), m_screen->view());
    EXPECT_EQ(a->superview(), popup->overlayView());
    EXPECT_EQ(a->center(), CGPointMake(160, 284));
    EXPECT_EQ(a->autoresizingMask(), 45u);
    EXPECT_EQ(popup->autoresizingMask(), 18u);
    EXPECT_FALSE(a->layer()->animationForKey(ViewAnimations::kPopInKey) == nullptr);
    EXPECT_NEAR(popup->layer()->presentationOpacity(), 0, 1e-9);
    advance(PXPopupView::kFadeDuration);
    EXPECT_EQ(popup->layer()->presentationOpacity(), 1);
}

// A second show while one is up replaces the content at once, without pop-in, and removes the old
// content from the presenter.
TEST_F(PXPopupViewTests, ShowOverAShownPopupSwapsTheContentAtOnce) {
    auto a = content(), b = content(100, 50);
    show(a);
    advance(1);
    show(b);
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(b->center(), CGPointMake(160, 284));
    EXPECT_EQ(b->layer()->animationForKey(ViewAnimations::kPopInKey), nullptr); // no pop-in
    EXPECT_EQ(PXPopupView::sharedView()->contentView(), b);
}

// dismiss scales the content to 0.8 at once and fades out. The disappear notification comes only
// after the full fade, leaving the presenter attached but empty and at alpha 0.
TEST_F(PXPopupViewTests, DismissShrinksFadesAndEmptiesThePresenter) {
    auto popup = PXPopupView::sharedView();
    auto a = content();
    show(a);
    advance(1);
    PXPopupView::dismiss();
    EXPECT_EQ(a->transform(), CGAffineTransformMakeScale(0.8, 0.8));
    advance(PXPopupView::kFadeDuration - 0.01);
    EXPECT_TRUE(m_posted.empty());
    advance(0.01);
    EXPECT_EQ(m_posted, (std::vector<std::string> {PXPopupViewDidDisappearNotification}));
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(popup->contentView(), nullptr);
    EXPECT_FALSE(popup->hasOverlayView());
    EXPECT_EQ(popup->superview(), m_screen->view()); // stays, empty, at alpha 0
    EXPECT_EQ(popup->alpha(), 0);

    // Shown again, the content comes back upright, not at the dismissal's 0.8.
    show(a);
    EXPECT_EQ(a->transform(), CGAffineTransformIdentity);
}

// A show during the dismissal's fade cancels it: no disappear notification is posted, the new
// content pops in and stays, and the presenter is opaque again.
TEST_F(PXPopupViewTests, ShowDuringADismissalKeepsTheNewContent) {
    auto a = content(), b = content();
    show(a);
    advance(1);
    PXPopupView::dismiss();
    advance(0.05);
    show(b);
    EXPECT_FALSE(b->layer()->animationForKey(ViewAnimations::kPopInKey) == nullptr); // pops in
    advance(1);
    EXPECT_TRUE(m_posted.empty());
    EXPECT_EQ(PXPopupView::sharedView()->contentView(), b);
    EXPECT_EQ(b->superview(), PXPopupView::sharedView()->overlayView());
    EXPECT_EQ(PXPopupView::sharedView()->alpha(), 1);
}

// The disappear notification is posted even when nothing was shown.
TEST_F(PXPopupViewTests, DismissWithNothingShownStillPosts) {
    PXPopupView::dismiss();
    advance(PXPopupView::kFadeDuration);
    EXPECT_EQ(m_posted, (std::vector<std::string> {PXPopupViewDidDisappearNotification}));
}

// A tap on the content posts nothing. A tap on the mask posts the touch notification and leaves
// the content in place.
TEST_F(PXPopupViewTests, TouchOnTheMaskPostsAndLeavesTheContent) {
    auto a = content();
    show(a);
    advance(1);
    auto& application = UIApplication::sharedApplication();
    application.tap(CGPointMake(160, 284)); // on the content
    EXPECT_TRUE(m_posted.empty());
    application.tap(CGPointMake(10, 10)); // on the mask
    EXPECT_EQ(m_posted, (std::vector<std::string> {PXPopupViewDidReceiveTouchEventNotification}));
    EXPECT_EQ(PXPopupView::sharedView()->contentView(), a);
}

// For each mask type, samples the red channel at the corner and at (160, 310), which is 26 below
// the centre and outside the 20 by 20 content. Types 3 and 4 darken the screen differently, while
// 0, 1 and 7 leave it white. With every type, a tap at (10, 10) never reaches the control beneath.
TEST_F(PXPopupViewTests, MaskTypesPaintButAllBlockTouches) {
    auto below = std::make_shared<UIControl>(m_screen->view()->bounds());
    m_screen->view()->addSubview(below);
    int reached = 0;
    below->addTarget(
        nullptr, [&](UIControl&, UIEvent*) { ++reached; }, UIControlEventTouchDown);
    struct Case {
        unsigned maskType;
        int cornerRed; // the screen is white there; the mask darkens it
        int centreRed; // 26 points under the centre
    };
    m_screen->view()->setBackgroundColor(UIColor::whiteColor());
    const Case cases[] = {{3, 128, 128}, {4, 64, 239}, {0, 255, 255}, {1, 255, 255}, {7, 255, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maskType);
        show(content(20, 20), c.maskType);
        advance(1);
        auto screen = ViewRenderer::renderScreen(1);
        EXPECT_NEAR(redOf(screen->cgImage()->pixelAt(0, 0)), c.cornerRed, 3);
        EXPECT_NEAR(redOf(screen->cgImage()->pixelAt(160, 310)), c.centreRed, 3);
        UIApplication::sharedApplication().tap(CGPointMake(10, 10));
        EXPECT_EQ(reached, 0);
        PXPopupView::dismiss();
        advance(1);
    }
}

// showPopupView moves the presenter into the view of whichever controller is on top: the pushed
// one after a push, the presented one after a modal present.
TEST_F(PXPopupViewTests, ShowAttachesToTheScreenOnTop) {
    auto first = std::make_shared<UIViewController>(), second = std::make_shared<UIViewController>();
    auto navigation = UINavigationController::create(first);
    m_window->setRootViewController(navigation);
    first->view()->addSubview(PXPopupView::sharedView()); // left there by an earlier popup
    navigation->pushViewController(second, false);
    // This caller forgets to move the presenter into its own view.
    PXPopupView::showPopupView(content(), 3);
    EXPECT_EQ(PXPopupView::sharedView()->superview(), second->view());

    auto modal = std::make_shared<UIViewController>();
    second->presentViewController(modal, false);
    PXPopupView::showPopupView(content(), 3);
    EXPECT_EQ(PXPopupView::sharedView()->superview(), modal->view());
}

// With the only window at alert level and no root controller, there is no screen to attach to, so
// the presenter stays unattached.
TEST_F(PXPopupViewTests, WithoutANormalWindowThePresenterStaysNowhere) {
    m_window->setRootViewController(nullptr);
    m_window->setWindowLevel(UIWindowLevelAlert);
    PXPopupView::sharedView()->removeFromSuperview();
    PXPopupView::showPopupView(content(), 3);
    EXPECT_EQ(PXPopupView::sharedView()->superview(), nullptr);
}

// popActivity brings the activity count to zero, which dismisses the popup with the usual
// disappear notification.
TEST_F(PXPopupViewTests, PopActivityDismissesAtZero) {
    show(content());
    advance(1);
    PXPopupView::popActivity();
    advance(PXPopupView::kFadeDuration);
    EXPECT_EQ(m_posted, (std::vector<std::string> {PXPopupViewDidDisappearNotification}));
    EXPECT_EQ(PXPopupView::sharedView()->activityCount(), 0u);
}
