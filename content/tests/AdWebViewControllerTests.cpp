/*
 * Drives AdWebViewController against a local fixture server, with a root controller set on the
 * test window. Each test builds an ad record, presents a browser for it, and checks one area: the
 * page URLs it builds, which links it loads or hands off, its tabs and buttons, its failure views,
 * or snapshots on both screen heights. SetUp sends URLs opened under four schemes into m_opened,
 * and the module and WeChat hooks into m_modules, so tests read what the browser asked for from
 * those vectors. The shared ad system is created offline in SetUp and set to null in TearDown; a
 * test that needs ad data creates its own.
 */
#include "content/tests/ShopScreenTestSupport.h"

#include "Utilities/LocalizedStrings.h"
#include "content/ActivityAdManager.h"
#include "content/AdActivityPackLoader.h"
#include "content/AdWebViewController.h"
#include "content/KouDaiUtil.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/net/Reachability.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/sdk/AnalyticsLog.h"
#include "kit/sdk/AppSettings.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIViewController.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"
#include "ui/PXWebView.h"
#include "ui/ZEPAAlertView.h"

#include <fstream>

namespace {

// Folder of zipped activity packs; activity_301.zip here is served to the browser by the pack
// tests below.
const std::filesystem::path kArchives = ZEPA_CONTENT_ARCHIVES_DIR;

// Delegate that only counts requests to open the sticker camera, so tests can wait until the count
// reaches a given value.
class CameraOpener : public AdWebViewControllerDelegate {
public:
    void goToStickerCamera(AdWebViewController&) override { ++calls; }
    int calls {0};
};

class AdWebViewControllerTests : public ShopScreenTest {
protected:
    // Order matters: the base fixture comes first, then the ad system, then the URL handlers and
    // hooks, and the root controller last, so that present() has a controller to present from.
    void SetUp() override {
        ShopScreenTest::SetUp();
        {
            // Reachability reads as offline only inside this block, so the ad system is created
            // without network, and later steps see the default again.
            ScopedReachability offline(ReachabilityStatus::NotReachable);
            PXAdSystem::setSystem(PXAdSystem::create());
        }
        m_server.addRoute("page.html", FixtureResponse::text(kPage, 200, "text/html; charset=utf-8"));
        auto& application = UIApplication::sharedApplication();
        // Each handler records the URL and returns true, so the browser sees the open as handled.
        // Schemes not in this list are not caught here.
        for (const char* scheme : {"http", "https", "myapp", "itms-apps"})
            application.registerURLHandler(scheme, [this](const std::string& url) {
                m_opened.push_back(url);
                return true;
            });
        // The hooks capture this, so TearDown clears them before the fixture is destroyed.
        AdWebViewController::setHooks({
            .openModule = [this](const std::string& module) { m_modules.push_back(module); },
            .openWeChat = [this] { m_modules.push_back("wechat"); },
        });
        m_root = std::make_shared<UIViewController>();
        m_window->setRootViewController(m_root);
        advance(1);
    }
    // The browser is released before the ad system is set to null, and both before the base
    // teardown.
    void TearDown() override {
        AdWebViewController::setHooks({});
        m_browser.reset();
        PXAdSystem::setSystem(nullptr);
        ShopScreenTest::TearDown();
    }

    /// Presents a browser for the record.
    std::shared_ptr<AdWebViewController> present(Value record) {
        // The browser is kept in m_browser so that follow() can reach it and TearDown can release
        // it. It is presented without animation, and one clock step then runs before it is
        // returned.
        m_browser = AdWebViewController::initWithNibName();
        m_browser->setAdDict(std::move(record));
        m_browser->setDelegate(m_opener);
        m_root->presentViewController(m_browser, false);
        advance(1);
        return m_browser;
    }
    // Base record with id "7", a title and a link to the served page. Keys in extra replace these,
    // so record({{"id", Value("301")}}) yields id "301" with the same link.
    Value record(Value::Dict extra = {}) {
        Value value = Value::dict();
        value["id"] = "7";
        value["title"] = "夏日活动";
        value["linkurl"] = m_server.url("page.html");
        for (auto& [key, field] : extra)
            value[key] = field;
        return value;
    }
    // Asks the browser whether the web view may load url as a clicked link. True means the page
    // loads there; false means the browser either refused it or handled it some other way.
    bool follow(const std::string& url) {
        return m_browser->webViewShouldStartLoad(
            *m_browser->adWebView(), NSURLRequest {url}, UIWebViewNavigationType::LinkClicked);
    }

