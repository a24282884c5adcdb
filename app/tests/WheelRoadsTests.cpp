// The mouse wheel over the screens a person scrolls, from the program's own launch against the
// demo back end: the settings list, the tips, a pushed page (while its pictures come, and under
// what covers it) and the ad browser, on both phones.
#include "app/HomeAdvertButton.h"
#include "app/HomeBlockButton.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "content/AdShowView.h"
#include "content/AdWebViewController.h"
#include "content/PXAdSystem.h"
#include "kit/imagecodec/tests/GeneratedPng.h"
#include "kit/net/Reachability.h"
#include "kit/render/ViewRenderer.h"
#include "kit/render/WheelGestures.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/sdk/RemoteNotifications.h"
#include "kit/uikit/NSIndexPath.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UITableView.h"
#include "services/PXPushAlertView.h"
#include "services/SettingViewController.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/DemoServer.h"
#include "tests/support/PageLayoutsByThread.h"
#include "tests/support/PixelsOfColour.h"
#include "tests/support/VisibleViews.h"
#include "ui/PXWebView.h"
#include "ui/PXWebViewController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::filesystem::path kDemoContent
    = std::filesystem::path(ZEPA_SUITE_DIR) / "../../resources/demo-server";

// A page several screens long, as campaign and notice pages often are.
constexpr const char* kLongPage
    = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>新表情活动</title></head>"
      "<body><h1>新表情活动</h1><div style=\"height:1600px\">活动说明</div>"
      "<p>到底了</p></body></html>";

class WheelRoads : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        setWelcomeVersion("1.2.0");
        AppTestFixture::m_online = true;
        // The demo's documents, with its ad page made long enough to scroll.
        std::filesystem::copy(kDemoContent, m_content.path(), std::filesystem::copy_options::recursive);
        std::ofstream(m_content.path() / "ads" / "page.html", std::ios::trunc) << kLongPage;
        ASSERT_TRUE(m_demo.start());
        auto written = m_demo.writeSettings(m_home.path());
        ASSERT_TRUE(written) << written.error().message;
        DesktopOpener::setLauncherForTesting([](const std::string&) -> Result<void> { return {}; });
        launchProgram(UIScreen::mainScreen().bounds().size.height);
        advance(3); // the launch cover goes and the blocks come in
        m_delegate = AppDelegate::shared();
        ASSERT_TRUE(m_delegate);
        // The demo's ads come, and its notices, which a person closes.
        auto& notices = PXPushAndUpdateController::shareController();
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                return PXAdSystem::system() && PXAdSystem::system()->isRequestFinished()
                    && !notices.isNeedToCheck();
            },
            10.0));
        advance(1);
        for (int shown = 0; shown < 5 && notices.alertOnScreen(); ++shown) {
            notices.alertOnScreen()->dismiss();
            advance(1);
        }
        ASSERT_FALSE(notices.alertOnScreen());
    }
    void TearDown() override {
        m_delegate.reset();
        m_demo.stop();
        PXAdSystem::setSystem(nullptr);
        AppTestFixture::TearDown();
    }

    std::shared_ptr<SettingViewController> openSettings() {
        UIApplication::sharedApplication().tapView(*home(*m_delegate)->settingButton());
        advance(1);
        return std::dynamic_pointer_cast<SettingViewController>(
            m_delegate->navigationController()->topViewController());
    }

    /// The screen presented last, over whatever presented it.
    std::shared_ptr<UIViewController> frontScreen() const {
        std::shared_ptr<UIViewController> screen = m_delegate->window()->rootViewController();
        while (screen && screen->presentedViewController())
            screen = screen->presentedViewController();
        if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(screen))
            return navigation->topViewController();
        return screen;
    }

    /// Waits until the page has loaded and laid out.
    bool loaded(UIWebView& page) {
        return RunLoop::main().runUntil(
            [&] {
                m_clock->advance(0.05);
                return !page.isLoading() && page.scrollView()->contentSize().height > 0;
            },
            10.0);
    }

    static CGPoint middleOf(const UIView& view) {
        const CGRect b = view.bounds();
        return view.convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr);
    }

    /// Scrolls the page under the wheel to its end and back, a notch at a time.
    void expectTheWheelScrollsThrough(UIWebView& page) {
        auto scroll = page.scrollView();
        const double bottom = scroll->maximumContentOffset().y;
        ASSERT_GT(bottom, 2 * WheelGestures::kScrollPerNotch) << "the page is not long enough to scroll";
        const CGPoint at = middleOf(page);
        WheelGestures::wheel(at, -1);
        EXPECT_EQ(scroll->contentOffset().y, WheelGestures::kScrollPerNotch);
        for (int notch = 0; notch < 100; ++notch)
            WheelGestures::wheel(at, -1);
        EXPECT_EQ(scroll->contentOffset().y, bottom);
        WheelGestures::wheel(at, 2);
        EXPECT_EQ(scroll->contentOffset().y, bottom - 2 * WheelGestures::kScrollPerNotch);
        WheelGestures::wheel(at, 100);
        EXPECT_EQ(scroll->contentOffset().y, 0);
    }

    TempDir m_content;
    DemoServer m_demo {{m_content.path(), {}, ZEPA_BUNDLE_DIR}};
    ScopedReachability m_network {ReachabilityStatus::ViaWiFi};
    std::shared_ptr<AppDelegate> m_delegate;
};

