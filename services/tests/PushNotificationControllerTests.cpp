/*
 * Tests the PushNotificationController singleton: when device info must be registered again, that
 * only a token the server accepts is stored, and how a push payload opens a web page or shows a
 * numbered PXPushAlertView. Host stands in for the application delegate. It holds the window and
 * navigation controller that the controller reads and may replace, counts the home screens it
 * builds, and treats only FakeHome as a home screen. The singleton is reset before and after each
 * test because it reads the stored registration when it is created. Each test also points the push
 * server key at the fixture server.
 */
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "services/PXPushAlertView.h"
#include "services/PXPushAndUpdateRequest.h"
#include "services/PushNotificationController.h"
#include "services/tests/ServicesTestSupport.h"
#include "ui/PXWebViewController.h"

namespace {

using Controller = PushNotificationController;

// An empty subclass whose only job is to let isHomeScreen tell home screens apart from any other
// root screen.
struct FakeHome : UIViewController { };

/// The application delegate's part: one window, one navigation controller, home screens.
struct Host : PushNotificationHost {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> navigation;
    // Rises only when the controller asks for a new home screen, so the tests read it as "the
    // window was rebuilt".
    int homesMade {0};
    std::shared_ptr<UIWindow> pushHostWindow() const override { return window; }
    void setPushHostWindow(std::shared_ptr<UIWindow> w) override { window = std::move(w); }
    std::shared_ptr<UINavigationController> pushHostNavigationController() const override {
        return navigation;
    }
    void setPushHostNavigationController(std::shared_ptr<UINavigationController> n) override {
        navigation = std::move(n);
    }
    std::shared_ptr<UIViewController> makeHomeScreen() override {
        ++homesMade;
        return std::make_shared<FakeHome>();
    }
    // A plain UIViewController, such as the root of the request screen in the last test, does not
    // count as a home screen.
    bool isHomeScreen(const UIViewController& screen) const override {
        return dynamic_cast<const FakeHome*>(&screen) != nullptr;
    }
    // Closes anything the current root presents, then puts the main navigation back as root. The
    // last test expects its home screen to return to the window this way.
    void showMainScreens() override {
        if (auto request = window->rootViewController(); request && request->presentedViewController())
            request->dismissViewControllerAnimated(false);
        window->setRootViewController(navigation);
    }
};

// A parse failure is recorded as a test failure and yields an empty Value, so the rest of the test
// still runs.
Value json(const std::string& text) {
    auto value = JSON::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Value();
}

class PushNotificationControllerTests : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        Controller::resetForTesting();
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(m_server.baseUrl()), PXPushAndUpdateRequest::kServerBaseUrlKey);
        m_host.window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_host.navigation = UINavigationController::create(std::make_shared<FakeHome>());
        m_host.window->setRootViewController(m_host.navigation);
        m_host.window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Runs the main queue out on the manual clock, so alert animations finish before the
        // singleton is reset.
        runOutMainQueue(*m_clock); // the alerts' animations end in this test
        Controller::resetForTesting();
        ServicesTest::TearDown();
    }
    static Controller& controller() { return Controller::shareController(); }

    // age is in seconds before the current wall time. A negative age dates the registration after
    // now.
    void storeRegistration(const char* token, const char* version, const char* system, double age) {
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setObject(Value(token), Controller::kTokenKey);
        defaults->setObject(Value(version), Controller::kAppVersionKey);
        defaults->setObject(Value(system), Controller::kSystemVersionKey);
        defaults->setObject(Value(Value::Date {Clock::current().wallNow() - age}), Controller::kSendTimeKey);
        // Without this reset the singleton would keep the registration it read earlier.
        Controller::resetForTesting(); // read at creation
    }
    // Registers token "abc123" for version 1.5 and waits until the controller is no longer
    // sending, whatever the reply says.
    void registerToken(const std::string& reply) {
        m_server.addRoute("/iphonevb_device.php", FixtureResponse::json(reply));
        controller().sendDeviceInfosToService("abc123", "1.5");
        ASSERT_TRUE(RunLoop::main().runUntil([] { return !controller().isSending(); }));
    }

    Host m_host;
};

