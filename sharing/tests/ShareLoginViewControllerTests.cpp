/*
 * Exercises ShareLoginViewController's web logins for Sina, Tencent Qzone and Tencent Weibo, and
 * RenRen, against fixture endpoints on a manual clock. Each test presents the screen through open,
 * which waits for the login page and takes the state value from its request. Redirects are then
 * fed to the web-view decision method with that state. The tests cover which redirects are loaded
 * or intercepted, when a code or fragment token is taken, how refusals and failures close or stay,
 * and how the title looks. ShareLoginAccountReadTests covers the account read after a Sina token:
 * its deadline, its size bound and leaving the screen while it runs.
 */
#include "Utilities/LocalizedStrings.h"
#include "kit/net/Reachability.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UINavigationController.h"
#include "sharing/PXShareClientRenRen.h"
#include "sharing/ShareLoginViewController.h"
#include "sharing/tests/ShareScreenTestSupport.h"
#include "tests/support/SnapshotReference.h"

namespace {

using Endpoint = SocialNetworkFixture::Endpoint;
// SetUp installs this as RenRen's redirect setting, and the RenRen test builds its redirects from
// it.
constexpr const char* kRenRenRedirect = "http://127.0.0.1:9/renren/back";

// Takes the text after the first "name=" up to the next '&' or the end. For "...?state=xy&a=1" and
// "state", start lands after "state=" and the result is "xy". With no '&', find gives npos and
// substr runs to the end.
std::string queryField(const std::string& url, const std::string& name) {
    const auto at = url.find(name + "=");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 1;
    return url.substr(start, url.find('&', start) - start);
}

// Counts delegate successes so tests can assert that a failed or unfinished login never reported
// one.
struct LoginListener : ShareLoginViewControllerDelegate {
    int successes {0};
    void shareLoginSuccessWithClient(PXShareBaseClient&, const Value&) override { ++successes; }
};

class ShareLoginViewControllerTests : public ShareScreenTest {
protected:
    void SetUp() override {
        ShareScreenTest::SetUp();
        AppSettings::setOverride(PXShareClientRenRen::kRedirectURIKey, Value(kRenRenRedirect));
        m_window->setRootViewController(m_root);
        advance(1);
        // The shared Sina client is logged out so every test starts from no stored authentication.
        PXShareClientSina::clientFromType(kShareClientTypeSina)->cleanAuthentication();
    }
    /// Presents the login screen for the client as the compose screen does, and waits for its page.
    std::shared_ptr<ShareLoginViewController> open(std::shared_ptr<PXShareBaseClient> client) {
        // The delegate is set before presenting, so a success during the flow is counted.
        auto login = ShareLoginViewController::initWithShareClient(std::move(client));
        login->setDelegate(m_listener);
        auto navigation = UINavigationController::create(login);
        navigation->setNavigationBarHidden(true);
        m_root->presentViewController(navigation, true);
        advance(1);
        // Waiting for the page to finish loading is what makes its request URL, and so its state,
        // available.
        EXPECT_TRUE(waitFor([&] { return !login->loginWebView()->isLoading(); }));
        // The state is stored in the fixture, so every redirect built later carries the value this
        // page issued.
        m_state = queryField(login->loginWebView()->request().url, "state");
        EXPECT_FALSE(m_state.empty());
        return login;
    }
    // Calls the web view's decision directly as a clicked link. True means the page loads; false
    // means the controller handled the URL itself.
    bool shouldLoad(ShareLoginViewController& login, const std::string& url) {
        return login.webViewShouldStartLoad(
            *login.loginWebView(), NSURLRequest {url}, UIWebViewNavigationType::LinkClicked);
    }
    // True while the root still presents something, so false means the login screen was dismissed.
    bool isOpen() const { return m_root->presentedViewController() != nullptr; }

    std::shared_ptr<UIViewController> m_root = std::make_shared<UIViewController>();
    std::shared_ptr<LoginListener> m_listener = std::make_shared<LoginListener>();
    std::string m_state;
};

} // namespace

