#include "kit/foundation/NSBundle.h"
#include "kit/foundation/Sandbox.h"
#include "kit/imagecodec/tests/GeneratedPng.h"
#include "kit/net/HttpClient.h"
#include "kit/render/ScreenCompositor.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UIWebView.h"
#include "kit/uikit/tests/KitTestSupport.h"
#include "kit/web/WholeDecodeTurn.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/GeneratedGif.h"
#include "tests/support/JpegRows.h"
#include "tests/support/PageLayoutsByThread.h"
#include "tests/support/PictureWorkByThread.h"
#include "tests/support/PixelsOfColour.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/TempDir.h"

#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <glib.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* typeName(UIWebViewNavigationType type) {
    switch (type) {
    case UIWebViewNavigationType::LinkClicked:
        return "link";
    case UIWebViewNavigationType::BackForward:
        return "backforward";
    case UIWebViewNavigationType::Reload:
        return "reload";
    case UIWebViewNavigationType::Other:
        return "other";
    default:
        return "form";
    }
}

/// Writes every delegate call as one line: "should <url> <type>", "start", "finish", "fail <code>".
class DelegateLog : public UIWebViewDelegate {
public:
    bool webViewShouldStartLoad(
        UIWebView&, const NSURLRequest& request, UIWebViewNavigationType type) override {
        calls.push_back("should " + request.url + " " + typeName(type));
        return allow;
    }
    void webViewDidStartLoad(UIWebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(UIWebView&) override { calls.push_back("finish"); }
    void webViewDidFailLoad(UIWebView&, const Error& error) override {
        calls.push_back("fail " + std::to_string(error.code));
    }

    std::vector<std::string> take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    bool allow {true};
};

std::string solidPNG(int width, int height, double r, double g, double b) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(width, height), true, 1);
    auto context = UIGraphicsGetCurrentContext();
    context->setFillColor(r, g, b, 1);
    context->fillRect(CGRectMake(0, 0, width, height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const auto bytes = UIImagePNGRepresentation(*image);
    return std::string(bytes.begin(), bytes.end());
}

// The picture's bytes and `extra` bytes after its end: the same picture to a decoder, another
// file to anything that compares bytes.
std::string withTail(const std::string& png, int extra) {
    return png + std::string(size_t(extra), ' ');
}

std::string malformedFile(const std::string& name) {
    std::ifstream in(testDataDir() / "malformed" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

FixtureResponse html(const std::string& text, int status = 200) {
    return FixtureResponse::text(text, status, "text/html; charset=utf-8");
}

class UIWebViewTests : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Sandbox::setHome(m_home.path());
        NSBundle::setMainBundlePath(m_bundle.path());
        ASSERT_TRUE(m_server.start());
        m_web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 400));
        m_web->setDelegate(m_log);
        m_server.addRoute("/a.html", html(page("Page A", "<a href='b.html'>to b</a>")));
        m_server.addRoute("/b.html", html(page("Page B", "<p>b</p>")));
        m_server.addRoute("/c.html", html(page("Page C", "<p>c</p>")));
    }
    void TearDown() override {
        m_web.reset();
        m_server.stop();
        settleWorkers(); // builds and fetches of dropped pages end in this test
        NSBundle::setMainBundlePath(testBundleDir());
        KitTest::TearDown();
    }

    /// Runs the main queue until the web view is done loading.
    void waitForLoad() {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m_web->isLoading(); }));
        idle();
    }
    void load(const std::string& url) {
        m_web->loadRequest({url});
        waitForLoad();
    }
    /// Loads a page of big pictures: decoding takes a while on a busy machine.
    void loadSlowly(const std::string& url) {
        m_web->loadRequest({url});
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m_web->isLoading(); }, 120));
        idle();
    }
    void writeBundleFile(const std::string& name, const std::string& content) {
        std::filesystem::create_directories((m_bundle.path() / name).parent_path());
        std::ofstream(m_bundle.path() / name, std::ios::binary) << content;
    }
    std::string bundleURL(const std::string& name) { return "file://" + (m_bundle.path() / name).string(); }

    TempDir m_home;
    TempDir m_bundle;
    FixtureServer m_server;
    std::shared_ptr<DelegateLog> m_log = std::make_shared<DelegateLog>();
    std::shared_ptr<UIWebView> m_web;
};

TEST_F(UIWebViewTests, LoadsAPageAndReadsItsTitleInTheDelegateOrder) {
    EXPECT_EQ(m_web->request().url, "");
    m_web->loadRequest({m_server.url("a.html")});
    EXPECT_TRUE(m_web->isLoading());
    EXPECT_EQ(m_web->request().url, m_server.url("a.html")); // nothing shown yet: the one loading
    waitForLoad();
    EXPECT_EQ(m_log->take(),
        (std::vector<std::string> {"should " + m_server.url("a.html") + " other", "start", "finish"}));
    EXPECT_EQ(m_web->pageTitle(), "Page A");
    EXPECT_EQ(m_web->request().url, m_server.url("a.html"));
    EXPECT_FALSE(m_web->canGoBack());
    EXPECT_FALSE(m_web->canGoForward());

    // Schemes are read without case.
    const std::string capitals = "HTTP" + m_server.url("b.html").substr(4);
    load(capitals);
    EXPECT_EQ(m_web->pageTitle(), "Page B");
    EXPECT_EQ(m_web->request().url, m_server.url("b.html")); // as the page was reached
}

TEST_F(UIWebViewTests, BackForwardAndReloadWalkTheHistoryWithTheirTypes) {
    load(m_server.url("a.html"));
    m_web->followLink("b.html"); // relative to the page
    waitForLoad();
    load(m_server.url("c.html"));
    m_log->take();

    m_web->goBack();
    waitForLoad();
    EXPECT_EQ(m_log->take(),
        (std::vector<std::string> {"should " + m_server.url("b.html") + " backforward", "start", "finish"}));
    EXPECT_EQ(m_web->pageTitle(), "Page B");
    EXPECT_TRUE(m_web->canGoBack());
    EXPECT_TRUE(m_web->canGoForward());

    m_web->reload();
    waitForLoad();
    EXPECT_EQ(m_log->take(),
        (std::vector<std::string> {"should " + m_server.url("b.html") + " reload", "start", "finish"}));
    EXPECT_EQ(m_server.requestCount("/b.html"), 3u);
    EXPECT_TRUE(m_web->canGoForward()); // a reload keeps the forward list

    m_web->goForward();
    waitForLoad();
    EXPECT_EQ(m_web->pageTitle(), "Page C");
    EXPECT_FALSE(m_web->canGoForward());

    // A new page from the middle of the list drops what was ahead of it.
    m_web->goBack();
    waitForLoad();
    m_web->goBack();
    waitForLoad();
    EXPECT_EQ(m_web->pageTitle(), "Page A");
    load(m_server.url("c.html"));
    EXPECT_FALSE(m_web->canGoForward());
    m_web->goBack();
    waitForLoad();
    EXPECT_EQ(m_web->pageTitle(), "Page A");
    EXPECT_FALSE(m_web->canGoBack());
}

TEST_F(UIWebViewTests, ARefusedLoadChangesNothing) {
    load(m_server.url("a.html"));
    m_log->take();
    m_log->allow = false;
    m_web->loadRequest({m_server.url("b.html")});
    m_web->followLink("b.html");
    m_web->reload();
    idle();
    EXPECT_EQ(m_log->take(),
        (std::vector<std::string> {"should " + m_server.url("b.html") + " other",
            "should " + m_server.url("b.html") + " link", "should " + m_server.url("a.html") + " reload"}));
    EXPECT_FALSE(m_web->isLoading());
    EXPECT_EQ(m_server.requestCount("/b.html"), 0u);
    EXPECT_EQ(m_server.requestCount("/a.html"), 1u);
    EXPECT_EQ(m_web->request().url, m_server.url("a.html"));
    EXPECT_EQ(m_web->pageTitle(), "Page A");
    EXPECT_FALSE(m_web->canGoBack());
}