using WheelOnBothScreens = OnBothScreens<WheelRoads>;

TEST_P(WheelOnBothScreens, TheSettingsListScrollsToAboutAndStopsAtItsEnds) {
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    auto table = settings->tableView();
    const auto about = settings->indexPathOfType(SettingViewController::kRowAbout);
    ASSERT_TRUE(about);
    const auto aboutShown = [&] {
        const CGRect row = table->convertRectToView(table->rectForRowAtIndexPath(*about), nullptr);
        const CGRect list = table->convertRectToView(table->bounds(), nullptr);
        return CGRectGetMaxY(row) <= CGRectGetMaxY(list) + 0.5;
    };
    const bool shortScreen = GetParam() == UIScreen::kShortHeight;
    EXPECT_EQ(aboutShown(), !shortScreen); // on the short screen it lies below the fold

    for (int notch = 0; notch < 10; ++notch)
        WheelGestures::wheel(middleOf(*table), -1);
    EXPECT_TRUE(aboutShown());
    EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);
    WheelGestures::wheel(middleOf(*table), 10);
    EXPECT_EQ(table->contentOffset().y, table->minimumContentOffset().y);
    // Scrolling taps nothing: the settings are still the front screen.
    EXPECT_EQ(m_delegate->navigationController()->topViewController(), settings);
    EXPECT_FALSE(settings->presentedViewController());
}

TEST_P(WheelOnBothScreens, TheAdBrowserAndAPushedPageScrollUnderTheWheel) {
    auto tile = home(*m_delegate)->adButton()->adShowView();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            advance(0.05);
            return tile->adInfo().get("id") == Value("301"); // the demo's campaign
        },
        10.0));
    UIApplication::sharedApplication().tapView(*home(*m_delegate)->adButton());
    advance(1);
    auto browser = std::dynamic_pointer_cast<AdWebViewController>(frontScreen());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(loaded(*browser->adWebView()));
    EXPECT_TRUE(browser->adWebView()->request().url.starts_with(m_demo.baseUrl() + "ads/page.html"));
    expectTheWheelScrollsThrough(*browser->adWebView());
    browser->dismissViewControllerAnimated(false);
    advance(1);

    RemoteNotifications::injectOpenedNotification(Value(Value::Dict {
        {"d", Value(Value::Dict {{"ot", Value(4)}, {"u", Value(m_demo.baseUrl() + "ads/page.html")}})}}));
    advance(1);
    auto pushed = std::dynamic_pointer_cast<PXWebViewController>(frontScreen());
    ASSERT_TRUE(pushed);
    ASSERT_TRUE(loaded(*pushed->webView()));
    expectTheWheelScrollsThrough(*pushed->webView());
}

// A page pushed while a push's alert shows opens beneath the alert, in a window of its own that
// becomes key while the alert stays over it. The wheel went to the key window: it scrolled that
// page under the alert, whose buttons a click there reached. The wheel reaches what a click
// would: the alert, never the page beneath it nor the one the second page replaced.
TEST_P(WheelOnBothScreens, TheWheelScrollsNoPageAnAlertCoversOrAPushReplaced) {
    const auto push = [&](Value message) {
        RemoteNotifications::injectOpenedNotification(Value(Value::Dict {{"d", std::move(message)}}));
        advance(1);
    };
    const auto page = [&](const std::string& query) {
        return Value(
            Value::Dict {{"ot", Value(4)}, {"u", Value(m_demo.baseUrl() + "ads/page.html" + query)}});
    };
    push(page(""));
    auto first = std::dynamic_pointer_cast<PXWebViewController>(frontScreen());
    ASSERT_TRUE(first);
    ASSERT_TRUE(loaded(*first->webView()));
    push(Value(Value::Dict {{"id", Value(9)}, {"t", Value("新消息")}, {"c", Value("新表情上线")},
        {"b", Value(Value::Array {Value("知道了")})}, {"ib", Value(1)}}));
    auto alert = firstVisibleView<PXPushAlertView>();
    ASSERT_TRUE(alert);
    push(page("?again"));
    auto second = std::dynamic_pointer_cast<PXWebViewController>(frontScreen());
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    ASSERT_TRUE(loaded(*second->webView()));
    ASSERT_EQ(firstVisibleView<PXPushAlertView>(), alert) << "the alert stays over the new page";
    const auto offsets = [&] {
        return std::pair(first->webView()->scrollView()->contentOffset().y,
            second->webView()->scrollView()->contentOffset().y);
    };

    for (const CGPoint at : {middleOf(*second->webView()), middleOf(*alert), CGPointMake(160, 10)}) {
        WheelGestures::wheel(at, -3);
        EXPECT_EQ(offsets(), std::pair(0.0, 0.0)) << "at " << at.x << ", " << at.y;
    }
    alert->dismissWithClickedButtonIndex(0, false);
    advance(1);
    ASSERT_FALSE(firstVisibleView<PXPushAlertView>());
    WheelGestures::wheel(middleOf(*second->webView()), -1);
    EXPECT_EQ(offsets(), std::pair(0.0, WheelGestures::kScrollPerNotch)) << "the page in front scrolls";
}

