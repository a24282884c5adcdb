/*
 * Runs the in-app browser against a local fixture server. Pages load inside a navigation
 * controller presented from a root controller in a key window. The tests check the back and
 * forward buttons, the loading indicator, the offline placeholder and alert, how links are routed
 * to registered URL handlers, delegate forwarding and closing. SetUp starts and then stops a
 * second server to get a URL that fails to load. The screen tests run at both screen heights and
 * compare what is rendered with reference pictures.
 */
#include "tests/support/BothScreenHeights.h"

#include "app/tests/AppTestFixture.h"
#include "kit/net/Reachability.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIScreen.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"
#include "ui/PXWebView.h"
#include "ui/PXWebViewController.h"

#include "tests/support/SnapshotReference.h"
#include <filesystem>

namespace {

// Builds a UTF-8 HTML page; the tests read its title back with pageTitle.
FixtureResponse page(const std::string& title, const std::string& body) {
    return FixtureResponse::text(
        "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>", 200,
        "text/html; charset=utf-8");
}

// answers decides whether this delegate says it takes the close; closes counts how many times the
// close reached it.
struct CloseListener : PXWebViewControllerDelegate {
    bool answers {false};
    int closes {0};
    bool respondsToDidTouchCloseButton() const override { return answers; }
    void didTouchCloseButtonWithViewController(PXWebViewController&) override { ++closes; }
};

// Records every URL it is asked about and refuses any URL containing "blocked".
struct Refuser : UIWebViewDelegate {
    std::vector<std::string> asked;
    bool webViewShouldStartLoad(UIWebView&, const NSURLRequest& request, UIWebViewNavigationType) override {
        asked.push_back(request.url);
        return request.url.find("blocked") == std::string::npos;
    }
};

class PXWebViewControllerTests : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        ASSERT_TRUE(m_server.start());
        m_server.addRoute("/a.html", page("Page A", "<a href='b.html'>to b</a>"));
        m_server.addRoute("/b.html", page("Page B", "<p>b</p>"));
        // The server is started and then stopped, so m_refusedURL names a port that this fixture
        // no longer serves.
        FixtureServer closed;
        ASSERT_TRUE(closed.start());
        m_refusedURL = closed.url("gone.html");
        closed.stop();
        // Presentations from m_root need a visible key window to be shown.
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->setRootViewController(m_root);
        m_window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The browser is released and the run loop drained before the server stops, so the
        // browser's pending work does not meet a stopped server.
        m_browser.reset();
        RunLoop::main().runUntilIdle();
        m_server.stop();
        AppTestFixture::TearDown();
    }

    /// Presents the browser inside a navigation controller, as the app does.
    void open(const std::string& url) {
        m_browser = PXWebViewController::initWithUrl(url);
        m_browser->setWebViewPressCalback([this] { ++m_presses; });
        m_navigation = UINavigationController::create(m_browser);
        m_root->presentViewController(m_navigation, false);
    }
    void waitForLoad() {
        // After loading ends, the remaining callbacks are drained so that the title and the button
        // states have settled.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m_browser->webView()->isLoading(); }));
        RunLoop::main().runUntilIdle();
    }
    std::string title() const { return m_browser->webView()->pageTitle(); }
    bool placeholderShown() const { return !m_browser->webView()->noWiFiTipsView()->isHidden(); }

    FixtureServer m_server;
    std::string m_refusedURL;
    std::shared_ptr<UIViewController> m_root {std::make_shared<UIViewController>()};
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<PXWebViewController> m_browser;
    std::shared_ptr<UINavigationController> m_navigation;
    int m_presses {0};
};

} // namespace