TEST_F(UIWebViewTests, AFailedLoadReportsTheFailureAndKeepsThePage) {
    FixtureServer closed;
    ASSERT_TRUE(closed.start());
    const std::string refusedURL = closed.url("x.html");
    closed.stop();
    m_server.addRoute("/huge.html", html(std::string(UIWebView::kMaxPageBytes + 1, 'x')));

    struct Case {
        std::string url;
        int code;
    };
    const std::vector<Case> cases {
        {m_server.url("missing.html"), 404}, {refusedURL, -1004},
        {m_server.url("huge.html"), UIWebView::kErrorPageTooLarge},
        {"gopher://example/", UIWebView::kErrorUnsupportedURL},
        {bundleURL("missing.html"), UIWebView::kErrorFileDoesNotExist},
        {"file:///etc/passwd", UIWebView::kErrorUnsupportedURL},
        {bundleURL("../outside.html"), UIWebView::kErrorUnsupportedURL},
        {bundleURL("escape.html"), UIWebView::kErrorUnsupportedURL}, // a link out of the bundle
    };
    std::filesystem::create_symlink("/etc/passwd", m_bundle.path() / "escape.html");
    load(m_server.url("a.html"));
    for (const Case& c : cases) {
        m_log->take();
        load(c.url);
        const auto calls = m_log->take();
        ASSERT_FALSE(calls.empty()) << c.url;
        EXPECT_EQ(calls.back(), "fail " + std::to_string(c.code)) << c.url;
        EXPECT_EQ(m_web->request().url, m_server.url("a.html")) << c.url;
        EXPECT_EQ(m_web->pageTitle(), "Page A") << c.url;
        EXPECT_FALSE(m_web->canGoBack()) << c.url;
    }
}

TEST_F(UIWebViewTests, ANewLoadCancelsTheOneRunning) {
    auto gate = std::make_shared<FixtureGate>();
    FixtureResponse slow = html(page("Slow", "<p>slow</p>"));
    slow.gate = gate;
    m_server.addRoute("/slow.html", slow);
    m_web->loadRequest({m_server.url("slow.html")});
    m_web->loadRequest({m_server.url("b.html")});
    waitForLoad();
    gate->open();
    EXPECT_EQ(m_log->take(),
        (std::vector<std::string> {"should " + m_server.url("slow.html") + " other", "start",
            "should " + m_server.url("b.html") + " other", "fail -999", "start", "finish"}));
    EXPECT_EQ(m_web->pageTitle(), "Page B");

    m_web->loadRequest({m_server.url("slow.html")});
    m_web->stopLoading();
    EXPECT_FALSE(m_web->isLoading());
    EXPECT_EQ(m_log->take().back(), "fail -999");
    EXPECT_EQ(m_web->pageTitle(), "Page B");
}