TEST_F(ShareLoginViewControllerTests, SinaCodeIsTakenOnlyFromTheRedirectWithOurState) {
    // The token endpoint always answers 400 with an error body, so any exchange in this test
    // fails.
    m_networks.answer(
        Endpoint::SinaAccessToken, FixtureResponse::json(R"({"error":"later","error_code":21327})", 400));
    auto login = open(PXShareClientSina::clientFromType(kShareClientTypeSina));
    struct Case {
        std::string url;
        bool loads;
        size_t exchanges; // token requests so far
    };
    const std::string redirect = kSinaRedirect;
    // Loading shows the controller left the URL to the page. A forged state is refused without an
    // exchange. None of the four cases may reach the token endpoint.
    const std::vector<Case> cases {
        {m_server.url("/evil?code=abc&state=" + m_state), true, 0}, // a look-alike page
        {redirect + "/more?code=abc&state=" + m_state, true, 0}, // not the exact address
        {redirect + "?code=abc&state=forged", false, 0},
        {redirect + "?code=&state=" + m_state, true, 0}, // no code: the page shows what it says
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shouldLoad(*login, c.url), c.loads) << c.url;
        // A tenth of a second lets any exchange the decision started reach the fixture before the
        // count is read.
        advance(0.1);
        EXPECT_EQ(m_networks.requests(Endpoint::SinaAccessToken).size(), c.exchanges) << c.url;
    }
    // The state answered once is spent; a new page brings a new one. Its code, without what
    // follows the "&", is exchanged.
    login->actionBack();
    advance(1);
    // Reopening issues a new page, and open stores its new state in the fixture.
    login = open(PXShareClientSina::clientFromType(kShareClientTypeSina));
    EXPECT_FALSE(shouldLoad(*login, redirect + "?code=a%2Bbc&state=" + m_state + "&from=page"));
    ASSERT_TRUE(waitFor([&] { return m_networks.requests(Endpoint::SinaAccessToken).size() == 1; }));
    // %2B is percent-decoded, so the exchanged code is a+bc.
    EXPECT_EQ(m_networks.requests(Endpoint::SinaAccessToken).back().formFields()["code"], "a+bc");
    // The failed exchange shows its text; the alert's button closes the screen.
    ASSERT_TRUE(waitFor([&] { return login->failureAlert() != nullptr; }));
    EXPECT_FALSE(login->failureAlert()->title().empty());
    // Index 0 is the alert's only button checked here; tapping it dismisses the login screen.
    login->failureAlert()->tapButtonAtIndex(0);
    advance(1);
    EXPECT_FALSE(isOpen());
}

TEST_F(ShareLoginViewControllerTests, SinaRefusalClosesAndOtherErrorsStay) {
    auto login = open(PXShareClientSina::clientFromType(kShareClientTypeSina));
    // Another error loads its page, so the person sees it.
    EXPECT_TRUE(shouldLoad(*login, std::string(kSinaRedirect) + "?error_code=21331&state=" + m_state));
    advance(1);
    EXPECT_TRUE(isOpen());
    // This redirect carries an error together with a different error code; it is intercepted and
    // closes the screen, unlike the one just above.
    EXPECT_FALSE(
        shouldLoad(*login, std::string(kSinaRedirect) + "?error=denied&error_code=21330&state=" + m_state));
    advance(1);
    EXPECT_FALSE(isOpen());
}