// Traced against the current "abc", "1.5" and the fixture's "7.0": a matching registration is
// skipped at 47 hours but sent again at 48. Any other token, app version or system version forces
// a send, and so does a date ahead of the clock or no date at all.
TEST_F(PushNotificationControllerTests, RegisterOrSkipTable) {
    const double hour = 3600;
    const struct {
        const char* token;
        const char* version;
        const char* system;
        double age;
        bool send;
    } cases[] = {
        {"abc", "1.5", "7.0", 47 * hour, false}, {"abc", "1.5", "7.0", 48 * hour, true},
        {"abc", "1.4", "7.0", 1 * hour, true}, // a new app version
        {"old", "1.5", "7.0", 1 * hour, true}, // a new token
        {"abc", "1.5", "6.1", 1 * hour, true}, // a new system version
        {"abc", "1.5", "7.0", -1 * hour, true}, // dated ahead of the clock
    };
    for (const auto& c : cases) {
        storeRegistration(c.token, c.version, c.system, c.age);
        EXPECT_EQ(controller().needToSendDeviceInfos("abc", "1.5"), c.send)
            << c.token << " " << c.version << " " << c.system << " " << c.age;
    }
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(Controller::kSendTimeKey);
    Controller::resetForTesting();
    EXPECT_TRUE(controller().needToSendDeviceInfos("abc", "1.5"));
}

// A result of numeric 0 stores nothing, not even the send time. A result of the string "1" stores
// all four values.
TEST_F(PushNotificationControllerTests, RegistrationStoresOnlyAnAcceptedToken) {
    registerToken(R"({"result":0})");
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(Controller::kTokenKey).isNull());
    EXPECT_FALSE(controller().lastSendTokenDate());
    const auto sent = m_server.requestsFor("/iphonevb_device.php");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The form carries the token, the app version, and the fixture's fixed model and system
    // version.
    EXPECT_EQ(sent[0].formFields(),
        (std::map<std::string, std::string> {
            {"token", "abc123"}, {"version", "1.5"}, {"device", "iPhone5,2"}, {"osversion", "7.0"}}));

    registerToken(R"({"result":"1"})");
    auto defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults->stringForKey(Controller::kTokenKey), "abc123");
    EXPECT_EQ(defaults->stringForKey(Controller::kAppVersionKey), "1.5");
    EXPECT_EQ(defaults->stringForKey(Controller::kSystemVersionKey), "7.0");
    // Under the manual clock the stored send time equals the current wall time exactly.
    EXPECT_EQ(
        defaults->objectForKey(Controller::kSendTimeKey), Value(Value::Date {Clock::current().wallNow()}));
    // A registration that was just stored suppresses another one for the same token and version.
    EXPECT_FALSE(controller().needToSendDeviceInfos("abc123", "1.5"));
}

