/*
 * Tests view-controller appearance callbacks as they come from window roots, navigation pushes and
 * pops, and modal presentation. Screens hands out RecordingController instances that share one
 * log, so a single vector holds, in "Name.event" form, the order in which each controller was
 * loaded, shown, hidden or unloaded. Most tests clear that log after setup and then compare it
 * with the expected order for both immediate and animated transitions, with advance covering the
 * transition durations.
 */
#include "KitTestSupport.h"

#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UINib.h"

using Log = std::vector<std::string>;

namespace {

struct Screens {
    // Controllers made by one Screens write into the same sequence; a new Screens starts a fresh
    // one.
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<RecordingController> make(const std::string& name) {
        return std::make_shared<RecordingController>(name, log);
    }
};

} // namespace

class UIViewControllerTests : public KitTest { };

TEST_F(UIViewControllerTests, WindowRootAppearsWhenWindowShows) {
    Screens screens;
    auto root = screens.make("A");
    auto window = UIWindow::create(UIScreen::mainScreen().bounds());
    // Setting the root loads its view at once, but appearance waits until the window is made key
    // and visible; the root view is then sized to the window's bounds and placed directly in the
    // window.
    window->setRootViewController(root);
    EXPECT_EQ(*screens.log, (Log {"A.load"}));
    window->makeKeyAndVisible();
    EXPECT_EQ(*screens.log, (Log {"A.load", "A.willAppear", "A.didAppear"}));
    EXPECT_EQ(root->view()->frame(), window->bounds());
    EXPECT_EQ(root->view()->superview().get(), window.get());
}

TEST_F(UIViewControllerTests, PushAndPopFollowThePlatformOrder) {
    struct Case {
        bool animated;
    };
    // Each pass builds its own Screens, navigation stack and window, so the immediate and animated
    // runs share no state; SCOPED_TRACE names the failing pass.
    for (Case c : {Case {false}, Case {true}}) {
        SCOPED_TRACE(c.animated ? "animated" : "immediate");
        Screens screens;
        auto a = screens.make("A");
        auto navigation = UINavigationController::create(a);
        auto window = makeKeyWindow();
        window->setRootViewController(navigation);
        // Clearing here drops A's load and appearance from showing the stack, so only the push's
        // events are compared.
        screens.log->clear();

        auto b = screens.make("B");
        navigation->pushViewController(b, c.animated);
        EXPECT_EQ(navigation->topViewController(), b);
        EXPECT_EQ(b->navigationController(), navigation);
        // An animated push sends the two will- callbacks at once and holds the did- callbacks
        // until the transition duration has passed; an immediate push sends all five before it
        // returns.
        if (c.animated) {
            EXPECT_EQ(*screens.log, (Log {"B.load", "A.willDisappear", "B.willAppear"}));
            advance(UINavigationController::kTransitionDuration);
        }
        EXPECT_EQ(*screens.log,
            (Log {"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
        // Once the push completes, A's view is out of the hierarchy and B's view is in the window.
        EXPECT_EQ(a->view()->superview(), nullptr);
        EXPECT_EQ(b->view()->window(), window.get());

        screens.log->clear();
        // Pop returns the removed controller and changes the top at once, even when animated;
        // after the transition B has lost both its parent and its view's place.
        auto popped = navigation->popViewControllerAnimated(c.animated);
        EXPECT_EQ(popped, b);
        EXPECT_EQ(navigation->topViewController(), a);
        if (c.animated) advance(UINavigationController::kTransitionDuration);
        EXPECT_EQ(*screens.log, (Log {"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
        EXPECT_EQ(b->parentViewController(), nullptr);
        EXPECT_EQ(b->view()->superview(), nullptr);
        EXPECT_EQ(a->view()->window(), window.get());
    }
}

TEST_F(UIViewControllerTests, PopToRootAndToControllerTellOnlyTheEnds) {
    Screens screens;
    auto a = screens.make("A"), b = screens.make("B"), c = screens.make("C"), d = screens.make("D");
    auto navigation = UINavigationController::create(a);
    auto window = makeKeyWindow();
    window->setRootViewController(navigation);
    navigation->pushViewController(b, false);
    navigation->pushViewController(c, false);
    navigation->pushViewController(d, false);
    screens.log->clear();

    // Popping from D to B hands back C and D bottom to top, but only the leaving top D and the
    // arriving B hear appearance callbacks; C, never on screen, hears nothing.
    auto popped = navigation->popToViewController(b.get(), false);
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<UIViewController>> {c, d}));
    EXPECT_EQ(*screens.log, (Log {"D.willDisappear", "B.willAppear", "D.didDisappear", "B.didAppear"}));

    screens.log->clear();
    popped = navigation->popToRootViewControllerAnimated(false);
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<UIViewController>> {b}));
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<UIViewController>> {a}));
    // With only the root left, a pop returns nullptr, and popping to a controller no longer in the
    // stack returns an empty list.
    EXPECT_EQ(navigation->popViewControllerAnimated(false), nullptr);
    EXPECT_TRUE(navigation->popToViewController(d.get(), false).empty());
}