    // Small served page with a set background and heading colours, so snapshots compare a fixed
    // layout.
    static constexpr const char* kPage
        = "<html><head><title>夏日活动</title></head><body style='background:#FFF3D6'>"
          "<h2 style='color:#2B2B35'>夏日表情大作战</h2><p>拍一张，做一套表情。</p></body></html>";
    std::shared_ptr<UIViewController> m_root;
    std::shared_ptr<AdWebViewController> m_browser;
    std::shared_ptr<CameraOpener> m_opener = std::make_shared<CameraOpener>();
    std::vector<std::string> m_opened;
    std::vector<std::string> m_modules;
};

using AdWebViewScreens = OnBothScreens<AdWebViewControllerTests>;
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(AdWebViewScreens);

} // namespace

// Each case passes a link and an app scheme to pageURLForLink. A path becomes a file URL with no
// tail. An http link gets platform, info and install; an existing query is joined with "&" and the
// "#top" fragment stays at the end. install reads 1 only for "MyApp", whose lowercase form has a
// handler from SetUp; "otherapp" has none and reads 0. A non-ASCII path is percent-encoded as
// UTF-8, and an empty link gives an empty string.
TEST_F(AdWebViewControllerTests, PageAddressesCarryTheDeviceAndInstallTail) {
    const std::string info = KouDaiUtil::adDeviceInfo();
    struct Case {
        std::string link, scheme, expected;
    };
    const std::vector<Case> cases {
        {"/bundle/Secret/index.html", "", "file:///bundle/Secret/index.html"},
        {"http://a.test/p", "", "http://a.test/p?platform=iPhone&info=" + info + "&install=0"},
        {"http://a.test/p?x=1#top", "",
            "http://a.test/p?x=1&platform=iPhone&info=" + info + "&install=0#top"},
        {"http://a.test/p", "MyApp",
            "http://a.test/p?platform=iPhone&info=" + info + "&install=1&openscheme=myapp"},
        {"http://a.test/p", "otherapp",
            "http://a.test/p?platform=iPhone&info=" + info + "&install=0&openscheme=otherapp"},
        {"http://a.test/猫", "", "http://a.test/%E7%8C%AB?platform=iPhone&info=" + info + "&install=0"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdWebViewController::pageURLForLink(c.link, c.scheme), c.expected) << c.link;
}

// Three functions of types 1 to 3 are offered. Tapping join hides it and lays the buttons out in a
// row 80 points apart, starting at x 47 (47, 127, 207), with tags 80, 81 and 82. The row sits 60
// points above the view's foot. Tapping the middle button sends its type "2" to the module hook
// and leaves nothing presented on the root.
TEST_F(AdWebViewControllerTests, FunctionButtonsStandCentredAndCarryTheirModule) {
    Value::Array functions;
    for (const char* type : {"1", "2", "3"})
        functions.push_back(Value(Value::Dict {{"text", Value("去看看")}, {"type", Value(type)}}));
    auto browser = present(record({{"function", Value(functions)}}));
    EXPECT_FALSE(browser->toolBarView()->isHidden());
    tap(*browser->joinBtn());
    EXPECT_TRUE(browser->joinBtn()->isHidden());
    const auto& buttons = browser->activityView()->subviews();
    ASSERT_EQ(buttons.size(), 3u);
    const double xs[] = {47, 127, 207};
    for (size_t i = 0; i < 3; ++i) {
        auto button = std::static_pointer_cast<UIButton>(buttons[i]);
        EXPECT_EQ(button->frame().origin.x, xs[i]);
        EXPECT_EQ(button->tag(), 80 + static_cast<int>(i));
    }
    EXPECT_EQ(browser->activityView()->frame().origin.y, browser->view()->bounds().size.height - 60);
    tap(*buttons[1]);
    advance(1);
    EXPECT_EQ(m_modules, (std::vector<std::string> {"2"}));
    EXPECT_FALSE(m_root->presentedViewController());
}

TEST_F(AdWebViewControllerTests, LinksLoadOpenOrStayWithinTheRules) {
    // The record's appid is "MyApp", which links to the "myapp" scheme registered in SetUp.
    auto browser = present(record({{"appid", Value("MyApp")}}));
    // Marks store.example.test as the store host, so https links to it are handed off rather than
    // loaded.
    AppSettings::setOverride(PXWebView::kStoreWebHostSetting, Value(std::string("store.example.test")));
    struct Case {
        std::string url;
        bool loads;
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases {
        {"http://a.test/next", true, {}},
        {"https://a.test/next", true, {}},
        {"file:///etc/passwd", false, {}},
        {"javascript:alert(1)", false, {}},
        {"smb://server/share", false, {}},
        {"myapp://open?x=1", false, {"myapp://open?x=1"}},
        {"itms-apps://store.example.test/app/id1", false, {"itms-apps://store.example.test/app/id1"}},
        {"https://store.example.test/app/id1", false, {"https://store.example.test/app/id1"}},
        {"zepa://browser?link=https%3A%2F%2Fb.test%2Fx%3Fy%3D1", false, {"https://b.test/x?y=1"}},
        {"zepa://browser?link=file%3A%2F%2F%2Fetc%2Fpasswd", false, {}},
        {"zepa://browser", false, {}},
        {"zepa://stickers.evil.test", false, {}},
        {"http://evil.test/zepa://sticker", true, {}},
    };
    for (const auto& c : cases) {
        // m_opened is cleared for each case, so every case is compared only against its own
        // hand-offs.
        m_opened.clear();
        EXPECT_EQ(follow(c.url), c.loads) << c.url;
        EXPECT_EQ(m_opened, c.opened) << c.url;
    }
    EXPECT_TRUE(m_modules.empty());
    AppSettings::reload();

    EXPECT_FALSE(follow("weixin://"));
    EXPECT_FALSE(follow("zepa://album"));
    EXPECT_EQ(m_modules, (std::vector<std::string> {"wechat", "3"}));
}

// None of the three schemes has a handler from SetUp, and the test expects each one to reach the
// system opener, in order, and to be refused as a load.
TEST_F(AdWebViewControllerTests, EveryStoreLinkTheSystemOpensCountsAsTheAdsStoreClick) {
    std::vector<std::string> systemOpened;
    UIApplication::sharedApplication().setSystemOpener([&](const std::string& url) {
        systemOpened.push_back(url);
        return true;
    });
    present(record());
    const std::vector<std::string> links {"itms://store.example.test/app/id1",
        "itms-appss://store.example.test/app/id2",
        "itms-services://?action=download-manifest&url=https://a.test/m.plist"};
    for (const auto& link : links)
        EXPECT_FALSE(follow(link)) << link;
    EXPECT_EQ(systemOpened, links);
    // The ad's store click is told for each: the event names the ad and the link.
    std::vector<std::string> counted;
    // The analytics log holds one JSON event per line. Lines that do not parse, or that carry
    // another event id, are skipped, so only the store clicks remain.
    std::ifstream log(AnalyticsLog::path());
    for (std::string line; std::getline(log, line);) {
        auto event = JSON::parse(line);
        if (!event || (*event)["id"].asString() != "ad_popularize") continue;
        // "7" is the id given by record(), so each event is tied to the presented ad.
        EXPECT_EQ((*event)["attributes"]["pxad_id"].asString(), "7");
        counted.push_back((*event)["attributes"]["url"].asString());
    }
    EXPECT_EQ(counted, links);
}

TEST_F(AdWebViewControllerTests, TheTipsRecordShowsItsTitleAndNoTabs) {
    // The link points to a page that is not there. The test checks only the chrome that the tips
    // record produces: both tabs are hidden and the title label is shown instead.
    Value tips = PXAdSystem::tipsRecord();
    tips["linkurl"] = "/nowhere/Secret/index.html";
    auto browser = present(tips);
    EXPECT_TRUE(browser->adsBtn()->isHidden());
    EXPECT_TRUE(browser->recommendBtn()->isHidden());
    EXPECT_FALSE(browser->titleLabel()->isHidden());
    EXPECT_EQ(browser->titleLabel()->text(), "小秘籍");
    EXPECT_TRUE(browser->toolBarView()->isHidden()); // type 1
}

TEST_F(AdWebViewControllerTests, AnActivityLinkBringsThePackThenOpensTheCamera) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    m_server.addRanged("activity/301.zip", readFile(kArchives / "activity_301.zip"));
    auto browser = present(
        record({{"id", Value("301")}, {"material_package", Value(m_server.url("activity/301.zip"))}}));
    EXPECT_FALSE(follow("zepa://material_activity"));
    ASSERT_TRUE(browser->packLoader());
    EXPECT_TRUE(browser->packLoader()->progressAlert());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_opener->calls == 1; }));
    auto& manager = ActivityAdManager::sharedActivityAdManager();
    manager.setActivityId("301");
    EXPECT_TRUE(manager.checkActivityId());
}

