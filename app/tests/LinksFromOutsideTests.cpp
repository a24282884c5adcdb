// Links that come from outside: from pages, pushes and later launches. A host written in Unicode
// goes on in its ASCII form, one whose conversion would turn into another host is refused where
// the person sees it, and what a link carries stays out of the log. The program runs on a test's
// home; the desktop's opener is an "xdg-open" on PATH that writes down what it was given.
#include "app/HomeAdvertButton.h"
#include "app/SystemLinks.h"
#include "app/tests/AppTestFixture.h"
#include "app/tests/ProgramOnHome.h"
#include "content/AdWebViewController.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/FileUtil.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/UILabel.h"
#include "tests/support/ScopedEnvironment.h"
#include "ui/PXWebView.h"
#include "ui/PXWebViewController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both fullwidth-at-sign cases expect this warning; the test looks for it as a substring of the
// captured stderr, so its wording and quoting must match what the opener logs exactly.
constexpr const char* kWarning = "zepa warning [opener] the link's host turns into "
                                 "\"bank.example@evil.test\", which is no host name";
// Both joiner cases expect this warning, whether the character is written raw or percent-escaped.
constexpr const char* kJoinerWarning
    = "zepa warning [opener] the link's host holds a zero-width joiner or non-joiner where none may stand";

