/*
 * Checks the shared UIApplication's lifecycle and its hand-over to another app. One test shows
 * that each state change tells the delegate before the matching notification is posted. The others
 * show that while the app is in another app all touch, text and key-command input is dropped, and
 * that a press under way ends cancelled. They also show that a later hand-over restarts the time
 * away, and that a pressed control drops its highlight without firing. Time moves only through the
 * fixture's advance and idle, so each step happens at a known moment.
 */
#include "KitTestSupport.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIControl.h"
#include "kit/uikit/UITextField.h"

class UIApplicationTests : public KitTest { };

namespace {

// Writes into a log owned by the test, the same vector the notification observers append to.
// Delegate calls and notifications therefore land in one sequence. The vector is held by reference
// and must outlive any use of the delegate.
class RecordingDelegate : public UIApplicationDelegate {
public:
    explicit RecordingDelegate(std::vector<std::string>& log)
        : m_log(log) { }
    bool applicationDidFinishLaunchingWithOptions(UIApplication&, const Value&) override {
        m_log.push_back("launch");
        return true;
    }
    void applicationDidBecomeActive(UIApplication&) override { m_log.push_back("active"); }
    void applicationWillResignActive(UIApplication&) override { m_log.push_back("resign"); }
    void applicationDidEnterBackground(UIApplication&) override { m_log.push_back("background"); }
    void applicationWillEnterForeground(UIApplication&) override { m_log.push_back("foreground"); }

private:
    std::vector<std::string>& m_log;
};

} // namespace

TEST_F(UIApplicationTests, LifecycleTellsTheDelegateThenPostsNotifications) {
    std::vector<std::string> log;
    auto& center = NSNotificationCenter::defaultCenter();
    // Only its address matters: it is the observer key passed to addObserver for each name and
    // later to removeObserver.
    int token = 0;
    for (const char* name :
        {UIApplicationDidBecomeActiveNotification, UIApplicationWillResignActiveNotification,
            UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification})
        center.addObserver(&token, name, nullptr, [&log](const NSNotification& n) { log.push_back(n.name); });

    auto& application = UIApplication::sharedApplication();
    application.launch(std::make_shared<RecordingDelegate>(log));
    EXPECT_EQ(application.applicationState(), UIApplicationState::Active);
    application.enterBackground();
    EXPECT_EQ(application.applicationState(), UIApplicationState::Background);
    application.enterForeground();
    // Observers capture log by reference, so they are removed before log goes out of scope.
    center.removeObserver(&token);

    // enterBackground resigns active before backgrounding, and enterForeground comes back before
    // becoming active again. In each step the delegate entry precedes its notification.
    EXPECT_EQ(log,
        (std::vector<std::string> {"launch", "active", UIApplicationDidBecomeActiveNotification, "resign",
            UIApplicationWillResignActiveNotification, "background",
            UIApplicationDidEnterBackgroundNotification, "foreground",
            UIApplicationWillEnterForegroundNotification, "active",
            UIApplicationDidBecomeActiveNotification}));
}

TEST_F(UIApplicationTests, NoInputReachesTheScreensWhileAnotherAppIsInFront) {
    std::vector<std::string> log;
    auto& application = UIApplication::sharedApplication();
    application.launch(std::make_shared<RecordingDelegate>(log));
    auto window = makeKeyWindow();
    auto pad = std::make_shared<TouchLogView>(CGRectMake(0, 100, 320, 400));
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 320, 40));
    window->addSubview(pad);
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Drops the launch entries, so only calls caused by the hand-over are compared below.
    log.clear();

    // A press under way when the app hands itself over ends cancelled, wherever it lifts.
    application.touchDown({10, 200});
    application.handOverToAnotherApp(true);
    EXPECT_TRUE(application.isInAnotherApp());
    application.touchMove({20, 210});
    application.touchUp({20, 210});
    application.tap({10, 200});
    application.insertText("x");
    application.deleteBackward();
    application.performKeyCommand(UIKeyCommand::SelectAll);
    idle();
    // The move, the release and the later tap reach nothing, so the pad sees only its start and
    // the cancel.
    EXPECT_EQ(pad->log, (std::vector<std::string> {"began", "cancelled"}));
    EXPECT_EQ(field->text(), "");
    // The window stays in front: the app went to the background and came back.
    EXPECT_EQ(log, (std::vector<std::string> {"resign", "background", "foreground", "active"}));

    // Another hand-over meanwhile keeps the app away for the whole time from the later one.
    advance(UIApplication::kTimeInAnotherApp / 2);
    // With kTimeInAnotherApp written T, this second hand-over comes at T/2 after the first.
    application.handOverToAnotherApp(false);
    advance(UIApplication::kTimeInAnotherApp * 0.75);
    // Now 1.25T has passed since the first hand-over, but only 0.75T since the second, so this tap
    // is still dropped.
    application.tap({10, 200});
    EXPECT_TRUE(application.isInAnotherApp());
    advance(UIApplication::kTimeInAnotherApp / 2);
    // 1.25T after the second hand-over, input flows again.
    EXPECT_FALSE(application.isInAnotherApp());
    application.tap({10, 200});
    application.insertText("x");
    EXPECT_EQ(pad->log, (std::vector<std::string> {"began", "cancelled", "began", "ended"}));
    EXPECT_EQ(field->text(), "x");
}

TEST_F(UIApplicationTests, AControlPressedWhenTheAppHandsItselfOverShowsReleasedAtOnce) {
    auto& application = UIApplication::sharedApplication();
    auto window = makeKeyWindow();
    auto button = std::make_shared<UIControl>(CGRectMake(0, 100, 320, 100));
    window->addSubview(button);
    int actions = 0;
    button->addTarget(
        nullptr, [&](UIControl&, UIEvent*) { ++actions; }, UIControlEventTouchUpInside);
    // Both cases hand over while the button is held. They differ only in whether the hand-over
    // runs inside the touch-down delivery or in queued work after it.
    const struct {
        const char* name;
        bool duringThePress; // handed over by the press's own delivery, else by later work
    } cases[] = {{"later work", false}, {"the press itself", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Waits out any earlier hand-over so each case starts with input reaching the screen.
        advance(UIApplication::kTimeInAnotherApp);
        ASSERT_FALSE(application.isInAnotherApp());
        // The TouchDown target stays added after this case; this is the last case, so no later
        // press is affected.
        if (c.duringThePress)
            button->addTarget(
                nullptr, [&](UIControl&, UIEvent*) { application.handOverToAnotherApp(false); },
                UIControlEventTouchDown);
        application.touchDown({160, 150});
        if (!c.duringThePress) {
            ASSERT_TRUE(button->isHighlighted());
            // Queued on the main queue, the hand-over runs during idle, after the touch-down has
            // been fully delivered and the button drawn pressed.
            DispatchQueue::main()->async([&] { application.handOverToAnotherApp(false); });
        }
        idle(); // no move, no release
        EXPECT_FALSE(button->isHighlighted()) << "still drawn pressed";
        EXPECT_FALSE(button->isTracking());
        // The release falls inside the button, yet tracking already ended at the hand-over, so
        // TouchUpInside never fires and actions stays 0.
        application.touchUp({160, 150});
        EXPECT_EQ(actions, 0);
    }
}