// Joining through a type "4" function fetches the pack and opens the camera, and switching back to
// the ad tab follows. After all this the browser's record and the manager's stored JSON for "302"
// both still equal the offered record, so none of these steps may change it. The archive served as
// 302 is the 301 pack.
TEST_F(AdWebViewControllerTests, ReadingTheRecordLeavesItAsItCame) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    m_server.addRanged("activity/302.zip", readFile(kArchives / "activity_301.zip"));
    Value::Array functions {Value(Value::Dict {{"text", Value("参加")}, {"type", Value("4")}})};
    const Value offered = record({{"id", Value("302")}, {"function", Value(functions)},
        {"material_package", Value(m_server.url("activity/302.zip"))}});
    auto browser = present(offered);
    tap(*browser->joinBtn());
    tap(*browser->activityView()->subviews().at(0));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_opener->calls >= 1; }));
    browser->onAdsBtnTouch();
    EXPECT_EQ(browser->adDict(), offered);
    auto& manager = ActivityAdManager::sharedActivityAdManager();
    manager.setActivityId("302");
    EXPECT_EQ(manager.activityJson(), offered);
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
}

TEST_P(AdWebViewScreens, SnapshotOfTheBrowserWithItsFunctionButtons) {
    // The bundle path points at the test bundle so that bundled images are found for the snapshot.
    NSBundle::setMainBundlePath(testBundleDir());
    Value::Array functions;
    for (const char* text : {"表情相机", "漫画相机", "表情相册"})
        functions.push_back(Value(Value::Dict {{"text", Value(text)}, {"type", Value("1")}}));
    auto browser = present(record({{"function", Value(functions)}}));
    // The snapshot is taken only after the page has loaded and the join button has laid out the
    // three functions, when the load spinner must be hidden.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !browser->adWebView()->isLoading(); }));
    tap(*browser->joinBtn());
    advance(1);
    EXPECT_TRUE(browser->loadActivityIndicatorView()->isHidden());
    EXPECT_TRUE(viewMatchesReference(*m_window, reference("ad_browser.png")));
}