TEST_F(PXWebViewControllerTests, ButtonsFollowTheHistoryAndTheIndicatorShowsWhileLoading) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    open(m_server.url("a.html"));
    // The navigation bar stays hidden, because the browser draws its own bar with its own buttons.
    EXPECT_TRUE(m_navigation->isNavigationBarHidden());
    EXPECT_TRUE(m_browser->indicatorView()->isAnimating());
    EXPECT_FALSE(m_browser->indicatorView()->isHidden());
    waitForLoad();
    EXPECT_EQ(title(), "Page A");
    EXPECT_FALSE(m_browser->indicatorView()->isAnimating());
    EXPECT_TRUE(m_browser->indicatorView()->isHidden());

    struct Step {
        const char* name;
        std::function<void()> act;
        const char* title;
        bool back;
        bool forward;
    };
    // Each step gives the title it should end on and whether back and forward should then be
    // enabled.
    const std::vector<Step> steps {
        {"link", [&] { m_browser->webView()->followLink(m_server.url("b.html")); }, "Page B", true, false},
        {"back", [&] { m_browser->actionRetreat(); }, "Page A", false, true},
        {"forward", [&] { m_browser->actionForward(); }, "Page B", true, false},
        {"refresh", [&] { m_browser->actionRefresh(); }, "Page B", true, false},
    };
    for (const auto& step : steps) {
        step.act();
        waitForLoad();
        EXPECT_EQ(title(), step.title) << step.name;
        EXPECT_EQ(m_browser->btnGoBack()->isEnabled(), step.back) << step.name;
        EXPECT_EQ(m_browser->btnGoForward()->isEnabled(), step.forward) << step.name;
        EXPECT_FALSE(m_browser->indicatorView()->isAnimating()) << step.name;
    }
    // The back step loads Page A, so only three of the four steps fetch b.html.
    EXPECT_EQ(m_server.requestCount("/b.html"), 3u); // link, forward, refresh
    // 5 is the first open plus the four steps.
    EXPECT_EQ(m_presses, 5); // the callback runs before every load
    EXPECT_FALSE(m_browser->offlineAlert()); // online failures are not the offline alert
}

using PXWebViewControllerScreenTests = OnBothScreens<PXWebViewControllerTests>;
// Each TEST_P runs once per screen height, and screenHeightName names each instance.
INSTANTIATE_TEST_SUITE_P(BothScreens, PXWebViewControllerScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(PXWebViewControllerScreenTests, TheScreenShowsItsBarAboveThePage) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    m_server.addRoute("/dark.html",
        page("Dark", "<div style='height:200px;background-color:#000000'></div><p>下面是文字</p>"));
    open(m_server.url("dark.html"));
    waitForLoad();
    auto screen = ViewRenderer::renderScreen(1);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(matchesReference(*screen, atScreenHeight("browser.png")));
    const auto& pixels = *screen->cgImage();
    // Masking drops alpha; a pixel at y 20 inside the bar must be neither pure white nor pure
    // black.
    const uint32_t bar = pixels.pixelAt(160, 20);
    EXPECT_NE(bar & 0xffffff, 0xffffffu) << "the bar has its picture";
    EXPECT_NE(bar & 0xffffff, 0u);
    // The page's first 200 pixels are a black div, so a black pixel 100 points under the bar shows
    // the page begins below the bar.
    EXPECT_EQ(pixels.pixelAt(160, int(PXWebViewController::kTopBarHeight) + 100) & 0xffffff, 0u)
        << "the page starts under the bar";
}

TEST_P(PXWebViewControllerScreenTests, OpeningOfflineShowsThePlaceholderAndAlertUntilALoadSucceeds) {
    // With reachability offline and a port that no longer answers, the first load fails.
    ScopedReachability offline(ReachabilityStatus::NotReachable);
    open(m_refusedURL);
    waitForLoad();
    EXPECT_TRUE(placeholderShown());
    auto alert = m_browser->offlineAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "网络连接不可用，请检查网络设置");
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "确定");
    // The placeholder sits centred on whole points under the top bar.
    const CGRect tips = m_browser->webView()->noWiFiTipsView()->frame();
    const CGSize web = m_browser->webView()->bounds().size;
    EXPECT_EQ(tips.size.width, PXWebView::kTipsWidth);
    EXPECT_EQ(tips.size.height, PXWebView::kTipsHeight);
    // On a 320-point-wide view this gives x = 160 - 130 = 30; std::floor keeps the origin on whole
    // points for odd sizes.
    EXPECT_EQ(tips.origin.x, std::floor(web.width / 2) - 130);
    EXPECT_EQ(tips.origin.y, std::floor(web.height / 2) - 95);
    // The alert is dismissed before rendering, so the reference picture shows the placeholder
    // alone.
    alert->dismissWithClickedButtonIndex(0, false);
    RunLoop::main().runUntilIdle();
    auto screen = ViewRenderer::renderScreen(1);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(matchesReference(*screen, atScreenHeight("browser_offline.png")));

    // Reachability is still offline, but the local server answers, and this successful load hides
    // the placeholder.
    m_browser->webView()->loadRequest({m_server.url("a.html")});
    waitForLoad();
    EXPECT_EQ(title(), "Page A");
    EXPECT_FALSE(placeholderShown());
}

// Offline, a link that fails from a page already shown keeps that page and its URL and shows no
// placeholder, but still raises the offline alert.
TEST_F(PXWebViewControllerTests, AFailedLinkWhileAPageIsShownKeepsItWithoutThePlaceholder) {
    ScopedReachability offline(ReachabilityStatus::NotReachable);
    open(m_server.url("a.html"));
    waitForLoad();
    m_browser->webView()->followLink(m_refusedURL);
    waitForLoad();
    EXPECT_EQ(title(), "Page A");
    EXPECT_EQ(m_browser->webView()->request().url, m_server.url("a.html"));
    EXPECT_FALSE(placeholderShown());
    EXPECT_TRUE(m_browser->offlineAlert()); // offline, every failed load alerts
}