TEST_F(ShareLoginViewControllerTests, TencentTokenAndExpiryComeFromTheFragment) {
    struct Case {
        std::string fragment; // after the state
        double expiresIn;
    };
    // There is one case; the wall time is read before the redirect, and the manual clock does not
    // move in between, so the expiry must equal now plus expires_in exactly.
    for (const auto& c : std::vector<Case> {{"&access_token=tok&expires_in=3600", 3600}}) {
        auto client = PXShareBaseClient::clientFromType(kShareClientTypeQzone);
        auto login = open(client);
        const double now = Clock::current().wallNow();
        // A leading fragment field whose value holds another '=' does not stop state and the token
        // from being read.
        EXPECT_FALSE(shouldLoad(*login, std::string(kQQRedirect) + "#x=a=b&state=" + m_state + c.fragment));
        auto tencent = std::dynamic_pointer_cast<PXShareToTencentClient>(client);
        EXPECT_DOUBLE_EQ(tencent->expirationDate(), now + c.expiresIn);
        ASSERT_TRUE(waitFor([&] { return !m_networks.requests(Endpoint::QQOpenId).empty(); }));
        // The open-id request carries the token taken from the fragment in its query.
        EXPECT_NE(
            m_networks.requests(Endpoint::QQOpenId).back().query.find("access_token=tok"), std::string::npos);
        login->actionBack();
        advance(1);
        EXPECT_FALSE(isOpen());
        // Clearing the server's requests keeps the next case's checks to its own traffic.
        m_server.clearRequests();
    }
    // A token without a lifetime would be kept for ever: the login fails before the open id is
    // asked for.
    auto client = PXShareBaseClient::clientFromType(kShareClientTypeQzone);
    auto login = open(client);
    EXPECT_FALSE(shouldLoad(*login, std::string(kQQRedirect) + "#state=" + m_state + "&access_token=tok"));
    advance(1);
    ASSERT_TRUE(login->failureAlert());
    // The failure alert carries this fixed title.
    EXPECT_EQ(login->failureAlert()->title(), "登录失败，请稍后再试！");
    EXPECT_TRUE(m_networks.requests(Endpoint::QQOpenId).empty());
    EXPECT_FALSE(client->isAuthorized());
}

TEST_F(ShareLoginViewControllerTests, RenRenRefusalDismissesAndOtherDescriptionsStay) {
    auto login = open(PXShareBaseClient::clientFromType(kShareClientTypeRenRen));
    shouldLoad(
        *login, std::string(kRenRenRedirect) + "?error=x&error_description=The+end-user+denied+logon.+again");
    advance(1);
    EXPECT_TRUE(isOpen());
    shouldLoad(
        *login, std::string(kRenRenRedirect) + "?error=x&error_description=The+end-user+denied+logon.");
    advance(1);
    EXPECT_FALSE(isOpen());
    // Dismissal also drops the controller's client.
    EXPECT_FALSE(login->baseClient());
}

TEST_F(ShareLoginViewControllerTests, TitleNamesTheNetworkAndEveryOpeningStartsAFreshPage) {
    auto qq = open(PXShareBaseClient::clientFromType(kShareClientTypeTencentWeibo));
    EXPECT_EQ(
        qq->titleButton()->titleForState(UIControlStateNormal), ShareLoginViewController::kTencentTitle);
    // The state of the first page is kept to compare with the next opening's.
    const std::string first = m_state;
    qq->actionBack();
    advance(1);
    auto again = open(PXShareBaseClient::clientFromType(kShareClientTypeTencentWeibo));
    // A second opening of the same network must not reuse the earlier state.
    EXPECT_NE(m_state, first);
    again->actionBack();
    advance(1);
    auto sina = open(PXShareClientSina::clientFromType(kShareClientTypeSina));
    EXPECT_EQ(sina->titleButton()->titleForState(UIControlStateNormal), "新浪微博");
    // The logo and the name do not touch.
    auto title = sina->titleButton();
    title->layoutIfNeeded();
    ASSERT_TRUE(title->imageView()->image());
    // At least 6 points separate the logo's right edge from the label's left edge.
    EXPECT_GE(title->titleLabel()->frame().origin.x - CGRectGetMaxX(title->imageView()->frame()), 6);
    EXPECT_TRUE(screenMatchesReference("share_login_screen.png"));
    expectReadableOnItsBar(*sina->titleButton());
}