// A server that is down or answers with an error: the spinner turns while the page loads, then
// the browser's placeholder says the page did not come, with the network up.
TEST_P(AdWebViewScreens, APageThatDoesNotComeShowsTheSpinnerThenSaysSo) {
    NSBundle::setMainBundlePath(testBundleDir());
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    // A second server is started and stopped to get an address on which nothing answers, which
    // gives the refused-connection case.
    FixtureServer down;
    ASSERT_TRUE(down.start());
    const std::string refused = down.url("page.html");
    down.stop();
    struct Case {
        const char* what;
        std::string link;
        int status;
    };
    const Case cases[] = {
        {"a server error", m_server.url("broken.html"), 500},
        {"a missing page", m_server.url("missing.html"), 404},
        {"a refused connection", refused, 0},
    };
    // A case with status 0 has no route and fails at once. The others are held by a gate until the
    // loading state has been checked, and the gate is then opened.
    for (const auto& c : cases) {
        auto gate = std::make_shared<FixtureGate>();
        if (c.status) {
            FixtureResponse answer
                = FixtureResponse::text("<html><body>oops</body></html>", c.status, "text/html");
            answer.gate = gate;
            // The route path is the case's URL with the server's base URL removed, so
            // "broken.html" and "missing.html" get their own answers.
            m_server.addRoute(c.link.substr(m_server.baseUrl().size()), answer);
        }
        auto browser = present(record({{"linkurl", Value(c.link)}}));
        auto spinner = browser->loadActivityIndicatorView();
        auto placeholder = browser->adWebView()->noWiFiTipsView();
        if (c.status) {
            // The answer is held: the page is still loading.
            EXPECT_TRUE(browser->adWebView()->isLoading()) << c.what;
            EXPECT_FALSE(spinner->isHidden()) << c.what;
            EXPECT_TRUE(spinner->isAnimating()) << c.what;
            EXPECT_TRUE(placeholder->isHidden()) << c.what;
            gate->open();
        }
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !browser->adWebView()->isLoading(); })) << c.what;
        advance(1);
        EXPECT_TRUE(spinner->isHidden()) << c.what;
        EXPECT_FALSE(placeholder->isHidden()) << c.what;
        // After a failure the web view holds no request URL. Only the refused case is compared
        // with a snapshot.
        EXPECT_TRUE(browser->adWebView()->request().url.empty()) << c.what;
        if (!c.status) {
            EXPECT_TRUE(viewMatchesReference(*m_window, reference("ad_browser_page_failed.png")));
        }
        // Each case dismisses its browser and runs one step, so the next present() starts from an
        // empty root.
        browser->dismissViewControllerAnimated(false);
        advance(1);
    }
}