TEST_F(UIWebViewTests, OtherSchemesOpenOnlyThroughARegisteredHandler) {
    load(m_server.url("a.html"));
    m_log->take();
    m_web->followLink("weixin://x");
    idle();
    EXPECT_EQ(m_log->take(), (std::vector<std::string> {"should weixin://x link", "fail -1002"}));

    std::vector<std::string> opened;
    UIApplication::sharedApplication().registerURLHandler("weixin", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    m_web->followLink("weixin://x");
    m_web->loadRequest({"WEIXIN://y"});
    idle();
    EXPECT_EQ(opened, (std::vector<std::string> {"weixin://x", "WEIXIN://y"}));
    EXPECT_EQ(
        m_log->take(), (std::vector<std::string> {"should weixin://x link", "should WEIXIN://y other"}));
    EXPECT_EQ(m_web->request().url, m_server.url("a.html"));
    EXPECT_FALSE(m_web->canGoBack());

    // The delegate's no holds for other schemes too.
    m_log->allow = false;
    m_web->followLink("weixin://z");
    idle();
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(UIWebViewTests, BundleFilePagesLoadWithTheirImagesAndLinks) {
    writeBundleFile("web/index.html", page("本地页面", "<a href='next.html'>next</a>"));
    writeBundleFile("web/next.html", page("Next", "<p>next</p>"));
    load(bundleURL("web/index.html"));
    EXPECT_EQ(m_web->pageTitle(), "本地页面");
    m_web->followLink("next.html");
    waitForLoad();
    EXPECT_EQ(m_web->pageTitle(), "Next");
    EXPECT_EQ(m_web->request().url, bundleURL("web/next.html"));
}

TEST_F(UIWebViewTests, ARemotePageCannotReachLocalFiles) {
    writeBundleFile("local.html", page("Local", "<p>local</p>"));
    writeBundleFile("red.png", solidPNG(40, 40, 1, 0, 0));
    m_server.addRoute("/remote.html",
        html(page("Remote",
            "<img src='" + bundleURL("red.png")
                + "' width=40 height=40>"
                  "<a href='"
                + bundleURL("local.html") + "'>local</a>")));
    load(m_server.url("remote.html"));
    m_log->take();
    m_web->followLink(bundleURL("local.html"));
    idle();
    EXPECT_TRUE(m_log->take().empty()); // refused before anyone is asked
    EXPECT_EQ(m_web->pageTitle(), "Remote");

    auto image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    const uint32_t p = image->cgImage()->pixelAt(28, 28);
    EXPECT_FALSE(redOf(p) > 200 && greenOf(p) < 50) << "the local picture must not show";
}

} // namespace

namespace {

int darkPixels(const UIImage& image, CGRect area) {
    int count = 0;
    for (int y = int(area.origin.y); y < int(CGRectGetMaxY(area)); ++y)
        for (int x = int(area.origin.x); x < int(CGRectGetMaxX(area)); ++x) {
            const uint32_t p = image.cgImage()->pixelAt(x, y);
            if (redOf(p) < 128 && greenOf(p) < 128 && blueOf(p) < 128) ++count;
        }
    return count;
}

// Pages as tall as each screen the app runs on.
class UIWebViewScreenTests : public UIWebViewTests, public ::testing::WithParamInterface<double> {
protected:
    void SetUp() override {
        UIWebViewTests::SetUp();
        UIScreen::setMainScreenHeight(GetParam());
        m_web->setFrame(UIScreen::mainScreen().bounds());
    }
    void TearDown() override {
        UIWebViewTests::TearDown();
        UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
    }
};

INSTANTIATE_TEST_SUITE_P(BothScreens, UIWebViewScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(UIWebViewScreenTests, RendersTextImagesAndFollowsTappedLinks) {
    m_server.addRoute("/r/red.png", FixtureResponse::text(solidPNG(40, 40, 1, 0, 0), 200, "image/png"));
    m_server.addRoute("/r/next.html", html(page("Next", "<p>next</p>")));
    m_server.addRoute("/r/page.html",
        html(
            "<html><head><title>Rendered</title><style>body{margin:0}</style></head><body>"
            "<div style='height:40px;font-size:24px'>Title 标题</div>"
            "<img src='red.png' width='40' height='40' style='display:block'>"
            "<a href='next.html?x=1#top' style='display:block;height:40px;font-size:20px'>Next link</a>"
            "<p style='font-size:20px'>中文文字，没有空格也会换行。中文文字，没有空格也会换行。中文文字。</p>"
            "<div style='height:900px;background-color:#00ff00'></div></body></html>"));
    load(m_server.url("r/page.html"));
    EXPECT_EQ(m_web->pageTitle(), "Rendered");
    EXPECT_GT(m_web->scrollView()->contentSize().height, 1000);
    EXPECT_EQ(m_web->scrollView()->contentSize().width, 320);

    auto image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    EXPECT_TRUE(matchesReference(*image, atScreenHeight("webview_page.png")));
    const uint32_t picture = image->cgImage()->pixelAt(20, 60);
    EXPECT_GT(redOf(picture), 240);
    EXPECT_LT(greenOf(picture), 20);
    EXPECT_GT(darkPixels(*image, CGRectMake(0, 0, 320, 40)), 40) << "heading text";
    EXPECT_GT(darkPixels(*image, CGRectMake(0, 120, 320, 80)), 80) << "CJK paragraph";
    const uint32_t background = image->cgImage()->pixelAt(300, 60);
    EXPECT_EQ(background & 0xffffff, 0xffffffu) << "page background beside the picture";

    // Scrolled down, the page shows its lower part.
    m_web->scrollView()->setContentOffset(CGPointMake(0, 500));
    auto scrolled = ViewRenderer::renderView(*m_web, 1);
    EXPECT_EQ(scrolled->cgImage()->pixelAt(160, 200) & 0xffffff, 0x00ff00u);
    m_web->scrollView()->setContentOffset(CGPointZero);

    m_log->take();
    EXPECT_FALSE(m_web->activateLinkAt({300, 20}));
    EXPECT_TRUE(m_web->activateLinkAt({10, 100}));
    waitForLoad();
    EXPECT_EQ(m_log->take(),
        (std::vector<std::string> {
            "should " + m_server.url("r/next.html?x=1#top") + " link", "start", "finish"}));
    EXPECT_EQ(m_server.requestsFor("/r/next.html").front().query, "x=1");

    // A finger's tap on the window reaches the link the same way.
    m_web->goBack();
    waitForLoad();
    auto window = makeKeyWindow();
    m_web->setFrame(CGRectMake(0, 50, 320, 400));
    window->addSubview(m_web);
    m_log->take();
    UIApplication::sharedApplication().tap({10, 150});
    waitForLoad();
    EXPECT_EQ(m_log->take().front(), "should " + m_server.url("r/next.html?x=1#top") + " link");
}

} // namespace

namespace {

std::string repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

TEST_F(UIWebViewTests, BrokenPagesShowQuietlyAndTooDeepOnesFail) {
    struct Case {
        std::string name;
        std::string body;
        std::string last;
    };
    const std::vector<Case> cases {
        {"unclosed", "<title>Broken<div><p><b>unclosed <table><td>cell<td", "finish"},
        {"bytes", std::string("\xff\xfe\x00<<<>>>\x80\x81 <a href='\x01'>x</a>", 20), "finish"},
        {"empty", "", "finish"},
        {"styles",
            "<p style='font-size:99999px;width:-5px;margin:-1e9px;border:9999px solid red'>x</p>"
            "<div style='position:absolute;left:-99999px;top:1e9px'>far</div>",
            "finish"},
        {"deep", repeated("<div>", 400) + "deep", "finish"},
        {"too-deep", repeated("<div>", 20000), "fail -1017"},
    };
    load(m_server.url("a.html"));
    for (const Case& c : cases) {
        m_server.addRoute("/broken/" + c.name, html(c.body));
        m_log->take();
        load(m_server.url("broken/" + c.name));
        EXPECT_EQ(m_log->take().back(), c.last) << c.name;
        EXPECT_TRUE(ViewRenderer::renderView(*m_web, 1)) << c.name;
    }
    EXPECT_EQ(m_web->request().url, m_server.url("broken/deep"));

    // A relative link on a page without an address leads nowhere.
    m_web->loadHTMLString("<a href='next.html' style='display:block;height:50px'>next</a>", "");
    waitForLoad();
    m_log->take();
    EXPECT_FALSE(m_web->activateLinkAt({10, 20}));
    m_web->followLink("next.html");
    idle();
    EXPECT_TRUE(m_log->take().empty());
}

TEST_F(UIWebViewTests, APageTooCostlyToLayOutInASecondIsAbandoned) {
    load(m_server.url("a.html"));
    m_log->take();
    // Text inside tables is measured again for every table around it: this takes seconds.
    std::string words;
    for (int i = 0; i < 20000; ++i)
        words += "<p>word " + std::to_string(i) + " and more words</p>";
    m_web->loadHTMLString(repeated("<table><tr><td>", 4) + words, "");
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(m_web->isLoading());
    // The clock moved by hand alone does not end the build: the worker's own time must pass.
    advance(UIWebView::kMaxPageBuildSeconds);
    EXPECT_TRUE(m_web->isLoading());
    EXPECT_TRUE(RunLoop::main().runUntil([&] {
        advance(0.1);
        return !m_web->isLoading();
    }));
    EXPECT_EQ(m_log->take(), (std::vector<std::string> {"should about:blank other", "start", "fail -1017"}));
    EXPECT_EQ(m_web->request().url, m_server.url("a.html"));
    EXPECT_EQ(m_web->pageTitle(), "Page A");

    // A page built in time finishes, and the deadline that would have come says nothing later.
    m_web->loadHTMLString(page("Small", "<p>s</p>"), "");
    waitForLoad();
    advance(UIWebView::kMaxPageBuildSeconds * 2);
    EXPECT_EQ(m_log->take(), (std::vector<std::string> {"should about:blank other", "start", "finish"}));
    EXPECT_EQ(m_web->pageTitle(), "Small");
}

TEST_F(UIWebViewTests, PicturesThatFailLeaveThePageShown) {
    m_server.addRoute("/p/red.png", FixtureResponse::text(solidPNG(40, 40, 1, 0, 0), 200, "image/png"));
    m_server.addRoute("/p/junk.png", FixtureResponse::text("not a picture", 200, "image/png"));
    m_server.addRoute("/p/huge.png",
        FixtureResponse::text(std::string(UIWebView::kMaxImageBytes + 10, '\x89'), 200, "image/png"));
    m_server.addRoute("/p/page.html",
        html("<body style='margin:0'>"
             "<img src='junk.png' width=40 height=40 style='display:block'>"
             "<img src='missing.png' width=40 height=40 style='display:block'>"
             "<img src='huge.png' width=40 height=40 style='display:block'>"
             "<img src='red.png' width=40 height=40 style='display:block'>"
             "<div style='height:40px;background:url(red.png) repeat-x'></div></body>"));
    load(m_server.url("p/page.html"));
    EXPECT_EQ(m_log->take().back(), "finish");
    auto image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->cgImage()->pixelAt(20, 20) & 0xffffff, 0xe6e6e6u) << "no picture: the grey box";
    EXPECT_EQ(image->cgImage()->pixelAt(20, 60) & 0xffffff, 0xffffffu) << "missing: an empty box";
    EXPECT_EQ(image->cgImage()->pixelAt(20, 100) & 0xffffff, 0xe6e6e6u)
        << "refused for its size: the grey box";
    EXPECT_EQ(image->cgImage()->pixelAt(20, 140) & 0xffffff, 0xff0000u);
    EXPECT_EQ(image->cgImage()->pixelAt(300, 180) & 0xffffff, 0xff0000u) << "repeated background";
    EXPECT_EQ(m_server.requestCount("/p/red.png"), 1u);
}

} // namespace

namespace {

TEST_P(UIWebViewScreenTests, DrawsBordersClippingAndListMarkers) {
    m_web->loadHTMLString(
        "<body style='margin:0'>"
        "<div style='width:92px;height:42px;border:4px solid #0000ff'></div>"
        "<div style='width:100px;height:20px;overflow:hidden;background:#ffff00'>"
        "<div style='width:100px;height:100px;background:#ff0000'></div></div>"
        "<div style='height:30px'></div>"
        "<ul style='margin:0;padding-left:40px;font-size:20px'><li>one</li><li>two</li></ul>"
        "<div style='margin:10px;width:80px;height:40px;border:3px dashed #008000;"
        "border-radius:10px'></div></body>",
        "");
    waitForLoad();
    auto image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    EXPECT_TRUE(matchesReference(*image, atScreenHeight("webview_styles.png")));
    auto rgb = [&](int x, int y) { return image->cgImage()->pixelAt(x, y) & 0xffffff; };
    EXPECT_EQ(rgb(1, 25), 0x0000ffu) << "left border";
    EXPECT_EQ(rgb(50, 2), 0x0000ffu) << "top border";
    EXPECT_EQ(rgb(50, 25), 0xffffffu) << "inside the box";
    EXPECT_EQ(rgb(50, 60), 0xff0000u) << "child inside the clipping box";
    EXPECT_EQ(rgb(50, 80), 0xffffffu) << "child clipped below its box";
    EXPECT_GT(darkPixels(*image, CGRectMake(15, 100, 25, 50)), 10) << "list markers";
    EXPECT_GT(darkPixels(*image, CGRectMake(40, 100, 60, 50)), 40) << "list text";
}

} // namespace

namespace {

/// Lets go of the web view from inside its own callback, as a closing screen does.
class ReleasingDelegate : public UIWebViewDelegate {
public:
    explicit ReleasingDelegate(std::shared_ptr<UIWebView>& holder)
        : m_holder(holder) { }
    void webViewDidStartLoad(UIWebView&) override { m_holder.reset(); }

private:
    std::shared_ptr<UIWebView>& m_holder;
};

TEST_F(UIWebViewTests, ADelegateMayReleaseTheViewWhileItLoads) {
    auto releasing = std::make_shared<ReleasingDelegate>(m_web);
    m_web->setDelegate(releasing);
    m_web->loadRequest({m_server.url("a.html")});
    EXPECT_FALSE(m_web);
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
    idle();

    m_web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 400));
    m_web->setDelegate(m_log);
    load("about:blank");
    EXPECT_EQ(m_log->take(), (std::vector<std::string> {"should about:blank other", "start", "finish"}));
    EXPECT_EQ(m_web->request().url, "about:blank");
    EXPECT_EQ(m_web->pageTitle(), "");
}

} // namespace