// Each test runs the program on a test home whose PATH starts with a temporary directory holding a
// fake xdg-open, so every link handed to the desktop ends up as a line in opened.txt and no real
// browser opens.
class LinksFromOutsideTests : public ProgramOnHomeTest {
protected:
    void SetUp() override {
        ProgramOnHomeTest::SetUp();
        setWelcomeVersion("1.2.0");
        // The script appends its first argument as one line, and openedLinks reads those lines
        // back; the chmod that follows makes it executable so that it can be found and run through
        // PATH.
        std::ofstream(m_opener / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << openedFile().string() << "\"\n";
        ::chmod((m_opener / "xdg-open").c_str(), 0755);
        // The push tests load this page through hosts under localhost, so it has to be served by
        // the loopback fixture server.
        m_pushServer.addRoute("/page.html",
            FixtureResponse::text("<html><body>新表情</body></html>", 200, "text/html; charset=utf-8"));
        // The program starts only after the opener script and the route exist, so its launches can
        // already use both.
        ASSERT_NO_FATAL_FAILURE(startOnHome());
    }

    std::filesystem::path openedFile() const { return m_opener / "opened.txt"; }

    /// The links the desktop's opener was given, once `count` came (real seconds, bounded).
    std::vector<std::string> openedLinks(size_t count) {
        std::vector<std::string> links;
        // Each poll rereads the whole file from the start, so a line still being written is simply
        // read again on the next poll. A count of 0 is used to check that nothing was opened; it
        // waits at most 0.3 seconds instead of 10.
        RunLoop::main().runUntil(
            [&] {
                links.clear();
                std::ifstream file(openedFile());
                for (std::string line; std::getline(file, line);)
                    links.push_back(line);
                return links.size() >= count;
            },
            count ? 10.0 : 0.3);
        return links;
    }

    /// The ad page the ad tile opens (offline: the bundled tips page), loaded.
    std::shared_ptr<AdWebViewController> openAdPage() {
        auto& app = UIApplication::sharedApplication();
        // advance(1) gives the tap's presentation time to finish before the presented controller
        // is read.
        app.tapView(*home(*m_delegate)->adButton());
        advance(1);
        // This is null when nothing is presented or when what is presented is not an ad page;
        // callers assert on the result.
        auto page = std::dynamic_pointer_cast<AdWebViewController>(
            m_delegate->navigationController()->presentedViewController());
        if (!page) return nullptr;
        EXPECT_EQ(page->adDict()["id"].asString(), PXAdSystem::kTipsAdId);
        // Waiting for the page to finish loading means followLink later starts from a page that
        // has already loaded.
        RunLoop::main().runUntil([&] { return !page->adWebView()->isLoading(); }, 5.0);
        advance(1);
        return page;
    }

    // Holds the fake xdg-open and the opened.txt file it writes.
    TempDir m_opener;
    // This member must be declared after m_opener, because members initialize in declaration order
    // and this one reads m_opener's path. /usr/bin and /bin stay on PATH after the test directory.
    ScopedEnvironment m_path {"PATH", m_opener.path().string() + ":/usr/bin:/bin"};
};

// Each case opens a fresh ad page and follows a browser link on it. An accepted link must reach
// the opener in exactly its expected ASCII form, with an empty HUD and no warning in the log. A
// refused link must open nothing, show the refused-host text and log its own warning. In both
// cases the ad page stays presented.
TEST_F(LinksFromOutsideTests,
    AnAdPagesBrowserLinkOpensAUnicodeHostInItsAsciiFormAndRefusesOneThatTurnsIntoAnother) {
    const struct {
        const char* name;
        std::string link;
        std::string opened; // "" when nothing may open
        std::string warning; // what the log says of a refused one
    } cases[] = {
        {"escaped", "zepa://browser?link=https%3A%2F%2F%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84%2F",
            "https://xn--e1afmkfd.xn--p1ai/", ""},
        {"as written", "zepa://browser?link=https://Bücher.example/straße",
            "https://xn--bcher-kva.example/stra%C3%9Fe", ""},
        {"fullwidth at sign", "zepa://browser?link=https://bank.example＠evil.test/login", "", kWarning},
        {"escaped fullwidth at sign",
            "zepa://browser?link=https%3A%2F%2Fbank.example%EF%BC%A0evil.test%2Flogin", "", kWarning},
        // Dropped, the zero-width non-joiner would make the host bank.example.
        {"zero-width non-joiner", "zepa://browser?link=https://ba\u200Cnk.example/login", "", kJoinerWarning},
        {"escaped zero-width joiner", "zepa://browser?link=https%3A%2F%2Fba%E2%80%8Dnk.example%2Flogin", "",
            kJoinerWarning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first means each case sees only the links it opened itself.
        std::filesystem::remove(openedFile());
        auto page = openAdPage();
        ASSERT_TRUE(page);
        // Stderr is captured only around the follow, so messages logged while the page opened do
        // not count toward this case.
        testing::internal::CaptureStderr();
        page->adWebView()->followLink(c.link);
        const auto opened = openedLinks(c.opened.empty() ? 0 : 1);
        // The pause lets the refusal's HUD text and log line appear before the capture ends.
        advance(0.1);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.opened.empty()) {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(hudText(), SystemLinks::kRefusedHostText);
            EXPECT_NE(log.find(c.warning), std::string::npos) << log;
        } else {
            EXPECT_EQ(opened, std::vector<std::string> {c.opened});
            EXPECT_EQ(hudText(), "");
            // An accepted link must produce no warning of any kind, not only the warnings these
            // cases expect.
            EXPECT_EQ(log.find("warning"), std::string::npos) << log;
        }
        EXPECT_EQ(m_delegate->navigationController()->presentedViewController(), page) << "the page stays";
        // The page and its HUD are closed, and the dismissal is given time to finish, before the
        // next case presents a new page.
        page->onBack();
        ProgressHUD::dismiss();
        advance(1);
    }
}

// A push delivered on a second launch opens its Unicode localhost host in the in-app browser, in
// its ASCII form, and the page is fetched from the test server exactly once. A second push, whose
// host converts into one containing an at sign, presents nothing, shows the refused-host text,
// logs a push-tagged warning and hands nothing to the desktop opener.
TEST_F(LinksFromOutsideTests, APushLinkWithAUnicodeHostOpensItsPageAndOneThatTurnsIntoAnotherHostIsRefused) {
    // Hosts under "localhost" are the loopback's: the page comes from the test's own server.
    const std::string port = std::to_string(m_pushServer.port());
    const std::string page = "http://пример.localhost:" + port + "/page.html";
    const std::string ascii = "http://xn--e1afmkfd.localhost:" + port + "/page.html";
    secondLaunch({"--open-push", R"({"d":{"ot":4,"u":")" + page + R"("}})"});
    auto presented = std::dynamic_pointer_cast<UINavigationController>(
        m_delegate->navigationController()->presentedViewController());
    ASSERT_TRUE(presented) << "the push opened no page";
    auto browser = std::dynamic_pointer_cast<PXWebViewController>(presented->topViewController());
    ASSERT_TRUE(browser);
    // Both the browser's URL and the request it actually loads must be the ASCII form.
    EXPECT_EQ(browser->urlString(), ascii);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return !browser->webView()->isLoading(); }, 5.0));
    EXPECT_EQ(browser->webView()->request().url, ascii);
    EXPECT_EQ(m_pushServer.requestCount("/page.html"), 1u);
    // Dismissing here means the check after the second push starts with nothing presented.
    presented->dismissViewControllerAnimated(false);
    advance(1);

    testing::internal::CaptureStderr();
    secondLaunch({"--open-push", R"({"d":{"ot":4,"u":"https://bank.example＠evil.test/login"}})"});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(m_delegate->navigationController()->presentedViewController());
    EXPECT_EQ(hudText(), SystemLinks::kRefusedHostText);
    EXPECT_NE(log.find("zepa warning [push] push link refused: the link's host turns into "
                       "\"bank.example@evil.test\", which is no host name"),
        std::string::npos)
        << log;
    EXPECT_TRUE(openedLinks(0).empty());
}

// A zero-width non-joiner in a push's host is refused before any request is made. Then, on a page
// the browser already shows, a link whose host holds a joiner is refused too, whether raw or
// escaped. The shown page and its URL stay, and the server sees no second request.
TEST_F(LinksFromOutsideTests, AHostWithAZeroWidthJoinerOutOfPlaceIsRefusedOnAPushAndInTheAppsPage) {
    // Dropped, the joiner would make the host "bank.localhost", which the test's server answers.
    const std::string port = std::to_string(m_pushServer.port());
    // The pieces are concatenated so that U+200C sits inside the host, between the two raw-string
    // parts.
    secondLaunch({"--open-push",
        R"({"d":{"ot":4,"u":"http://ba)" + std::string("\u200C") + "nk.localhost:" + port
            + R"(/page.html"}})"});
    EXPECT_FALSE(m_delegate->navigationController()->presentedViewController());
    EXPECT_EQ(hudText(), SystemLinks::kRefusedHostText);
    // No request arrives, even though the same host without the character would be answered by
    // this server.
    EXPECT_EQ(m_pushServer.requestCount("/page.html"), 0u);
    ProgressHUD::dismiss();
    advance(1);

    // A page the app shows: a link to such a host, as written and as the page's resolver escapes it.
    secondLaunch({"--open-push", R"({"d":{"ot":4,"u":"http://127.0.0.1:)" + port + R"(/page.html"}})"});
    auto presented = std::dynamic_pointer_cast<UINavigationController>(
        m_delegate->navigationController()->presentedViewController());
    ASSERT_TRUE(presented);
    auto browser = std::dynamic_pointer_cast<PXWebViewController>(presented->topViewController());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !browser->webView()->isLoading(); }, 5.0));
    ASSERT_EQ(m_pushServer.requestCount("/page.html"), 1u);
    // U+200D written raw, and U+200C percent-escaped.
    for (const std::string host : {"ba\u200Dnk.localhost", "ba%E2%80%8Cnk.localhost"}) {
        SCOPED_TRACE(host);
        // Clearing the previous case's HUD means hudText then reflects only this follow.
        ProgressHUD::dismiss();
        advance(1);
        testing::internal::CaptureStderr();
        browser->webView()->followLink("http://" + host + ":" + port + "/page.html");
        // Only a short wait is needed, because a refused link should start no load at all.
        RunLoop::main().runUntil([&] { return !browser->webView()->isLoading(); }, 1.0);
        advance(1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(hudText(), SystemLinks::kRefusedHostText);
        EXPECT_NE(log.find("zero-width joiner or non-joiner"), std::string::npos) << log;
        EXPECT_EQ(m_pushServer.requestCount("/page.html"), 1u) << "no second load";
        EXPECT_EQ(browser->webView()->request().url, "http://127.0.0.1:" + port + "/page.html");
    }
    presented->dismissViewControllerAnimated(false);
    advance(1);
}

// A link that nothing in the app handles is logged on a second launch as scheme, host and path
// only. Its query and fragment, which carry the token, are left out of the log.
TEST_F(LinksFromOutsideTests, ALinkNoPartOfTheAppTakesIsLoggedWithoutWhatItCarries) {
    testing::internal::CaptureStderr();
    // This launch is expected to end with kExitHomeInUse.
    secondLaunch({"nohandler://login/done?token=s3cret&user=me#code=s3cret"}, ZepaProgram::kExitHomeInUse);
    const std::string log = testing::internal::GetCapturedStderr();
    // The newline right after the path shows that nothing more follows the path on that log line.
    EXPECT_NE(log.find("zepa: not handled: nohandler://login/done\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

} // namespace