// A page of tables whose pictures, at its top and each of its own size, come one at a time. Each
// picture that came laid the whole page out on the main thread: on a page of 500 KB a hold of 0.3
// to 0.4 s at each, the wheel and the window frozen meanwhile (bench_web_arriving_pictures). The
// page is laid out again on a worker and swapped in: each picture shows, the main thread lays
// nothing out, and the wheel scrolls the page between the pictures.
TEST_P(WheelOnBothScreens, APushedPagesPicturesAreLaidOutOffTheMainThreadAsTheyCome) {
    constexpr int kPictures = 3;
    struct Trickle {
        std::vector<std::shared_ptr<FixtureGate>> gates;
        std::atomic<bool> stopping {false};
    };
    auto trickle = std::make_shared<Trickle>();
    std::string tags;
    for (int i = 0; i < kPictures; ++i) {
        trickle->gates.push_back(std::make_shared<FixtureGate>(30.0));
        const std::string png = plainPng(60 - 10 * i, 40 - 10 * i, 255, 0, 0);
        const std::string name = "p" + std::to_string(i) + ".png";
        m_demo.server().addHandler("/trickle/" + name, [trickle, i, png](const FixtureRequest&) {
            trickle->gates[size_t(i)]->wait(trickle->stopping);
            return FixtureResponse::text(png, 200, "image/png");
        });
        tags += "<img src='" + name + "' style='display:block'>";
    }
    std::string tables;
    for (int row = 0; row < 400; ++row)
        tables
            += "<table border=1><tr><td>第 " + std::to_string(row) + " 行</td><td>活动说明</td></tr></table>";
    m_demo.server().addRoute("/trickle/page.html",
        FixtureResponse::text("<!DOCTYPE html><html><head><meta charset='utf-8'><title>图片</title></head>"
                              "<body style='margin:0'>"
                + tags + tables + "</body></html>",
            200, "text/html; charset=utf-8"));
    PageLayoutsByThread layouts;
    RemoteNotifications::injectOpenedNotification(Value(Value::Dict {
        {"d", Value(Value::Dict {{"ot", Value(4)}, {"u", Value(m_demo.baseUrl() + "trickle/page.html")}})}}));
    advance(1);
    auto pushed = std::dynamic_pointer_cast<PXWebViewController>(frontScreen());
    ASSERT_TRUE(pushed);
    auto page = pushed->webView();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return page->pageTitle() == "图片"; }, 10.0));
    auto scroll = page->scrollView();
    const auto redShown = [&] {
        auto image = ViewRenderer::renderView(*page, 1);
        return image ? pixelsOfColour(*image, 0xff0000) : -1;
    };
    int red = 0;
    for (int i = 0; i < kPictures; ++i) {
        const double height = scroll->contentSize().height;
        trickle->gates[size_t(i)]->open();
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                m_clock->advance(0.05);
                return scroll->contentSize().height > height;
            },
            30.0))
            << "picture " << i << " was not laid out";
        red += (60 - 10 * i) * (40 - 10 * i);
        EXPECT_EQ(redShown(), red) << "picture " << i;
        // The page scrolls under the wheel while the next ones come.
        WheelGestures::wheel(middleOf(*page), -1);
        EXPECT_EQ(scroll->contentOffset().y, WheelGestures::kScrollPerNotch) << "picture " << i;
        WheelGestures::wheel(middleOf(*page), 1);
        EXPECT_EQ(scroll->contentOffset().y, 0) << "picture " << i;
    }
    ASSERT_TRUE(loaded(*page));
    EXPECT_EQ(layouts.onMain(), 0);
    EXPECT_GE(layouts.onWorkers(), 1 + kPictures) << "the first build, then a layout a picture";
    trickle->stopping = true;
}

INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(WheelOnBothScreens);

class WheelOnTheShortScreen : public WheelRoads {
protected:
    void SetUp() override {
        UIScreen::setMainScreenHeight(UIScreen::kShortHeight);
        WheelRoads::SetUp();
    }
    void TearDown() override {
        WheelRoads::TearDown();
        UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
    }
};

TEST_F(WheelOnTheShortScreen, TheTipsScrollUnderTheWheel) {
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    auto table = settings->tableView();
    const auto tips = settings->indexPathOfType(SettingViewController::kRowTips);
    ASSERT_TRUE(tips);
    UIApplication::sharedApplication().tapView(*table->cellForRowAtIndexPath(*tips));
    advance(1);
    auto page = std::dynamic_pointer_cast<AdWebViewController>(frontScreen());
    ASSERT_TRUE(page);
    ASSERT_TRUE(loaded(*page->adWebView()));
    expectTheWheelScrollsThrough(*page->adWebView());
}

} // namespace