// Join and the tool bar appear only when "function" is a non-empty list. A missing entry, an empty
// list and a plain string all count as nothing offered. With one function, joining builds exactly
// one button.
TEST_F(AdWebViewControllerTests, JoiningShowsOnlyWhenTheRecordOffersSomething) {
    Value::Array functions {Value(Value::Dict {{"text", Value("表情相机")}, {"type", Value("1")}})};
    struct Case {
        const char* what;
        Value::Dict extra;
        bool offered;
    };
    const Case cases[] = {
        {"no function entry", {}, false},
        {"an empty function list", {{"function", Value(Value::Array {})}}, false},
        {"a function that is not a list", {{"function", Value("1")}}, false},
        {"one function", {{"function", Value(functions)}}, true},
    };
    const double height = UIScreen::mainScreen().bounds().size.height;
    for (const auto& c : cases) {
        auto browser = present(record(c.extra));
        EXPECT_EQ(!browser->joinBtn()->isHidden(), c.offered) << c.what;
        EXPECT_EQ(!browser->toolBarView()->isHidden(), c.offered) << c.what;
        // Without the bar the page reaches the screen's foot.
        EXPECT_EQ(CGRectGetMaxY(browser->adWebView()->frame()) == height, !c.offered) << c.what;
        if (c.offered) {
            tap(*browser->joinBtn());
            EXPECT_TRUE(browser->joinBtn()->isHidden()) << c.what;
            EXPECT_EQ(browser->activityView()->subviews().size(), 1u) << c.what;
        }
        browser->dismissViewControllerAnimated(false);
        advance(1);
    }
}

// For each layout the window is rendered, the second tab is shown and the first one shown again,
// and the window is rendered once more. The two renders must match pixel for pixel, and the tool
// bar must be as it was. Setting "type" to 1 gives the plain browser case.
TEST_F(AdWebViewControllerTests, SwitchingToTheSecondTabAndBackLeavesTheFirstPageAsItWas) {
    NSBundle::setMainBundlePath(testBundleDir());
    struct Case {
        const char* what;
        Value::Dict extra;
    };
    Value::Array functions {Value(Value::Dict {{"text", Value("表情相机")}, {"type", Value("1")}})};
    const Case cases[] = {
        {"a page with its tool bar", {}},
        {"a page with function buttons", {{"function", Value(functions)}}},
        {"a plain browser page", {{"type", Value(1)}}},
    };
    for (const auto& c : cases) {
        auto browser = present(record(c.extra));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !browser->adWebView()->isLoading(); }));
        advance(1);
        const bool barHidden = browser->toolBarView()->isHidden();
        auto before = ViewRenderer::renderView(*m_window);
        // This is called directly rather than tapped, because the recommend button may be hidden
        // when the ad system has no recommended page.
        browser->onRecommentBtnTouch();
        advance(1);
        browser->onAdsBtnTouch();
        advance(1);
        EXPECT_EQ(browser->toolBarView()->isHidden(), barHidden) << c.what;
        auto after = ViewRenderer::renderView(*m_window);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(Snapshot::compare(*after, *before).differingPixels, 0u) << c.what;
        browser->dismissViewControllerAnimated(false);
        advance(1);
    }
}