namespace {

std::string inGBK(const std::string& utf8) {
    gsize written = 0;
    gchar* converted
        = g_convert(utf8.data(), gssize(utf8.size()), "GBK", "UTF-8", nullptr, &written, nullptr);
    std::string out(converted, written);
    g_free(converted);
    return out;
}

TEST_F(UIWebViewTests, PagesInOtherCharsetsReadAsTheyDeclare) {
    struct Case {
        std::string bytes;
        std::string title;
    };
    const std::vector<Case> cases {
        {inGBK("<meta charset=\"gbk\"><title>中文标题</title>"), "中文标题"},
        {inGBK("<meta http-equiv='Content-Type' content='text/html; charset=gb2312'><title>简体</title>"),
            "简体"},
        {inGBK("<title>没有声明</title>"), "没有声明"},
        {"<meta charset=iso-8859-1><title>caf\xe9</title>", "café"},
        {"<meta charset=utf-8><title>ok\xff</title>", "ok\xef\xbf\xbd"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        m_server.addRoute("/cs" + std::to_string(i), FixtureResponse::text(cases[i].bytes, 200, "text/html"));
        load(m_server.url("cs" + std::to_string(i)));
        EXPECT_EQ(m_web->pageTitle(), cases[i].title) << i;
    }
}

} // namespace

namespace {

TEST_F(UIWebViewTests, LinkedStyleSheetsStyleThePage) {
    m_server.addRoute("/s/img/red.png", FixtureResponse::text(solidPNG(10, 10, 1, 0, 0), 200, "image/png"));
    m_server.addRoute("/s/css/style.css",
        FixtureResponse::text("body { margin: 0; background-color: #0000ff }\n"
                              ".box { width: 50px; height: 50px; background: url(../img/red.png) }",
            200, "text/css"));
    m_server.addRoute("/s/page.html",
        html("<html><head><link rel='stylesheet' href='css/style.css'>"
             "<link rel='stylesheet' href='css/missing.css'></head>"
             "<body><div class='box'></div></body></html>"));
    load(m_server.url("s/page.html"));
    EXPECT_EQ(m_log->take().back(), "finish");
    auto image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->cgImage()->pixelAt(25, 25) & 0xffffff, 0xff0000u) << "picture named by the sheet";
    EXPECT_EQ(image->cgImage()->pixelAt(200, 200) & 0xffffff, 0x0000ffu) << "page colour from the sheet";
    EXPECT_EQ(m_server.requestCount("/s/css/missing.css"), 1u);

    // A remote page's sheet from a local file is never read.
    writeBundleFile("green.css", "body { background-color: #00ff00 }");
    m_server.addRoute(
        "/s/remote.html", html("<link rel='stylesheet' href='" + bundleURL("green.css") + "'><p>x</p>"));
    load(m_server.url("s/remote.html"));
    image = ViewRenderer::renderView(*m_web, 1);
    EXPECT_EQ(image->cgImage()->pixelAt(200, 200) & 0xffffff, 0xffffffu);
}

} // namespace

namespace {

TEST_F(UIWebViewTests, LinksToPlacesOnThePageScrollWithoutLoading) {
    m_server.addRoute("/long.html",
        html("<body style='margin:0'><a href='#end' style='display:block;height:30px'>down</a>"
             "<div style='height:2000px'></div><p id='end' style='margin:0;height:600px'>end</p></body>"));
    const std::string url = m_server.url("long.html");
    load(url);
    m_log->take();

    m_web->activateLinkAt({10, 10});
    idle();
    EXPECT_EQ(m_log->take(), (std::vector<std::string> {"should " + url + "#end link"}));
    EXPECT_EQ(m_web->scrollView()->contentOffset().y, 2030);
    EXPECT_EQ(m_web->request().url, url + "#end");
    EXPECT_TRUE(m_web->canGoBack());

    m_web->goBack();
    idle();
    EXPECT_EQ(m_log->take(), (std::vector<std::string> {"should " + url + " backforward"}));
    EXPECT_EQ(m_web->scrollView()->contentOffset().y, 0);
    EXPECT_TRUE(m_web->canGoForward());
    EXPECT_FALSE(m_web->isLoading());

    m_web->followLink("#nowhere");
    EXPECT_EQ(m_web->scrollView()->contentOffset().y, 0);
    EXPECT_EQ(m_server.requestCount("/long.html"), 1u);
    m_web->reload();
    waitForLoad();
    EXPECT_EQ(m_server.requestCount("/long.html"), 2u);

    // Another page opened at a place on it starts there.
    load(m_server.url("a.html"));
    load(url + "#end");
    EXPECT_EQ(m_web->scrollView()->contentOffset().y, 2030);
}

} // namespace

namespace {

TEST_F(UIWebViewTests, ARedirectedPageLinksFromWhereItCameFrom) {
    FixtureResponse moved = html("", 302);
    moved.headers.emplace_back("Location", "/sub/page.html");
    m_server.addRoute("/moved", moved);
    m_server.addRoute("/sub/page.html",
        html(page("Moved", "<a href='next.html' style='display:block;height:40px'>next</a>")));
    load(m_server.url("moved"));
    EXPECT_EQ(m_web->pageTitle(), "Moved");
    EXPECT_EQ(m_web->request().url, m_server.url("sub/page.html"));
    m_log->take();
    EXPECT_TRUE(m_web->activateLinkAt({20, 20}));
    EXPECT_EQ(m_log->take().front(), "should " + m_server.url("sub/next.html") + " link");
}

} // namespace