TEST_F(PXWebViewControllerTests, LinksGoToTheViewOrToARegisteredHandler) {
    // Making the server's host the store web host turns links to the server into store web links.
    AppSettings::setOverride(PXWebView::kStoreWebHostSetting, Value(std::string("127.0.0.1")));
    std::string upper = m_server.url("b.html");
    // Upper-cases only the scheme, the first four characters of the URL.
    upper.replace(0, 4, "HTTP");
    struct Case {
        const char* name;
        std::string link;
        const char* handlerScheme; // nullptr: none registered
        bool opensInSystem;
        const char* titleAfter;
    };
    // With a handler registered, store web links and other-app links, including ones with a
    // capitalised scheme, go to the handler and Page A stays. Without a handler, a store web link
    // loads Page B in the view and an other-app link does nothing. A file link from a remote page
    // neither reaches its handler nor loads.
    const std::vector<Case> cases {
        {"store web link with a handler", m_server.url("b.html"), "http", true, "Page A"},
        {"store web link without one", m_server.url("b.html"), nullptr, false, "Page B"},
        {"other app with a handler", "otherapp://open?x=1", "otherapp", true, "Page A"},
        {"other app without one", "otherapp://open?x=1", nullptr, false, "Page A"},
        {"capitalised scheme with an http handler", upper, "http", true, "Page A"},
        {"capitalised scheme without one", upper, nullptr, false, "Page B"},
        {"file page from a remote page", "file:///etc/hosts", "file", false, "Page A"},
    };
    for (const auto& c : cases) {
        auto& app = UIApplication::sharedApplication();
        std::vector<std::string> opened;
        open(m_server.url("a.html"));
        waitForLoad();
        if (c.handlerScheme)
            app.registerURLHandler(c.handlerScheme, [&](const std::string& url) {
                opened.push_back(url);
                return true;
            });
        m_browser->webView()->followLink(c.link);
        waitForLoad();
        EXPECT_EQ(title(), c.titleAfter) << c.name;
        EXPECT_EQ(opened, c.opensInSystem ? std::vector<std::string> {c.link} : std::vector<std::string> {})
            << c.name;
        // Each handler is removed and the browser dismissed before the next case, so neither
        // carries over.
        if (c.handlerScheme) app.unregisterURLHandler(c.handlerScheme);
        m_root->dismissViewControllerAnimated(false);
    }
}

// Even after an outside delegate is set, the view stays its own delegate and forwards each
// should-start question to it. A refused request never reaches the server.
TEST_F(PXWebViewControllerTests, TheOwnersDelegateHearsEveryEventAndMayRefuse) {
    auto web = PXWebView::create(CGRectMake(0, 0, 320, 400));
    auto refuser = std::make_shared<Refuser>();
    web->setDelegate(refuser);
    EXPECT_EQ(web->delegate().get(), static_cast<UIWebViewDelegate*>(web.get())); // still its own
    web->loadRequest({m_server.url("a.html?blocked")});
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(m_server.requestCount("/a.html"), 0u);
    web->loadRequest({m_server.url("a.html")});
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !web->isLoading(); }));
    EXPECT_EQ(web->pageTitle(), "Page A");
    // The refused request and the allowed one were both asked about.
    EXPECT_EQ(refuser->asked.size(), 2u);
}

TEST_F(PXWebViewControllerTests, CloseGoesToADelegateThatAnswersElseTheBrowserDismissesItself) {
    // When the listener does not answer, the browser dismisses itself and the listener is never
    // called. When it answers, it is called once and the browser stays presented until the test
    // dismisses it.
    for (bool answers : {false, true}) {
        auto listener = std::make_shared<CloseListener>();
        listener->answers = answers;
        open(m_server.url("a.html"));
        waitForLoad();
        m_browser->setDelegate(listener);
        UIApplication::sharedApplication().tapView(*m_browser->btnClose());
        advance(1);
        EXPECT_EQ(listener->closes, answers ? 1 : 0);
        EXPECT_EQ(m_root->presentedViewController() != nullptr, answers) << "answers " << answers;
        m_root->dismissViewControllerAnimated(false);
    }
    // Without any delegate it closes too.
    open(m_server.url("a.html"));
    waitForLoad();
    // actionBack with no delegate set dismisses the browser.
    m_browser->actionBack();
    advance(1);
    EXPECT_FALSE(m_root->presentedViewController());
}