TEST_P(AdWebViewScreens, TheBundledTipsPageLoadsAsAFile) {
    NSBundle::setMainBundlePath(testBundleDir());
    const Value tips = PXAdSystem::tipsRecord();
    ASSERT_FALSE(tips["linkurl"].asString().empty());
    auto browser = present(tips);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !browser->adWebView()->isLoading(); }));
    EXPECT_TRUE(browser->adWebView()->request().url.starts_with("file://"));
    EXPECT_EQ(browser->adWebView()->pageTitle(), "小秘籍");
    // A file link elsewhere stays out, one beside the page loads.
    const std::string folder = std::filesystem::path(tips["linkurl"].asString()).parent_path().string();
    EXPECT_TRUE(follow("file://" + folder + "/more.html"));
    EXPECT_FALSE(follow("file://" + testBundleDir().string() + "/Info.plist"));
    advance(1);
    // The tips page has no tool bar, so the web view reaches the screen's foot.
    EXPECT_EQ(CGRectGetMaxY(browser->adWebView()->frame()), UIScreen::mainScreen().bounds().size.height);
    EXPECT_TRUE(viewMatchesReference(*m_window, reference("ad_browser_tips.png")));
}

TEST_F(AdWebViewControllerTests, TheSecondTabShowsTheRecommendedPageAndAnOfflineFailureSaysSo) {
    // The ad document names a recommended page on the fixture server. The host key sends the ad
    // system to that server, and the new system is awaited until it holds the recommended ad.
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    m_server.addRoute("recommend.html", FixtureResponse::text(kPage, 200, "text/html; charset=utf-8"));
    const std::string document = R"({"recommend": {"id": "rec", "title": "推荐", "url": ")"
        + m_server.url("recommend.html") + R"("}})";
    m_server.addRoute(PXAdSystem::kAdDocumentPath, FixtureResponse::json(document));
    NSUserDefaults::standardUserDefaults()->setObject(Value(m_server.baseUrl()), PXAdSystem::kAdHostKey);
    PXAdSystem::setSystem(PXAdSystem::create());
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !PXAdSystem::system()->additionAd().isNull(); }));

    auto browser = present(record());
    ASSERT_FALSE(browser->recommendBtn()->isHidden());
    // The tab's title comes from the document's "title" field.
    EXPECT_EQ(browser->recommendBtn()->titleForState(UIControlStateNormal), "推荐");
    tap(*browser->recommendBtn());
    ASSERT_TRUE(browser->rightTabWebView());
    EXPECT_FALSE(browser->rightTabWebView()->isHidden());
    EXPECT_TRUE(browser->adWebView()->isHidden());
    EXPECT_TRUE(browser->toolBarView()->isHidden());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !browser->rightTabWebView()->isLoading(); }));
    EXPECT_TRUE(browser->rightTabWebView()->request().url.starts_with(m_server.url("recommend.html")));
    // The recommended page is fetched once. Switching away and back must not fetch it again, which
    // the count check after the second tap confirms.
    EXPECT_EQ(m_server.requestCount("/recommend.html"), 1u);

    // Back on the ad's tab; the recommended page stays loaded for the next switch.
    tap(*browser->adsBtn());
    EXPECT_FALSE(browser->adWebView()->isHidden());
    EXPECT_TRUE(browser->rightTabWebView()->isHidden());
    tap(*browser->recommendBtn());
    EXPECT_EQ(m_server.requestCount("/recommend.html"), 1u);

    // A page that fails while the network is gone says so in an alert.
    ScopedReachability offline(ReachabilityStatus::NotReachable);
    // A loopback address that the test expects to fail, loaded while reachability reads as
    // offline.
    browser->adWebView()->loadRequest(NSURLRequest {"http://127.0.0.1:9/gone.html"});
    // Depth-first search of every visible window for the first alert view, returning null when
    // there is none. It is run again on each call, so it finds the alert only once it has been
    // shown.
    auto offlineAlert = [] {
        std::function<std::shared_ptr<ZEPAAlertView>(const std::shared_ptr<UIView>&)> find
            = [&](const std::shared_ptr<UIView>& view) -> std::shared_ptr<ZEPAAlertView> {
            if (auto alert = std::dynamic_pointer_cast<ZEPAAlertView>(view)) return alert;
            for (const auto& child : view->subviews())
                if (auto found = find(child)) return found;
            return nullptr;
        };
        for (const auto& window : UIApplication::sharedApplication().visibleWindows())
            if (auto found = find(window)) return found;
        return std::shared_ptr<ZEPAAlertView>();
    };
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return offlineAlert() != nullptr; }));
    EXPECT_EQ(offlineAlert()->message(), LocalizedStrings::text("GUI_TEXT_SHARE_TO_SINA_NOT_OPEN_NETWORK"));
    offlineAlert()->dismissWithClickedButtonIndex(0, false);
    // The host key is removed, so the server address does not reach later tests through the shared
    // user defaults.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(PXAdSystem::kAdHostKey);
}