TEST_F(UIWebViewTests, PagesAreBuiltOffTheMainQueueAndTheNewestLoadWins) {
    std::string words;
    for (int i = 0; i < 3000; ++i)
        words += "<p>word " + std::to_string(i) + " and more words</p>";
    m_web->loadHTMLString(page("Big", words), "");
    // The page's text arrives on the main queue; making the page is left to a worker.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(m_web->isLoading());
    EXPECT_EQ(m_web->pageTitle(), "");

    m_web->loadHTMLString(page("Small", "<p>s</p>"), "");
    waitForLoad();
    EXPECT_EQ(m_log->take(),
        (std::vector<std::string> {"should about:blank other", "start", "should about:blank other",
            "fail -999", "start", "finish"}));
    EXPECT_EQ(m_web->pageTitle(), "Small");

    // A page made on a worker is laid out there for the view's width.
    m_web->loadHTMLString(page("Big", words), "");
    waitForLoad();
    EXPECT_EQ(m_web->pageTitle(), "Big");
    EXPECT_GT(m_web->scrollView()->contentSize().height, 3000 * 10);
    EXPECT_EQ(m_web->scrollView()->contentSize().width, 320);
}

// A page of many tiny pictures, each the same big file under another query: every one passes
// the page's per-picture caps, and decoded whole they took gigabytes (pictures of 6324 x 6324
// pixels; the bench loads those, the test smaller ones to stay quick). Each is decoded no
// larger than it is shown, and pictures laid out at their own size share the page's budget;
// what is past it shows as a grey placeholder box.
TEST_F(UIWebViewTests, HugePicturesShareTheBudgetOfThePage) {
    const int side = 3000;
    const std::string huge = plainPng(side, side, 255, 0, 0);
    ASSERT_LT(huge.size(), 100'000u);
    m_server.addRoute("/m/big.png", FixtureResponse::text(huge, 200, "image/png"));
    m_server.addRoute("/m/page.html", html(malformedFile("html-many-huge-pictures.html")));
    // Pictures shown whole are each another file: copies would share one decode.
    std::string unsized;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "whole" + std::to_string(i) + ".png";
        m_server.addRoute("/m/" + name, FixtureResponse::text(withTail(huge, i), 200, "image/png"));
        unsized += "<img src='" + name + "' style='display:block'>";
    }
    m_server.addRoute("/m/whole.html", html("<body style='margin:0'>" + unsized + "</body>"));

    const int64_t before = residentBytes();
    loadSlowly(m_server.url("m/page.html"));
    EXPECT_EQ(m_log->take().back(), "finish");
    EXPECT_EQ(m_server.requestCount("/m/big.png"), 30u);
    auto image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->cgImage()->pixelAt(13, 19) & 0xffffff, 0xff0000u) << "a tiny picture shows";
    EXPECT_LT(residentBytes() - before, 100 << 20);

    // At their own size, four pictures of two million pixels fill the budget.
    loadSlowly(m_server.url("m/whole.html"));
    EXPECT_EQ(m_log->take().back(), "finish");
    EXPECT_EQ(m_web->scrollView()->contentSize().height, 8 * side);
    int shown = 0, placeholders = 0;
    for (int i = 0; i < 8; ++i) {
        m_web->scrollView()->setContentOffset(CGPointMake(0, i * side + 100));
        auto part = ViewRenderer::renderView(*m_web, 1);
        ASSERT_TRUE(part);
        const uint32_t p = part->cgImage()->pixelAt(160, 100) & 0xffffff;
        shown += p == 0xff0000u;
        placeholders += p == 0xe6e6e6u;
    }
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(placeholders, 4);
    EXPECT_LT(residentBytes() - before, 200 << 20);
}

// The same big picture behind 256 names (tests/data/malformed/html-same-huge-picture-256-times
// .html) took 256 whole decodes, seconds of work for one picture to show; a copy is now decoded
// once. Pictures that are each another file stop at the page's decoding budget and show as grey
// boxes past it, as they do past the memory budget.
TEST_F(UIWebViewTests, APictureUnderManyNamesIsDecodedOnceAndDecodingHasABudget) {
    const int side = 3000;
    const int64_t picturePixels = int64_t(side) * side;
    const std::string huge = plainPng(side, side, 255, 0, 0);
    m_server.addRoute("/m/big.png", FixtureResponse::text(huge, 200, "image/png"));
    m_server.addRoute("/m/page.html", html(malformedFile("html-same-huge-picture-256-times.html")));
    loadSlowly(m_server.url("m/page.html"));
    EXPECT_EQ(m_log->take().back(), "finish");
    EXPECT_EQ(m_server.requestCount("/m/big.png"), 256u);
    EXPECT_EQ(m_web->pictureWork().decodes, 1);
    EXPECT_EQ(m_web->pictureWork().sourcePixels, picturePixels);
    auto image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOfColour(*image, 0xff0000), 256 * 10 * 10) << "every copy shows";

    const int fit = int(WebPictureBudget::kMaxPageDecodePixels / picturePixels);
    const int past = 3;
    std::string others;
    for (int i = 0; i < fit + past; ++i) {
        const std::string name = "other" + std::to_string(i) + ".png";
        m_server.addRoute("/m/" + name, FixtureResponse::text(withTail(huge, i), 200, "image/png"));
        others += "<img src='" + name + "' width=10 height=10>";
    }
    m_server.addRoute("/m/others.html", html(page("Others", others)));
    loadSlowly(m_server.url("m/others.html"));
    EXPECT_EQ(m_log->take().back(), "finish");
    EXPECT_EQ(m_web->pictureWork().decodes, fit);
    EXPECT_EQ(m_web->pictureWork().sourcePixels, fit * picturePixels);
    image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOfColour(*image, 0xff0000), fit * 10 * 10);
    EXPECT_EQ(pixelsOfColour(*image, 0xe6e6e6), past * 8 * 8) << "grey boxes inside their edges";
}

// A JPEG with a stray byte before its frame header (as in tests/data/malformed/picture-jpeg-stray-
// byte-before-frame-6000x6000.jpg) is read on by libjpeg; the page's own size reader gave up on
// it, and the page laid the shrunk picture out at its shrunk size. The web view read each header
// on the main thread, where the work watcher counted a decode, and the worker read it again.
TEST_F(UIWebViewTests, APictureIsDecodedOnceOnAWorkerAndLaidOutAtItsWholeSize) {
    testsupport::JpegRowsOptions options(2000, 1200);
    options.components = 1;
    options.input = JCS_GRAYSCALE;
    auto jpeg = testsupport::writeJpegRows(options, [](int, std::vector<uint8_t>&) {});
    for (size_t at = 2; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
            jpeg.insert(jpeg.begin() + long(at), 0x00);
            break;
        }
    m_server.addRoute(
        "/p/stray.jpg", FixtureResponse::text(std::string(jpeg.begin(), jpeg.end()), 200, "image/jpeg"));
    m_server.addRoute("/p/page.html",
        html("<body style='margin:0'><img src='stray.jpg' style='display:block'><p>after</p></body>"));

    PictureWorkByThread seen(1'000'000);
    loadSlowly(m_server.url("p/page.html"));
    seen.stop();
    EXPECT_EQ(m_log->take().back(), "finish");
    EXPECT_EQ(m_web->pictureWork().decodes, 1);
    EXPECT_EQ(seen.onMain(), 0) << "reading the header is no decode";
    EXPECT_EQ(seen.onWorkers(), 1);
    EXPECT_GT(m_web->scrollView()->contentSize().height, 1200);
    EXPECT_LT(m_web->scrollView()->contentSize().height, 1300);
    m_web->scrollView()->setContentOffset(CGPointMake(0, 1000));
    auto image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    EXPECT_NEAR(int(greenOf(image->cgImage()->pixelAt(160, 150))), 128, 4)
        << "the picture reaches down to 1200";
}