// While the home screen presents nothing, the page opens on the existing navigation and no home
// screen is built. Once the home screen is presenting the browser, the next message builds a new
// window, a new navigation with its bar hidden, and one new home screen, then makes the new window
// key.
TEST_F(PushNotificationControllerTests, OpenedBrowserMessageReusesAFreeHomeScreenElseRebuilds) {
    // "ot" is given here as a string, while the last test gives it as a number. Both open the
    // page.
    const Value payload = json(R"({"ot":"4","u":"https://news.example/1"})");
    auto firstWindow = m_host.window;
    auto firstNavigation = m_host.navigation;
    controller().handlePushNotificationInfo(payload, m_host);
    EXPECT_EQ(m_host.window, firstWindow);
    EXPECT_EQ(m_host.homesMade, 0);
    // The kit records a presentation on the navigation controller that holds the screen.
    auto presented
        = std::dynamic_pointer_cast<UINavigationController>(m_host.navigation->presentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_TRUE(std::dynamic_pointer_cast<PXWebViewController>(presented->topViewController()));

    // The home screen now presents the browser: the next message rebuilds the window.
    controller().handlePushNotificationInfo(payload, m_host);
    EXPECT_NE(m_host.window, firstWindow);
    EXPECT_EQ(m_host.homesMade, 1);
    EXPECT_EQ(m_host.window->rootViewController(), m_host.navigation);
    EXPECT_TRUE(m_host.navigation->isNavigationBarHidden());
    EXPECT_NE(m_host.navigation, firstNavigation);
    EXPECT_TRUE(m_host.navigation->presentedViewController());
    EXPECT_EQ(UIApplication::sharedApplication().keyWindow(), m_host.window);
}

TEST_F(PushNotificationControllerTests, OnlyWebPagesOpenAndAlertMessagesAreNumbered) {
    // None of these open anything: a file URL, a custom scheme, an empty string, and https with no
    // host.
    for (const char* url : {"file:///etc/passwd", "zepa://x", "", "https://"}) {
        controller().handlePushNotificationInfo(
            Value(Value::Dict {{"ot", Value(4)}, {"u", Value(url)}}), m_host);
        EXPECT_FALSE(m_host.navigation->presentedViewController()) << url;
    }

    // A system alert up is closed first; the message shows in the push alert.
    auto system = UIAlertView::create("系统", "", {}, "好");
    system->show();
    // Content lines are split on the "@换行@" marker, numbered from "1. " and joined with CRLF. The
    // string id "12" becomes tag 12. Of the three titles in "b", buttons() holds two, and the
    // second is titled with the second entry.
    controller().handlePushNotificationInfo(
        json(R"({"ib":1,"id":"12","t":"标题","s":"副","c":"一@换行@二@换行@三","b":["甲","乙","丙"]})"),
        m_host);
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(system->isVisible());
    auto alert = findView<PXPushAlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "1. 一\r\n2. 二\r\n3. 三");
    EXPECT_EQ(alert->subTitle(), "副");
    EXPECT_EQ(alert->tag(), 12);
    ASSERT_EQ(alert->buttons().size(), 2u);
    EXPECT_EQ(alert->buttons()[1]->titleForState(UIControlStateNormal), "乙");
    // Showing an alert never rebuilds the window.
    EXPECT_EQ(m_host.homesMade, 0);
    alert->dismissWithClickedButtonIndex(0, false);
    RunLoop::main().runUntilIdle();

    // One line is numbered too.
    controller().handlePushNotificationInfo(
        json(R"({"ib":1,"id":"13","t":"标题","c":"今晚八点上新","b":["好"]})"), m_host);
    RunLoop::main().runUntilIdle();
    auto single = findView<PXPushAlertView>();
    ASSERT_TRUE(single);
    // A single line is numbered "1. " as well.
    EXPECT_EQ(single->message(), "1. 今晚八点上新");
    single->dismissWithClickedButtonIndex(0, false);
}

TEST_F(PushNotificationControllerTests, WhileAnotherAppsRequestShowsPagesAndAlertsOpenOverIt) {
    // The home screen is free on the main navigation, which is out of the window meanwhile.
    auto request = UINavigationController::create(std::make_shared<UIViewController>());
    m_host.window->setRootViewController(request);
    const auto window = m_host.window;

    controller().handlePushNotificationInfo(json(R"({"ot":4,"u":"https://news.example/1"})"), m_host);
    // The page is presented over the request screen in the same window and not on the main
    // navigation. After it is dismissed, the request screen is back in the window.
    auto page = std::dynamic_pointer_cast<UINavigationController>(request->presentedViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->view()->window(), window.get());
    EXPECT_FALSE(m_host.navigation->presentedViewController());
    page->dismissViewControllerAnimated(false);
    EXPECT_EQ(request->topViewController()->view()->window(), window.get());

    controller().handlePushNotificationInfo(json(R"({"ib":1,"id":5,"t":"新消息","c":"上新"})"), m_host);
    RunLoop::main().runUntilIdle();
    auto alert = findView<PXPushAlertView>();
    ASSERT_TRUE(alert);
    alert->dismissWithClickedButtonIndex(0, false);
    RunLoop::main().runUntilIdle();
    // Closing the alert leaves the request screen as root.
    EXPECT_EQ(window->rootViewController(), request);

    // A message with nothing to open brings the main screens, on the free home screen.
    controller().handlePushNotificationInfo(json(R"({"id":6})"), m_host);
    EXPECT_EQ(m_host.window, window);
    EXPECT_EQ(window->rootViewController(), m_host.navigation);
    EXPECT_EQ(m_host.homesMade, 0);
    EXPECT_EQ(m_host.navigation->topViewController()->view()->window(), window.get());
}

} // namespace