TEST_F(ShareLoginViewControllerTests, TheLoginScreenOnTheShortScreen) {
    // The base SetUp built its window for the tall screen, so a new key window sized for the short
    // height replaces it.
    UIScreen::setMainScreenHeight(UIScreen::kShortHeight);
    m_window = UIWindow::create(UIScreen::mainScreen().bounds());
    m_window->makeKeyAndVisible();
    m_window->setRootViewController(m_root);
    advance(1);
    auto sina = open(PXShareClientSina::clientFromType(kShareClientTypeSina));
    EXPECT_TRUE(screenMatchesReference("share_login_screen-480.png"));
    expectReadableOnItsBar(*sina->titleButton());
    // Under the short page the screen's pattern shows, not a flat colour.
    auto screen = ViewRenderer::renderScreen(1);
    ASSERT_TRUE(screen);
    // In the area given to pixelsOtherThan, more than 200 pixels differ from each of the two flat
    // colours, so neither colour fills it.
    EXPECT_GT(pixelsOtherThan(*screen, 0xffffff, 400, 480), 200);
    EXPECT_GT(pixelsOtherThan(*screen, 0xf6f4f0, 400, 480), 200);
    // The tall height is put back before teardown runs.
    UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
}

TEST_F(ShareLoginViewControllerTests, PageFailingOfflineShowsTheOfflineAlertWhoseButtonCloses) {
    // The API base points at a port that refuses connections and reachability reports offline, so
    // the page load fails and the offline alert's title is expected.
    AppSettings::setOverride(PXShareClientSina::kAPIBaseURLKey, Value("http://127.0.0.1:9"));
    ScopedReachability offline(ReachabilityStatus::NotReachable);
    auto login = ShareLoginViewController::initWithShareClient(
        PXShareClientSina::clientFromType(kShareClientTypeSina));
    // Presented without a navigation controller; isOpen still tracks it through the root.
    m_root->presentViewController(login, true);
    ASSERT_TRUE(waitFor([&] { return login->failureAlert() != nullptr; }));
    EXPECT_EQ(login->failureAlert()->title(), LocalizedStrings::text("GUI_TEXT_TIP_TITLE"));
    // The loading spinner must stop once the failure alert shows.
    EXPECT_FALSE(login->loadActivityIndicatorView()->isAnimating());
    login->failureAlert()->tapButtonAtIndex(0);
    advance(1);
    EXPECT_FALSE(isOpen());
}

// A Sina server whose login works but whose account answer does not come: the HUD that covers
// every screen lasts no longer than the request's deadline, and the person hears the login failed.
class ShareLoginAccountReadTests : public ShareLoginViewControllerTests {
protected:
    // Passes the fixture's own code with the page's state, then waits until the user-show request
    // is sent, so the test starts while the account is being read.
    std::shared_ptr<ShareLoginViewController> logInUntilTheAccountIsRead() {
        auto login = open(PXShareClientSina::clientFromType(kShareClientTypeSina));
        shouldLoad(*login,
            std::string(kSinaRedirect) + "?code=" + SocialNetworkFixture::kSinaCode + "&state=" + m_state);
        EXPECT_TRUE(waitFor([&] { return m_networks.requestCount(Endpoint::SinaUserShow) > 0; }));
        return login;
    }
    // The read is in progress exactly while the HUD shows the controller's user-info status.
    static bool readingTheAccount() {
        return ProgressHUD::isVisible()
            && ProgressHUD::sharedView()->status() == ShareLoginViewController::kUserInfoStatus;
    }
};

TEST_F(ShareLoginAccountReadTests, AnAnswerThatDoesNotComeEndsAtTheDeadline) {
    // The user-show answer is held and never sent, so only the deadline can end the read.
    m_networks.fail(Endpoint::SinaUserShow, SocialNetworkFixture::Failure::Timeout);
    auto login = logInUntilTheAccountIsRead();
    ASSERT_TRUE(waitFor([&] { return m_networks.isHolding(Endpoint::SinaUserShow); }));
    EXPECT_TRUE(readingTheAccount());
    // One second before the deadline the HUD is still up. The two one-second steps below reach it
    // and let the failure settle, after which the HUD is gone and an alert shows.
    advance(PXShareBaseClient::kAnswerBounds.deadline - 1);
    EXPECT_TRUE(readingTheAccount());
    advance(1);
    advance(1);
    EXPECT_FALSE(ProgressHUD::isVisible());
    ASSERT_TRUE(login->failureAlert());
    EXPECT_EQ(m_listener->successes, 0);
    // The token exchange succeeded, but the failed account read leaves the client unauthorized.
    EXPECT_FALSE(PXShareClientSina::clientFromType(kShareClientTypeSina)->isAuthorized());
}