// A progressive JPEG keeps the coefficients of the whole picture however small it is shown: 256
// tags of one that claims 20000 x 2000 took 2.3 GB although the page's pictures may hold 32 MiB
// (bench_web_pictures loads that page). What one decode would hold beside its result is held to
// the page's budget and read from the header; the picture shows as the grey box, its reason in
// the log. Here the checked-in file claims 3000 x 2000 (34 MiB of coefficients), a size any
// other page may show.
TEST_F(UIWebViewTests, PicturesWhoseDecodeWouldHoldMoreThanThePageMayAreRefusedFromTheirHeader) {
    std::ifstream in(testDataDir() / "malformed" / "picture-progressive-32000x32000.jpg", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 144u);
    const auto claiming = testsupport::jpegClaimingSize(file, 3000, 2000);
    m_server.addRoute("/p/progressive.jpg",
        FixtureResponse::text(std::string(claiming.begin(), claiming.end()), 200, "image/jpeg"));
    std::string tags;
    for (int i = 0; i < 4; ++i)
        tags += "<img src='progressive.jpg?" + std::to_string(i)
            + "' width=150 height=100 style='display:block'>";
    m_server.addRoute("/p/page.html", html("<body style='margin:0'>" + tags + "</body>"));

    testing::internal::CaptureStderr();
    m_web->loadRequest({m_server.url("p/page.html")});
    const bool loaded = RunLoop::main().runUntil([&] { return !m_web->isLoading(); }, 120);
    idle();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(m_log->take().back(), "finish");
    auto image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(image->cgImage()->pixelAt(75, 50 + 100 * i) & 0xffffff, 0xe6e6e6u) << "picture " << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(log.find("warning [webview] picture refused: " + m_server.url("p/progressive.jpg?")
                      + std::to_string(i)
                      + " (image: jpeg: 3000 x 2000 in several scans needs 34 MiB of coefficients, more "
                        "than 32 MiB)\n"),
            std::string::npos)
            << log;
}

// Hostile pictures on a page. A GIF was counted by its screen: one of 25 KB with a 10 x 10 screen
// and a frame of 6000 x 6000 counted 100 source pixels, so a page of 120 read 4.3 billion against
// a budget of 160 million. An interlaced PNG was decoded whole (64 MB for 4000 x 4000) however
// small it was shown. The frame counts now, and the PNG is shrunk as its passes come.
TEST_F(UIWebViewTests, HostilePicturesCountWhatTheirDecodesRead) {
    const std::string framed = testsupport::generatedGif(10, 10, {{.width = 6000, .height = 6000}});
    const std::string interlaced = generatedPng(
        4000, 4000,
        [](int, uint8_t* rgba) {
            for (int x = 0; x < 4000; ++x, rgba += 4) {
                rgba[0] = rgba[3] = 255;
                rgba[1] = rgba[2] = 0;
            }
        },
        true);
    const struct Case {
        const char* name;
        std::string file;
        const char* type;
        int pictures;
        int decodes;
        int64_t sourcePixels;
        int wholeDecodes;
        int shown; // red pictures on the page
    } cases[] = {
        {"GIFs of a frame far larger than their screen", framed, "image/gif", 6, 4, 4 * 36'000'000, 4, 0},
        {"interlaced PNGs shown small", interlaced, "image/png", 3, 3, 3 * 16'000'000, 0, 3},
    };
    for (const Case& c : cases) {
        const std::string folder = "/h" + std::to_string(&c - cases) + "/";
        std::string tags;
        for (int i = 0; i < c.pictures; ++i) {
            const std::string name = "p" + std::to_string(i);
            m_server.addRoute(folder + name, FixtureResponse::text(withTail(c.file, i), 200, c.type));
            tags += "<img src='" + name + "' width=10 height=10>";
        }
        m_server.addRoute(folder + "page.html", html(page("Hostile", tags)));
        testing::internal::CaptureStderr();
        loadSlowly(m_server.url(folder.substr(1) + "page.html"));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(m_log->take().back(), "finish") << c.name;
        EXPECT_EQ(m_web->pictureWork().decodes, c.decodes) << c.name;
        EXPECT_EQ(m_web->pictureWork().sourcePixels, c.sourcePixels) << c.name;
        EXPECT_EQ(m_web->pictureWork().wholeDecodes, c.wholeDecodes) << c.name;
        auto image = ViewRenderer::renderView(*m_web, 1);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(pixelsOfColour(*image, 0xff0000), c.shown * 10 * 10) << c.name;
    }
}

namespace {

// Holds every decode of a GIF of at least a million pixels on its worker until opened, and counts
// them; opened and unwatched when it goes.
class GifDecodeGate {
public:
    GifDecodeGate() {
        ImageCodec::setWorkWatcher(
            [state = m_state](ImageCodec::Format format, const ImageCodec::PixelSize& size) {
                if (format != ImageCodec::Format::GIF || size.count() < 1'000'000) return;
                ++state->started;
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->open; });
            });
    }
    ~GifDecodeGate() {
        open();
        ImageCodec::setWorkWatcher(nullptr);
    }
    void open() {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    int started() const { return m_state->started; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open {false};
        std::atomic<int> started {0};
    };
    std::shared_ptr<State> m_state {std::make_shared<State>()};
};

} // namespace

// Decodes that hold their whole picture took turns only within one page load: twelve pages opened
// 0.4 s apart, each with one interlaced 4000 x 4000 PNG shown small, held 410 MB at once. They take
// one turn in the whole program now, whichever view asks, and a load replaced while its decode
// waits lets go of it.
TEST_F(UIWebViewTests, WholeDecodesTakeOneTurnForTheProgramAndAReplacedLoadLetsGoOfItsOwn) {
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        const std::string gif
            = testsupport::generatedGif(2000, 2000, {{.width = 2000, .height = 2000, .colour = 0}});
        m_server.addRoute("/t/g" + n + ".gif", FixtureResponse::text(withTail(gif, i), 200, "image/gif"));
        m_server.addRoute(
            "/t/p" + n + ".html", html(page("Page " + n, "<img src='g" + n + ".gif' width=10 height=10>")));
    }
    auto other = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 400));
    {
        GifDecodeGate gate;
        m_web->loadRequest({m_server.url("t/p1.html")});
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate.started() == 1; }, 60));
        other->loadRequest({m_server.url("t/p2.html")});
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return other->pictureWork().wholeDecodes == 1; }, 60));
        EXPECT_EQ(WholeDecodeTurn::shared().waiting(), 1u) << "the other view's decode waits for its turn";

        other->loadRequest({m_server.url("t/p3.html")});
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                return other->request().url == m_server.url("t/p3.html")
                    && other->pictureWork().wholeDecodes == 1;
            },
            60));
        EXPECT_EQ(WholeDecodeTurn::shared().waiting(), 1u) << "only the newest load's decode waits";
        gate.open();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !m_web->isLoading() && !other->isLoading(); }, 60));
        settleWorkers();
        EXPECT_EQ(gate.started(), 2) << "the replaced load's decode never started";
    }
    for (UIWebView* view : {m_web.get(), other.get()}) {
        auto image = ViewRenderer::renderView(*view, 1);
        ASSERT_TRUE(image);
        EXPECT_GT(pixelsOfColour(*image, 0xff0000), 0) << view->request().url;
    }
    other.reset();
}