TEST_F(UIViewControllerTests, PushDuringATransitionFinishesTheRunningOneFirst) {
    Screens screens;
    auto a = screens.make("A"), b = screens.make("B"), c = screens.make("C");
    auto navigation = UINavigationController::create(a);
    auto window = makeKeyWindow();
    window->setRootViewController(navigation);
    screens.log->clear();
    navigation->pushViewController(b, true);
    // C is pushed while B's animated push is still running; the log shows B's push complete before
    // C even loads, and after one second both transitions are done.
    navigation->pushViewController(c, true);
    advance(1);
    EXPECT_EQ(*screens.log,
        (Log {"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear", "C.load",
            "B.willDisappear", "C.willAppear", "B.didDisappear", "C.didAppear"}));
    EXPECT_EQ(navigation->viewControllers().size(), 3u);
    EXPECT_EQ(navigation->view()->subviews().size(), 2u); // C's view and the bar
}

TEST_F(UIViewControllerTests, PresentAndDismissFollowThePlatformOrder) {
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "immediate");
        Screens screens;
        auto a = screens.make("A");
        auto window = makeKeyWindow();
        window->setRootViewController(a);
        screens.log->clear();

        auto b = screens.make("B");
        int presented = 0;
        // The completion runs once the presentation ends: at once when immediate, after
        // kPresentationDuration when animated. The presenter and presented links are set before
        // that.
        a->presentViewController(b, animated, [&] { ++presented; });
        EXPECT_EQ(a->presentedViewController(), b);
        EXPECT_EQ(b->presentingViewController(), a);
        if (animated) {
            EXPECT_EQ(presented, 0);
            advance(UIViewController::kPresentationDuration);
        }
        EXPECT_EQ(presented, 1);
        EXPECT_EQ(*screens.log,
            (Log {"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
        EXPECT_EQ(b->view()->window(), window.get());
        // While B is presented, its view is in the window and A's view has left it.
        EXPECT_EQ(a->view()->window(), nullptr);

        screens.log->clear();
        int dismissed = 0;
        // During an animated dismiss, A keeps its link to B until the animation ends, and the
        // completion waits with it.
        b->dismissViewControllerAnimated(animated, [&] { ++dismissed; });
        if (animated) {
            EXPECT_EQ(dismissed, 0);
            EXPECT_EQ(a->presentedViewController(), b);
            advance(UIViewController::kPresentationDuration);
        }
        EXPECT_EQ(dismissed, 1);
        EXPECT_EQ(*screens.log, (Log {"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
        EXPECT_EQ(a->presentedViewController(), nullptr);
        EXPECT_EQ(b->view()->superview(), nullptr);
        EXPECT_EQ(a->view()->window(), window.get());
    }
}

TEST_F(UIViewControllerTests, PresentFromAPushedScreenCoversTheWholeWindow) {
    Screens screens;
    auto a = screens.make("A"), b = screens.make("B"), modal = screens.make("M");
    auto navigation = UINavigationController::create(a);
    navigation->setNavigationBarHidden(true);
    auto window = makeKeyWindow();
    window->setRootViewController(navigation);
    navigation->pushViewController(b, false);
    // B sits inside a navigation controller, so the presentation is recorded on the navigation
    // controller, which is also the presenting controller and reports the modal as visible; B
    // counts as not appeared while covered.
    b->presentViewController(modal, false);
    EXPECT_EQ(navigation->presentedViewController(), modal);
    EXPECT_EQ(navigation->visibleViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), navigation);
    EXPECT_TRUE(b->isAppeared() == false);

    // A second presentation while one is shown is refused.
    auto other = screens.make("O");
    b->presentViewController(other, false);
    EXPECT_EQ(other->presentingViewController(), nullptr);

    // Dismissing brings B back to appeared and clears the navigation controller's presented
    // controller.
    modal->dismissViewControllerAnimated(false);
    EXPECT_TRUE(b->isAppeared());
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
}

TEST_F(UIViewControllerTests, DismissTwiceRunsOnlyOneClose) {
    Screens screens;
    auto a = screens.make("A"), b = screens.make("B");
    auto window = makeKeyWindow();
    window->setRootViewController(a);
    a->presentViewController(b, false);
    int completions = 0;
    // The presenter asks for two animated dismissals in a row; only one completion runs within the
    // second that follows.
    a->dismissViewControllerAnimated(true, [&] { ++completions; });
    a->dismissViewControllerAnimated(true, [&] { ++completions; });
    advance(1);
    EXPECT_EQ(completions, 1);
}

TEST_F(UIViewControllerTests, DismissWhileSlidingInLeavesThePresenterOnScreen) {
    Screens screens;
    auto a = screens.make("A"), b = screens.make("B");
    auto window = makeKeyWindow();
    window->setRootViewController(a);
    a->presentViewController(b, true);
    // Dismissal starts halfway through the slide-in; a second later A is back in the window and
    // appeared, and B's view is out of it.
    advance(UIViewController::kPresentationDuration / 2);
    b->dismissViewControllerAnimated(true);
    advance(1);
    EXPECT_EQ(a->view()->window(), window.get());
    EXPECT_FALSE(b->view()->window());
    EXPECT_TRUE(a->isAppeared());
}

TEST_F(UIViewControllerTests, MemoryWarningUnloadsOnlyViewsOffScreen) {
    Screens screens;
    auto a = screens.make("A"), b = screens.make("B");
    auto navigation = UINavigationController::create(a);
    auto window = makeKeyWindow();
    window->setRootViewController(navigation);
    navigation->pushViewController(b, false);
    screens.log->clear();

    // A's view is loaded but off screen under B, so it alone is unloaded; B's visible view stays.
    UIApplication::sharedApplication().receiveMemoryWarning();
    EXPECT_EQ(*screens.log, (Log {"A.unload"}));
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_TRUE(b->isViewLoaded());

    screens.log->clear();
    // Popping back to A reloads its view first, so A.load comes before every appearance callback.
    navigation->popViewControllerAnimated(false);
    EXPECT_EQ(
        *screens.log, (Log {"A.load", "B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
}

TEST_F(UIViewControllerTests, NibLayoutBuildsTheViewAndPrefersTheTallVariant) {
    // Layouts are registered by name, and the -568h name is the tall variant. The first controller
    // gets it with the screen height the fixture leaves in place; after the height is set to 480
    // the plain layout is used, and a name with no layout still gives a 320 x 480 view here.
    UINib::registerLayout("TestScreen", [](UIViewController&) {
        auto view = UIView::create(CGRectMake(0, 0, 320, 480));
        view->setTag(480);
        return view;
    });
    UINib::registerLayout("TestScreen-568h", [](UIViewController&) {
        auto view = UIView::create(CGRectMake(0, 0, 320, 568));
        view->setTag(568);
        return view;
    });
    EXPECT_EQ(std::make_shared<UIViewController>("TestScreen")->view()->tag(), 568);
    UIScreen::setMainScreenHeight(480);
    EXPECT_EQ(std::make_shared<UIViewController>("TestScreen")->view()->tag(), 480);
    EXPECT_EQ(std::make_shared<UIViewController>("Unknown")->view()->bounds().size, CGSizeMake(320, 480));
}

TEST_F(UIViewControllerTests, RootGivenToTheConstructorJoinsTheStackBeforeAPush) {
    Screens screens;
    auto a = screens.make("A"), b = screens.make("B");
    // Built with make_shared rather than create; A still joins the stack and gets its navigation
    // controller link before any push.
    auto navigation = std::make_shared<UINavigationController>(a);
    navigation->pushViewController(b, false);
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<UIViewController>> {a, b}));
    EXPECT_EQ(a->navigationController(), navigation);
    auto window = makeKeyWindow();
    window->setRootViewController(navigation);
    // Shown with B on top, only B loads and appears, and A has not loaded; a later pop makes A
    // appear.
    EXPECT_EQ(*screens.log, (Log {"B.load", "B.willAppear", "B.didAppear"}));
    EXPECT_EQ(navigation->popViewControllerAnimated(false), b);
    EXPECT_TRUE(a->isAppeared());
}
