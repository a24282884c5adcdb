/*
 * Checks how the shared application orders, keys and releases windows, how a tap is routed through
 * stacked windows, and how URLs are matched to registered scheme handlers. Each test drives
 * UIApplication directly and reads its window list, key window or handler results. The window list
 * runs back to front: level first, then the order in which windows were shown.
 */
#include "KitTestSupport.h"

class UIWindowTests : public KitTest { };

TEST_F(UIWindowTests, WindowsStackByLevelThenByShowingOrder) {
    auto& application = UIApplication::sharedApplication();
    auto normal = UIWindow::create(UIScreen::mainScreen().bounds());
    auto alert1 = UIWindow::create(UIScreen::mainScreen().bounds());
    auto alert2 = UIWindow::create(UIScreen::mainScreen().bounds());
    alert1->setWindowLevel(UIWindowLevelAlert);
    alert2->setWindowLevel(UIWindowLevelAlert);
    alert2->makeKeyAndVisible();
    alert1->makeKeyAndVisible();
    normal->makeKeyAndVisible();
    // alert1 was shown after alert2, so it sits in front of it, and both sit above the
    // normal-level window. The key window is the one made key last, even though it is the
    // backmost.
    EXPECT_EQ(application.windows(), (std::vector<UIWindowPtr> {normal, alert2, alert1}));
    EXPECT_TRUE(normal->isKeyWindow());
    EXPECT_FALSE(alert1->isKeyWindow());
    EXPECT_EQ(application.keyWindow(), normal);

    alert2->setHidden(true);
    alert2->setHidden(false); // comes forward again
    // Hiding alert2 and showing it again moves it in front of alert1 within the alert level.
    EXPECT_EQ(application.windows(), (std::vector<UIWindowPtr> {normal, alert1, alert2}));
    EXPECT_EQ(application.visibleWindows().size(), 3u);

    // Releasing the test's last reference removes the window from the application's list.
    alert1.reset();
    EXPECT_EQ(application.windows(), (std::vector<UIWindowPtr> {normal, alert2}));
    normal.reset();
    // When the key window is released, no other window becomes key in its place.
    EXPECT_EQ(application.keyWindow(), nullptr);
}

TEST_F(UIWindowTests, TouchesGoToTheFrontWindowThatTakesThem) {
    auto back = makeKeyWindow();
    auto backButton = UIView::create(CGRectMake(0, 0, 100, 100));
    back->addSubview(backButton);

    struct Tracker : UIView {
        using UIView::UIView;
        void touchesBegan(const UITouchSet& touches, UIEvent*) override {
            began.push_back(touches.front()->locationInView(this));
        }
        void touchesEnded(const UITouchSet&, UIEvent*) override { ++ended; }
        std::vector<CGPoint> began;
        int ended {0};
    };
    // Tracker's frame starts at the window origin, so the point it records in its own space equals
    // the tapped window point. It is added after backButton, so it is the topmost view at that
    // point.
    auto target = std::make_shared<Tracker>(CGRectMake(0, 0, 100, 100));
    back->addSubview(target);

    // A front window whose views take no touches lets them through.
    auto front = UIWindow::create(UIScreen::mainScreen().bounds());
    front->setWindowLevel(UIWindowLevelAlert);
    // The front window covers the whole screen at a higher level but takes no touches, so the hit
    // test moves on to the back window.
    front->setUserInteractionEnabled(false);
    front->makeKeyAndVisible();
    UIApplication::sharedApplication().tap(CGPointMake(30, 40));
    ASSERT_EQ(target->began.size(), 1u);
    EXPECT_EQ(target->began[0], CGPointMake(30, 40));
    EXPECT_EQ(target->ended, 1);

    front->setUserInteractionEnabled(true);
    UIApplication::sharedApplication().tap(CGPointMake(30, 40));
    // Once the front window takes touches it stops the tap, and target's count stays at one.
    EXPECT_EQ(target->began.size(), 1u);
}

TEST_F(UIWindowTests, OpensURLsThroughRegisteredHandlers) {
    auto& application = UIApplication::sharedApplication();
    std::vector<std::string> opened;
    application.registerURLHandler("weixin", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Scheme matching ignores case here, and a string with no scheme matches no handler.
    EXPECT_TRUE(application.canOpenURL("WeiXin://app/123"));
    EXPECT_FALSE(application.canOpenURL("kano://"));
    EXPECT_FALSE(application.canOpenURL("no scheme"));
    EXPECT_TRUE(application.openURL("weixin://app/123"));
    EXPECT_FALSE(application.openURL("kano://"));
    EXPECT_EQ(opened, (std::vector<std::string> {"weixin://app/123"}));
}

TEST_F(UIWindowTests, WindowShownAgainAfterAResetIsListedOnce) {
    auto window = makeKeyWindow();
    // The reset leaves the window alive but off the application's list. Hiding and showing it
    // again, then making it key, must add it back only once.
    UIApplication::sharedApplication().resetForTesting();
    window->setHidden(true);
    window->setHidden(false);
    window->makeKeyAndVisible();
    EXPECT_EQ(UIApplication::sharedApplication().windows(), (std::vector<UIWindowPtr> {window}));
}