// A picture a page refuses shows as the grey box, inside the box the page gives it. Those refused
// once their decode began (a GIF frame too large to decode whole), those not taken at all (a
// file past the 4 MiB a page's picture may have, as a noisy 4001 x 4000 PNG is) and those whose
// header claims a size no bitmap may have showed as blank space.
TEST_F(UIWebViewTests, PicturesRefusedForTheirCostShowAsGreyBoxes) {
    std::ifstream in(testDataDir() / "malformed" / "picture-progressive-32000x32000.jpg", std::ios::binary);
    const std::vector<uint8_t> huge((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto progressive = testsupport::jpegClaimingSize(huge, 3000, 2000);
    const std::string png = plainPng(400, 400, 255, 0, 0);
    const struct Case {
        const char* name;
        std::string file;
        const char* type;
    } cases[] = {
        {"a GIF frame too large to decode whole",
            testsupport::generatedGif(10, 10, {{.width = 6000, .height = 6000}}), "image/gif"},
        {"a PNG file past 4 MiB", withTail(png, int(UIWebView::kMaxImageBytes)), "image/png"},
        {"a progressive JPEG past the page's coefficients",
            std::string(progressive.begin(), progressive.end()), "image/jpeg"},
        {"a progressive JPEG of 32000 x 32000", std::string(huge.begin(), huge.end()), "image/jpeg"},
    };
    for (const Case& c : cases) {
        const std::string folder = "/r" + std::to_string(&c - cases) + "/";
        m_server.addRoute(folder + "p", FixtureResponse::text(c.file, 200, c.type));
        m_server.addRoute(folder + "page.html",
            html("<body style='margin:0'><img src='p' width=150 height=100 style='display:block'></body>"));
        testing::internal::CaptureStderr();
        loadSlowly(m_server.url(folder.substr(1) + "page.html"));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(m_log->take().back(), "finish") << c.name;
        auto image = ViewRenderer::renderView(*m_web, 1);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(pixelsOfColour(*image, 0xe6e6e6), 148 * 98) << c.name;
        EXPECT_EQ(image->cgImage()->pixelAt(0, 0) & 0xffffff, 0xb3b3b3u) << c.name << ": its edge";
    }
}

// A page of 120 pictures opened a connection for each at once, more than a small server's accept
// queue held, and transfers waited a second for a retry. Pictures are fetched over at most six
// connections to their server, in the order the page names them.
TEST_F(UIWebViewTests, APageOfManyPicturesFetchesThemOverSixConnectionsInTurn) {
    constexpr int kPictures = 120;
    struct Hold {
        std::shared_ptr<FixtureGate> gate {std::make_shared<FixtureGate>()};
        std::atomic<bool> stopping {false};
    };
    auto hold = std::make_shared<Hold>();
    const std::string red = plainPng(10, 10, 255, 0, 0);
    std::string tags;
    for (int i = 0; i < kPictures; ++i)
        tags += "<img src='p" + std::to_string(i) + ".png' width=10 height=10>";
    m_server.addRoute("/many/page.html", html(page("Many", tags)));
    m_server.addPrefixHandler("/many/p", [hold, red](const FixtureRequest&) {
        hold->gate->wait(hold->stopping);
        return FixtureResponse::text(red, 200, "image/png");
    });
    const auto pictureRequests = [&] {
        std::vector<std::string> paths;
        for (const auto& request : m_server.requests())
            if (request.path.starts_with("/many/p") && request.path != "/many/page.html")
                paths.push_back(request.path);
        return paths;
    };
    m_web->loadRequest({m_server.url("many/page.html")});
    // The first six are held until every connection the view would open is open.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pictureRequests().size() >= 6; }));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return HttpClient::shared().activeTransferCount() >= kPictures; }));
    hold->gate->open();
    waitForLoad();
    EXPECT_EQ(m_log->take().back(), "finish");
    EXPECT_EQ(m_server.mostConnectionsAtOnce(), int(HttpClient::kMaxConnectionsPerServer));
    const auto arrived = pictureRequests();
    ASSERT_EQ(arrived.size(), size_t(kPictures));
    for (int i = 0; i < kPictures; ++i) {
        const auto at = std::find(arrived.begin(), arrived.end(), "/many/p" + std::to_string(i) + ".png");
        EXPECT_GE(at - arrived.begin(), i - 5) << "picture " << i << " came before its turn";
    }
    auto image = ViewRenderer::renderView(*m_web, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOfColour(*image, 0xff0000), kPictures * 10 * 10);
}

namespace {

// A picture route that answers only when the test lets it, long after the test has looked.
struct HeldAnswer {
    std::shared_ptr<FixtureGate> gate {std::make_shared<FixtureGate>(30.0)};
    std::atomic<bool> stopping {false};

    FixtureHandler handler(std::string body) {
        return [this, body = std::move(body)](const FixtureRequest&) {
            gate->wait(stopping);
            return FixtureResponse::text(body, 200, "image/png");
        };
    }
    void release() {
        stopping = true;
        gate->open();
    }
};

// The screen as a window shows it: kept from frame to frame, so a view shows new content only
// once it asks to be drawn again.
class ShownScreen {
public:
    ShownScreen()
        : m_compositor(ScreenCompositor::create(1)) { }
    int pixelsOfColour(uint32_t colour) {
        m_compositor->renderFrame();
        return ::pixelsOfColour(*UIImage::imageWithCGImage(m_compositor->context().createImage(), 1), colour);
    }

private:
    std::unique_ptr<ScreenCompositor> m_compositor;
};

// A page drew none of its pictures until every one had come: one from a server that never
// answers kept them all away for the whole request timeout. Each shows as it comes now; one
// whose size the page gives is drawn at once, without waiting on the clock.
TEST_P(UIWebViewScreenTests, PicturesShowAsTheyComeWhileOneNeverDoes) {
    HeldAnswer never;
    const std::string red = plainPng(20, 20, 255, 0, 0);
    std::string tags = "<p>Pictures</p>";
    for (int i = 0; i < 3; ++i) {
        m_server.addRoute("/q/" + std::to_string(i) + ".png", FixtureResponse::text(red, 200, "image/png"));
        tags += "<img src='" + std::to_string(i) + ".png' width=20 height=20>";
    }
    m_server.addHandler("/q/never.png", never.handler(red));
    tags += "<img src='never.png' width=20 height=20>";
    m_server.addRoute("/q/page.html", html(page("Quick", tags)));
    auto window = makeKeyWindow();
    window->addSubview(m_web);
    ShownScreen screen;
    EXPECT_EQ(screen.pixelsOfColour(0xff0000), 0);

    m_web->loadRequest({m_server.url("q/page.html")});
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_web->pageTitle() == "Quick"; }));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return screen.pixelsOfColour(0xff0000) == 3 * 20 * 20; }))
        << screen.pixelsOfColour(0xff0000) << " red pixels";
    EXPECT_EQ(m_clock->now(), 0.0);
    EXPECT_EQ(m_web->picturesArrived(), 3);
    // The page is still loading: its end waits for the last picture, whose box stays empty.
    EXPECT_TRUE(m_web->isLoading());
    EXPECT_EQ(m_log->take().back(), "start");

    never.release();
    waitForLoad();
    EXPECT_EQ(m_log->take(), std::vector<std::string> {"finish"});
    EXPECT_EQ(screen.pixelsOfColour(0xff0000), 4 * 20 * 20);
}

