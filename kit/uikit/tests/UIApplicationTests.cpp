#include "KitTestSupport.h"

#include "kit/foundation/NSNotificationCenter.h"

class UIApplicationTests : public KitTest { };

namespace {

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
    center.removeObserver(&token);

    EXPECT_EQ(log,
        (std::vector<std::string> {"launch", "active", UIApplicationDidBecomeActiveNotification, "resign",
            UIApplicationWillResignActiveNotification, "background",
            UIApplicationDidEnterBackgroundNotification, "foreground",
            UIApplicationWillEnterForegroundNotification, "active",
            UIApplicationDidBecomeActiveNotification}));
}