TEST_F(ShareLoginAccountReadTests, AnAnswerLargerThanAnAccountEndsTheReadAtOnce) {
    // The padding alone is maxBytes long, so the body is still valid JSON but exceeds the answer
    // bound.
    const std::string padding(PXShareBaseClient::kAnswerBounds.maxBytes, ' ');
    m_networks.answer(Endpoint::SinaUserShow,
        FixtureResponse::json(R"({"id":42,"screen_name":"小明",)" + padding + R"("profile_image_url":""})"));
    auto login = logInUntilTheAccountIsRead();
    // The failure comes from the size bound, without waiting for the deadline.
    ASSERT_TRUE(waitFor([&] { return login->failureAlert() != nullptr; }));
    advance(1);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(m_listener->successes, 0);
}

TEST_F(ShareLoginAccountReadTests, LeavingTheScreenEndsTheReadAndSaysTheLoginDidNotFinish) {
    m_networks.fail(Endpoint::SinaUserShow, SocialNetworkFixture::Failure::Timeout);
    auto login = logInUntilTheAccountIsRead();
    ASSERT_TRUE(waitFor([&] { return m_networks.isHolding(Endpoint::SinaUserShow); }));
    EXPECT_TRUE(readingTheAccount());
    // Going back during the read dismisses the screen and cancels the client's request.
    login->actionBack();
    advance(1);
    EXPECT_FALSE(isOpen());
    EXPECT_FALSE(PXShareClientSina::clientFromType(kShareClientTypeSina)->shareRequest());
    ASSERT_TRUE(ProgressHUD::isVisible());
    // The HUD switches to the unfinished-login status instead of disappearing.
    EXPECT_EQ(ProgressHUD::sharedView()->status(), ShareLoginViewController::kLoginUnfinishedStatus);
    // The notice goes by itself, and nothing comes back later.
    advance(ProgressHUD::displayDurationForString(ShareLoginViewController::kLoginUnfinishedStatus));
    advance(1);
    EXPECT_FALSE(ProgressHUD::isVisible());
    // The held answer is released and a whole deadline passes; neither the HUD nor a success
    // returns.
    m_networks.releaseHeld();
    advance(PXShareBaseClient::kAnswerBounds.deadline);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(m_listener->successes, 0);
}

// A person's Sina login on the page: the link of its account leads to the redirect, whose code
// is exchanged for a token once, and the screen reads the account and closes.
TEST_F(ShareLoginViewControllerTests, ASinaLoginOnItsPageExchangesItsCodeOnce) {
    // The web view follows the link as a person's tap would; the exchange and the account read
    // each happen once, and the fixture's token ends up on the client.
    auto client = PXShareClientSina::clientFromType(kShareClientTypeSina);
    auto login = open(client);
    const std::string redirect = kSinaRedirect;
    login->loginWebView()->followLink(
        redirect + "?code=" + SocialNetworkFixture::kSinaCode + "&state=" + m_state);
    ASSERT_TRUE(waitFor([&] { return m_listener->successes == 1; }));
    advance(1);
    EXPECT_EQ(m_networks.requests(Endpoint::SinaAccessToken).size(), 1u);
    EXPECT_EQ(m_networks.requests(Endpoint::SinaUserShow).size(), 1u);
    EXPECT_EQ(client->accessToken(), SocialNetworkFixture::kSinaToken);
    EXPECT_FALSE(isOpen());
}