// A picture the page leaves to size itself moves what follows it, so it shows at the next
// layout: one started at most kPictureLayoutInterval of the clock after the layout before,
// whatever the other pictures do, and made on a worker.
TEST_F(UIWebViewTests, PicturesOfTheirOwnSizeAreLaidOutWithinTheInterval) {
    constexpr double kInterval = UIWebView::kPictureLayoutInterval;
    HeldAnswer second, never;
    m_server.addRoute("/u/a.png", FixtureResponse::text(plainPng(40, 30, 255, 0, 0), 200, "image/png"));
    m_server.addHandler("/u/b.png", second.handler(plainPng(30, 20, 255, 0, 0)));
    m_server.addHandler("/u/never.png", never.handler(plainPng(10, 10, 255, 0, 0)));
    m_server.addRoute("/u/page.html",
        html(page("Unsized",
            "<img src='a.png' style='display:block'><img src='b.png' style='display:block'>"
            "<img src='never.png' style='display:block'><p>after the pictures</p>")));
    auto window = makeKeyWindow();
    window->addSubview(m_web);
    ShownScreen screen;
    m_web->loadRequest({m_server.url("u/page.html")});
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_web->pageTitle() == "Unsized"; }));
    const double height = m_web->scrollView()->contentSize().height;

    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_web->picturesArrived() == 1; }));
    EXPECT_EQ(screen.pixelsOfColour(0xff0000), 0) << "shown before its layout";
    advance(kInterval / 2);
    idle();
    EXPECT_EQ(screen.pixelsOfColour(0xff0000), 0) << "laid out before the interval";
    advance(kInterval / 2);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return screen.pixelsOfColour(0xff0000) == 40 * 30; }));
    EXPECT_EQ(m_web->scrollView()->contentSize().height, height + 30);

    // The next one waits for the interval after that layout.
    second.gate->open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_web->picturesArrived() == 2; }));
    advance(kInterval / 2);
    idle();
    EXPECT_EQ(screen.pixelsOfColour(0xff0000), 40 * 30);
    advance(kInterval / 2);
    EXPECT_TRUE(
        RunLoop::main().runUntil([&] { return screen.pixelsOfColour(0xff0000) == 40 * 30 + 30 * 20; }));
    EXPECT_EQ(m_web->scrollView()->contentSize().height, height + 50);
    EXPECT_TRUE(m_web->isLoading());

    never.release();
    waitForLoad();
    EXPECT_EQ(m_log->take().back(), "finish");
    EXPECT_EQ(screen.pixelsOfColour(0xff0000), 40 * 30 + 30 * 20 + 10 * 10);
}

// A picture that moves the page laid the whole page out on the main thread, which held the window
// for as long (0.3 to 0.4 s for a page of 500 KB). The page is made again from its text with its
// pictures on a worker while the page shown stays as it was, then swapped in. A layout that comes
// back for a page another replaced, or for a view gone, is dropped: the view dies on the main
// thread, and the page that replaced it stays.
TEST_F(UIWebViewTests, PicturesAreLaidOutOnAWorkerAndALayoutForAPageGoneIsDropped) {
    // The page's load stays open on a picture that does not come: the last one would end it with
    // a layout at once.
    HeldAnswer never;
    m_server.addHandler("/w/never.png", never.handler(plainPng(10, 10, 255, 0, 0)));
    m_server.addRoute("/w/a.png", FixtureResponse::text(plainPng(40, 30, 255, 0, 0), 200, "image/png"));
    m_server.addRoute("/w/page.html",
        html(page("Moved",
            "<img src='a.png' style='display:block'><img src='never.png' width=10 height=10>"
            "<p>after the picture</p>")));
    // The page that replaces it comes once the layout of the one before has come back.
    HeldAnswer otherComes;
    m_server.addHandler("/w/other.html", [&otherComes](const FixtureRequest&) {
        otherComes.gate->wait(otherComes.stopping);
        return html(page("Other", "<p>another page</p>"));
    });
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "closed");
        m_web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 400));
        m_web->setDelegate(m_log);
        PageLayoutsByThread layouts;
        m_web->loadRequest({m_server.url("w/page.html")});
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_web->picturesArrived() == 1; }));
        const double height = m_web->scrollView()->contentSize().height;
        layouts.holdNextOnAWorker();
        advance(UIWebView::kPictureLayoutInterval);
        ASSERT_TRUE(layouts.waitUntilHeld(30)) << "no worker lays the page out";
        idle();
        EXPECT_EQ(m_web->scrollView()->contentSize().height, height) << "shown before its layout";

        if (replaced) {
            m_web->loadRequest({m_server.url("w/other.html")});
        } else {
            std::weak_ptr<UIWebView> gone = m_web;
            m_web.reset();
            EXPECT_TRUE(gone.expired()) << "the worker holds the view";
        }
        layouts.release();
        // Only the other page's request is left, held at the server.
        const int left = replaced ? 1 : 0;
        ASSERT_TRUE(
            RunLoop::main().runUntil([&] { return DispatchQueue::pendingWork().workerTasks <= left; }, 30));
        idle();
        EXPECT_EQ(layouts.onMain(), 0);
        if (!m_web) continue;
        EXPECT_EQ(m_web->pageTitle(), "Moved") << "the page shown until the other comes";
        otherComes.gate->open();
        waitForLoad();
        EXPECT_EQ(m_web->pageTitle(), "Other");
        EXPECT_EQ(m_log->take().back(), "finish");
        auto image = ViewRenderer::renderView(*m_web, 1);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixelsOfColour(*image, 0xff0000), 0) << "the page replaced came back";
    }
    never.release();
    otherComes.release();
}

// Every picture a page refuses shows as the grey box, at the size its header gives where the page
// leaves the size to the picture, and is logged on one line by its address. A file past the 4 MiB
// (as an 11.7 MB PNG is) left no mark at all where the page gave no size, and its line named no
// picture; a file that is no picture, or a picture that does not decode, left its box empty.
TEST_F(UIWebViewTests, EveryRefusedPictureShowsAsAGreyBoxAndIsLoggedByItsAddress) {
    std::string broken = plainPng(60, 50, 255, 0, 0);
    const size_t data = broken.find("IDAT") + 4;
    ASSERT_NE(data, std::string::npos + 4);
    std::fill(broken.begin() + std::ptrdiff_t(data), broken.end() - 12, '\x5a');
    const struct Case {
        const char* name;
        std::string file;
        bool bundled;
        const char* reason; // how the log line gives it
        CGSize ownSize; // the grey box where the page gives no size
    } cases[] = {
        {"a PNG past 4 MiB", withTail(plainPng(90, 70, 255, 0, 0), int(UIWebView::kMaxImageBytes)), false,
            "webview: larger than 4194304 bytes", CGSizeMake(90, 70)},
        {"a bundled PNG past 4 MiB", withTail(plainPng(90, 70, 255, 0, 0), int(UIWebView::kMaxImageBytes)),
            true, "webview: larger than 4194304 bytes", CGSizeMake(90, 70)},
        {"a file that is no picture", "not a picture", false, "image:", UIWebView::kMissingPictureSize},
        {"a PNG that does not decode", broken, false, "image:", CGSizeMake(60, 50)},
    };
    for (const Case& c : cases) {
        for (const bool sized : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (sized ? ", sized by the page" : ", of its own size"));
            const std::string folder = "g" + std::to_string(&c - cases) + (sized ? "s" : "o");
            const std::string tag = sized ? "<img src='p.png' width=150 height=100 style='display:block'>"
                                          : "<img src='p.png' style='display:block'>";
            const std::string body = "<body style='margin:0'>" + tag + "</body>";
            std::string pictureURL;
            testing::internal::CaptureStderr();
            if (c.bundled) {
                writeBundleFile(folder + "/p.png", c.file);
                writeBundleFile(folder + "/page.html", body);
                pictureURL = bundleURL(folder + "/p.png");
                loadSlowly(bundleURL(folder + "/page.html"));
            } else {
                m_server.addRoute("/" + folder + "/p.png", FixtureResponse::text(c.file, 200, "image/png"));
                m_server.addRoute("/" + folder + "/page.html", html(body));
                pictureURL = m_server.url(folder + "/p.png");
                loadSlowly(m_server.url(folder + "/page.html"));
            }
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(m_log->take().back(), "finish");
            EXPECT_NE(log.find("warning [webview] picture refused: " + pictureURL + " (" + c.reason),
                std::string::npos)
                << log;
            const CGSize box = sized ? CGSizeMake(150, 100) : c.ownSize;
            auto image = ViewRenderer::renderView(*m_web, 1);
            ASSERT_TRUE(image);
            EXPECT_EQ(pixelsOfColour(*image, 0xe6e6e6), int(box.width - 2) * int(box.height - 2));
            EXPECT_EQ(image->cgImage()->pixelAt(0, 0) & 0xffffff, 0xb3b3b3u) << "its edge";
        }
    }
}

} // namespace
