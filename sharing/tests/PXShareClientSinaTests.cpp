/*
 * Checks the Sina client against a fixture server and a fake app scheme. It covers posts with
 * status, token and a location sent only once; how post answers and error codes map to texts;
 * expired and revoked logins; swapping a code for a token; the host and state checks on the web
 * redirect; user info and where the login is stored; mention search; following; drafts and topics;
 * SSO through the app; and cancelled posts. The factory hands out one shared Sina client, so SetUp
 * resets its login, location, topic type and user-info saving and wires in a fresh Listener, and
 * TearDown cancels any post and logs out. SetUp also writes a SinaError.plist with two codes, so
 * their texts can be asserted.
 */
#include "Utilities/LocalizedStrings.h"
#include "Utilities/PXNetWorking.h"
#include "kit/dispatch/Clock.h"
#include "kit/net/HttpClient.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SecureStore.h"
#include "kit/uikit/UIApplication.h"
#include "sharing/PXShareClientSina.h"
#include "sharing/tests/SharingTestSupport.h"

namespace {

using Endpoint = SocialNetworkFixture::Endpoint;
constexpr Endpoint kUpload = Endpoint::SinaUpload;
constexpr Endpoint kToken = Endpoint::SinaAccessToken;
constexpr Endpoint kShow = Endpoint::SinaUserShow;
constexpr Endpoint kAtSearch = Endpoint::SinaMentionSearch;
constexpr Endpoint kCreate = Endpoint::SinaFriendshipCreate;
// The redirect a web login must match, both host and path, before it counts.
constexpr const char* kRedirect = "http://cb.example/pexilo.php";

/// Records every callback as one line.
struct Listener : PXShareBaseClientDelegate,
                  PXShareBaseClientLoginDelegate,
                  PXShareBaseClientUserInfoDelegate,
                  PXShareBaseClientUploadImageDelegate,
                  PXShareBaseClientFollowersDelegate {
    // seen keeps callbacks in the order they arrive; followers keeps the last suggestion list.
    std::vector<std::string> seen;
    std::vector<std::string> followers;
    void authenticationFailureWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("auth-failure " + info);
    }
    void loginSuccessWithClient(PXShareBaseClient&, const Value&) override { seen.push_back("login"); }
    // login-failed lines carry the error's domain and code, so the tests can tell a mapped text
    // from the server's own description.
    void loginFailedWithClient(PXShareBaseClient&, const std::optional<PXShareError>& error) override {
        seen.push_back("login-failed " + (error ? error->domain + " " + std::to_string(error->code) : ""));
    }
    void applicationDidFailedOpenSSOClient(PXShareBaseClient&) override { seen.push_back("no-app"); }
    void getUserInfoSuccessWithClient(PXShareBaseClient&, const Value& info) override {
        // Reads the name from the sina_screenname field of the info the client passes on.
        seen.push_back("user " + info["sina_screenname"].asString());
    }
    void getUserInfoFailWithClient(PXShareBaseClient&, const PXShareError& error) override {
        seen.push_back("user-failed " + error.domain + " " + std::to_string(error.code));
    }
    void shareSuccessWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("shared " + info);
    }
    void shareFailedWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("share-failed " + info);
    }
    void getFollowersSuccessWithClient(PXShareBaseClient&, const std::vector<std::string>& names) override {
        followers = names;
        seen.push_back("followers");
    }
    void getFollowersFailedWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("followers-failed " + info);
    }
};

class PXShareClientSinaTests : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        AppSettings::setOverride(PXShareClientSina::kRedirectURIKey, Value(kRedirect));
        AppSettings::setOverride(PXShareClientSina::kOfficialAccountKey, Value("1111111111"));
        // The plist maps two codes to texts, and the tests below expect exactly these texts for
        // 21327 and 20012.
        ASSERT_TRUE(PropertyList::writeFile(bundle() / "SinaError.plist",
            Value(Value::Dict {{"21327", Value("授权已过期")}, {"20012", Value("文字太长")}})));
        // The reset has to happen here, because the client is the shared object the earlier tests
        // changed.
        m_client->cleanAuthentication();
        m_client->setLocation(std::nullopt);
        m_client->setTopicType(0);
        m_client->setUserInfoSave(true);
        m_client->setDelegate(m_listener);
        m_client->setLoginDelegate(m_listener);
        m_client->setUserInfoDelgate(m_listener);
        m_client->setUpLoadImageDelegate(m_listener);
        m_client->setFollowersDelegate(m_listener);
    }
    // Cancels any post still in flight and removes the app-scheme handler, so the handler from the
    // SSO test does not carry over.
    void TearDown() override {
        m_client->cancelShareRequest();
        m_client->cleanAuthentication();
        UIApplication::sharedApplication().unregisterURLHandler(SinaWeibo::kAppScheme);
        SharingTest::TearDown();
    }

    // Stores a login with an id, a token and a name but no expiry date, which is enough for posts
    // to go out.
    void logIn() {
        m_client->setUserId("42");
        m_client->setAccessToken("tok-secret");
        m_client->setUserName("小明");
        m_client->saveAuthentication();
    }
    void waitForCallbacks(size_t count) {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_listener->seen.size() >= count; }))
            << "callbacks seen: " << m_listener->seen.size();
    }
    // Sends the bytes "GIF" as the image; the request then shows them under the pic field.
    void post(const std::string& status) { m_client->shareWithStatusImageData(status, {'G', 'I', 'F'}); }
    FixtureRequest lastRequest(Endpoint endpoint) { return m_networks.lastRequest(endpoint); }

    // This is the same object every other test in the file uses.
    std::shared_ptr<PXShareClientSina> m_client = PXShareClientSina::clientFromType(kShareClientTypeSina);
    std::shared_ptr<Listener> m_listener = std::make_shared<Listener>();
};

} // namespace

TEST_F(PXShareClientSinaTests, PostSendsItsFieldsAndALocationOnlyOnce) {
    logIn();
    m_networks.answer(kUpload, FixtureResponse::json(R"({"id":1})"));
    // The location goes out with the next post only: the first request carries lat and long as
    // strings with six decimals, and the second carries neither.
    m_client->setLocation(CLLocationCoordinate2D {30.5, 120.25});
    // A blank status is replaced by the default caption.
    post("  ");
    waitForCallbacks(1);
    auto first = lastRequest(kUpload);
    EXPECT_EQ(first.multipartField("status"), "分享图片");
    EXPECT_EQ(first.multipartField("access_token"), "tok-secret");
    EXPECT_EQ(first.multipartField("lat"), "30.500000");
    EXPECT_EQ(first.multipartField("long"), "120.250000");
    EXPECT_NE(first.body.find("filename=\"myphoto.jpg\"\r\nContent-Type: image/jpeg"), std::string::npos);
    EXPECT_EQ(first.multipartField("pic"), "GIF");
    EXPECT_EQ(m_listener->seen[0], "shared " + LocalizedStrings::text("GUI_TEXT_SHARE_TO_SINA_SUCCESS"));

    post("a");
    waitForCallbacks(2);
    auto second = lastRequest(kUpload);
    EXPECT_EQ(second.multipartField("status"), "a");
    EXPECT_FALSE(second.multipartField("lat"));
    EXPECT_FALSE(second.multipartField("long"));
}

// Code 20019 is not in the plist and gets a generic text that includes the code. 20012, sent as a
// string, is found there. A 500 with a good body, an empty error code, a JSON array and an HTML
// 502 all give the timeout text.
TEST_F(PXShareClientSinaTests, PostAnswersMapToTheirTexts) {
    const std::string timeout = "share-failed 抱歉，新浪服务器连接超时，请重试";
    const struct {
        FixtureResponse response;
        std::string expected;
    } cases[] = {
        {FixtureResponse::json(R"({"error_code":20019})", 400), "share-failed 分享失败，error(20019)"},
        {FixtureResponse::json(R"({"error_code":"20012"})", 400), "share-failed 文字太长"},
        {FixtureResponse::json(R"({"id":1})", 500), timeout},
        {FixtureResponse::json(R"({"error_code":""})", 200), timeout},
        {FixtureResponse::json("[1,2]"), timeout},
        {FixtureResponse::text("<html>", 502), timeout},
    };
    size_t seen = 0;
    for (const auto& [response, expected] : cases) {
        logIn();
        m_networks.answer(kUpload, response);
        post("hello");
        waitForCallbacks(++seen);
        EXPECT_EQ(m_listener->seen.back(), expected);
        // resultInfo keeps the text without its "share-failed " prefix.
        EXPECT_EQ(m_client->resultInfo(), expected.substr(expected.find(' ') + 1));
    }
}

TEST_F(PXShareClientSinaTests, RevokedTokenOnAPostCleansTheLogin) {
    logIn();
    // 21327 counts as an invalid token: the callback carries its plist text, and both the login
    // and the stored token are removed.
    m_networks.answer(kUpload, FixtureResponse::json(R"({"error_code":21327})"));
    post("hello");
    waitForCallbacks(1);
    EXPECT_EQ(m_listener->seen[0], "auth-failure 授权已过期");
    EXPECT_FALSE(m_client->isAuthorized());
    EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareClientSina::kTokenKey));

    logIn();
    // 21501 is not in the plist, so the text is a generic one that includes the code.
    m_networks.answer(kUpload, FixtureResponse::json(R"({"error_code":21501})"));
    post("hello");
    waitForCallbacks(2);
    EXPECT_EQ(m_listener->seen[1], "auth-failure 授权失效或已取消，error_code = 21501");
}

TEST_F(PXShareClientSinaTests, ExpiredStoredLoginIsReportedWithoutSending) {
    ScopedManualClock clock;
    logIn();
    // The exchange grants a 60-second token, which sets the expiry that the clock then passes.
    m_networks.answer(kToken, FixtureResponse::json(R"({"uid":"42","access_token":"t2","expires_in":60})"));
    m_client->requestAccessTokenWith("code");
    waitForCallbacks(1);
    m_client->setUserName("小明");
    m_client->saveAuthentication();
    EXPECT_TRUE(m_client->isAuthorized());

    // 61 seconds later isAuthorized is false, and a post reports the expiry at once, with no
    // request sent and no run of the loop.
    clock->advance(61);
    EXPECT_FALSE(m_client->isAuthorized());
    post("hello");
    EXPECT_EQ(m_listener->seen.back(), "auth-failure 授权已过期，请重新登录");
    EXPECT_EQ(m_networks.requestCount(kUpload), 0u);
}

// The exchange is a POST that sends client_secret only in the form body and never in the query;
// success sets the user id and makes authorizedMethod 2.
TEST_F(PXShareClientSinaTests, CodeExchangeSendsTheSecretInTheBodyAndNeedsAnAccount) {
    m_networks.answer(kToken, FixtureResponse::json(R"({"uid":"42","access_token":"tok","expires_in":60})"));
    m_client->requestAccessTokenWith("the-code");
    waitForCallbacks(1);
    auto request = lastRequest(kToken);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query.find("secret"), std::string::npos);
    auto fields = request.formFields();
    EXPECT_EQ(fields["client_secret"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(fields["code"], "the-code");
    EXPECT_EQ(fields["grant_type"], "authorization_code");
    EXPECT_EQ(fields["redirect_uri"], kRedirect);
    EXPECT_EQ(m_listener->seen[0], "login");
    EXPECT_EQ(m_client->userId(), "42");
    EXPECT_EQ(m_client->authorizedMethod(), 2);

    // A missing uid or token, or unreadable text, gives the generic server text with code 0. 21327
    // takes its plist text, and an unknown code takes the server's error_description together with
    // its code.
    const std::pair<FixtureResponse, std::string> failures[] = {
        {FixtureResponse::json(R"({"access_token":"tok"})"), "login-failed 服务器错误或超时！ 0"},
        {FixtureResponse::json(R"({"uid":"42"})"), "login-failed 服务器错误或超时！ 0"},
        {FixtureResponse::json(R"({"error_code":21327,"error":"x"})", 400), "login-failed 授权已过期 21327"},
        {FixtureResponse::json(R"({"error_code":21999,"error_description":"bad code"})", 400),
            "login-failed bad code 21999"},
        {FixtureResponse::text("garbage", 500), "login-failed 服务器错误或超时！ 0"},
    };
    size_t seen = 1;
    for (const auto& [response, expected] : failures) {
        m_networks.answer(kToken, response);
        m_client->requestAccessTokenWith("c");
        waitForCallbacks(++seen);
        EXPECT_EQ(m_listener->seen.back(), expected);
    }
}

// The login page asks for a code and carries a state of 32 characters.
TEST_F(PXShareClientSinaTests, WebRedirectCountsOnlyFromOurAddressWithOurState) {
    m_networks.answer(kToken, FixtureResponse::json(R"({"uid":"42","access_token":"tok"})"));
    auto page = SDKIncomingURL::parse(m_client->oauthURLRequest());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->path, "/oauth2/authorize");
    EXPECT_EQ(page->field("response_type"), "code");
    EXPECT_EQ(page->field("redirect_uri"), kRedirect);
    const std::string state = page->field("state");
    ASSERT_EQ(state.size(), 32u);

    // Another host, and a host that only begins with the registered name, are both refused. The
    // right address with a wrong state is handled and returns true, but sends nothing.
    EXPECT_FALSE(m_client->handleOAuthRedirect("http://evil.example/pexilo.php?code=x&state=" + state));
    EXPECT_FALSE(m_client->handleOAuthRedirect("http://cb.example/pexilo.php.evil/?code=x&state=" + state));
    EXPECT_TRUE(m_client->handleOAuthRedirect(std::string(kRedirect) + "?code=x&state=wrong"));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_networks.requestCount(kToken), 0u);

    // The matching state starts exactly one exchange, using the code from the redirect.
    EXPECT_TRUE(m_client->handleOAuthRedirect(std::string(kRedirect) + "?code=good&state=" + state));
    waitForCallbacks(1);
    EXPECT_EQ(lastRequest(kToken).formFields()["code"], "good");
    // The state is spent.
    EXPECT_TRUE(m_client->handleOAuthRedirect(std::string(kRedirect) + "?code=again&state=" + state));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_networks.requestCount(kToken), 1u);
}

TEST_F(PXShareClientSinaTests, UserInfoStoresTheLoginInTheSecureStoreOnlyAndLogoutClearsIt) {
    // The user-info request sends the token as access_token, and a successful answer saves it in
    // the secure store. The loop over user defaults then checks that no value there equals the
    // token.
    m_networks.answer(kShow, FixtureResponse::json(R"({"screen_name":"小明","id":42})"));
    m_client->setUserId("42");
    m_client->setAccessToken("tok-secret");
    m_client->getCurrentUserInfo();
    waitForCallbacks(1);
    EXPECT_EQ(m_listener->seen[0], "user 小明");
    EXPECT_EQ(lastRequest(kShow).formFields()["access_token"], "tok-secret");
    EXPECT_EQ(SecureStore::shared().stringForKey(PXShareClientSina::kTokenKey), "tok-secret");
    EXPECT_TRUE(m_client->isAuthorized());
    for (const auto& [key, value] : NSUserDefaults::standardUserDefaults()->dictionaryRepresentation())
        EXPECT_NE(value.toText().value_or(""), "tok-secret") << key;

    // Logging out removes both the token and the user id from the secure store.
    m_client->cleanAuthentication();
    EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareClientSina::kTokenKey));
    EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareClientSina::kUserIdKey));
    EXPECT_FALSE(m_client->isAuthorized());

    m_client->getCurrentUserInfo(); // no token: nothing sent, nothing reported
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_networks.requestCount(kShow), 1u);

    m_client->setUserId("42");
    m_client->setAccessToken("tok");
    // An error answer reports its plist text with its code, and an HTML 502 reports the timeout
    // text with code -1.
    m_networks.answer(kShow, FixtureResponse::json(R"({"error":"x","error_code":21327})", 400));
    m_client->getCurrentUserInfo();
    waitForCallbacks(2);
    EXPECT_EQ(m_listener->seen[1], "user-failed 授权已过期 21327");
    m_networks.answer(kShow, FixtureResponse::text("<html>", 502));
    m_client->getCurrentUserInfo();
    waitForCallbacks(3);
    EXPECT_EQ(m_listener->seen[2], "user-failed 抱歉，新浪服务器连接超时，请重试 -1");
}

TEST_F(PXShareClientSinaTests, MentionSearchListsNicknamesWithTheMarker) {
    logIn();
    // An empty list gives no callback at all. The test waits for the request to be sent and for
    // shareRequest to clear, then finds seen still empty.
    m_networks.answer(kAtSearch, FixtureResponse::json("[]"));
    m_client->getAtSearchSuggestionWithKeyword("小");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_networks.requestCount(kAtSearch) == 1; }));
    RunLoop::main().runUntil([&] { return m_client->shareRequest() == nullptr; });
    EXPECT_TRUE(m_listener->seen.empty());
    EXPECT_EQ(lastRequest(kAtSearch).formFields()["q"], "小");

    // Entries without a nickname are skipped, and kAtSearchMarker is added after the names.
    m_networks.answer(kAtSearch, FixtureResponse::json(R"([{"nickname":"甲"},{"uid":3},{"nickname":"乙"}])"));
    m_client->getAtSearchSuggestionWithKeyword("x");
    waitForCallbacks(1);
    EXPECT_EQ(
        m_listener->followers, (std::vector<std::string> {"甲", "乙", PXShareClientSina::kAtSearchMarker}));

    // An object where a list is expected counts as a format failure, and 21332 is an authorization
    // failure that also logs the client out.
    m_networks.answer(kAtSearch, FixtureResponse::json(R"({"a":1})"));
    m_client->getAtSearchSuggestionWithKeyword("x");
    waitForCallbacks(2);
    EXPECT_EQ(m_listener->seen[1], "followers-failed 服务器返回错误数据格式。");

    m_networks.answer(kAtSearch, FixtureResponse::json(R"({"error":"e","error_code":21332})", 400));
    m_client->getAtSearchSuggestionWithKeyword("x");
    waitForCallbacks(3);
    EXPECT_EQ(m_listener->seen[2], "auth-failure 授权失效或已取消，error_code = 21332");
    EXPECT_FALSE(m_client->isAuthorized());
}

TEST_F(PXShareClientSinaTests, FollowRequestsTreatAlreadyFollowingAsSuccess) {
    logIn();
    // Error 20506 comes back to the callback as success. 20003 comes back as failure with the
    // answer passed on, and followByUserId sends the id as uid.
    m_networks.answer(kCreate, FixtureResponse::json(R"({"error_code":20506})", 400));
    std::vector<std::pair<bool, Value>> results;
    m_client->followByPexilo([&](bool ok, const Value& answer) { results.emplace_back(ok, answer); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return results.size() == 1; }));
    // Running until idle after the first result checks that it is reported only once.
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].first);

    m_networks.answer(kCreate, FixtureResponse::json(R"({"error_code":20003})", 400));
    m_client->followByUserId("555", [&](bool ok, const Value& answer) { results.emplace_back(ok, answer); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return results.size() == 2; }));
    EXPECT_FALSE(results[1].first);
    EXPECT_EQ(results[1].second["error_code"].toInteger(), 20003);
    EXPECT_EQ(lastRequest(kCreate).formFields()["uid"], "555");

    // The widened codes belonged to that request alone.
    m_server.addRoute("/other", FixtureResponse::json(R"({"error_code":1})", 404));
    std::optional<Error> otherError;
    bool answered = false;
    // A plain request through the shared networking object to another route still reports its 404
    // as an error with code 404.
    PXNetWorking::sharedNetwork()->getContentForUrl(
        m_server.url("other"), Value::dict(), [&](bool, const Value&, const std::optional<Error>& error) {
            otherError = error;
            answered = true;
        });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered; }));
    ASSERT_TRUE(otherError);
    EXPECT_EQ(otherError->code, 404);
}

TEST_F(PXShareClientSinaTests, DraftsAndTopicsLiveInTheDefaults) {
    // With nothing stored, the draft falls back to the default for topic type 0.
    EXPECT_EQ(m_client->lastDraft(), "我用#泽帕#把自己画进了图里，快来看看！");
    // White space alone is not kept as a draft, but its cursor is still saved.
    m_client->saveDraft("  \n ", {3, 0});
    EXPECT_EQ(m_client->lastDraft(), m_client->defaultTopic());
    EXPECT_EQ(m_client->lastCursor(), (NSRange {3, 0}));
    m_client->saveDraft("草稿", {2, 1});
    EXPECT_EQ(m_client->lastDraft(), "草稿");
    m_client->removeDraftAndCursor();
    EXPECT_EQ(m_client->lastCursor(), NSRange {});

    // The third argument picks the topic type, and leaving it out sets the topic read under type
    // 0. Clearing type 1 with nullopt brings back its built-in default, while type 0 keeps the
    // topic that was set.
    PXShareClientSina::setDefaultTopic(std::string("#话题#"), kShareClientTypeSina);
    PXShareClientSina::setDefaultTopic(std::string("#九格#"), kShareClientTypeSina, 1);
    EXPECT_EQ(m_client->defaultTopic(), "#话题#");
    m_client->setTopicType(1);
    EXPECT_EQ(m_client->defaultTopic(), "#九格#");
    PXShareClientSina::setDefaultTopic(std::nullopt, kShareClientTypeSina, 1);
    EXPECT_EQ(m_client->defaultTopic(), "#佩希沃贝九格切图#");
    m_client->setTopicType(0);
    EXPECT_EQ(m_client->defaultTopic(), "#话题#");
}

TEST_F(PXShareClientSinaTests, LoginThroughTheWeiboAppOrHearingItIsMissing) {
    // With no handler registered for the app scheme, loginBySSO reports no-app.
    m_client->loginBySSO();
    EXPECT_EQ(m_listener->seen, std::vector<std::string> {"no-app"});

    std::string asked;
    // The handler keeps the URL the client opens. The test then answers through handleOpenURL with
    // the same state, and the login is marked with authorizedMethod 1.
    UIApplication::sharedApplication().registerURLHandler(SinaWeibo::kAppScheme, [&](const std::string& url) {
        asked = url;
        return true;
    });
    m_client->loginBySSO();
    auto request = SDKIncomingURL::parse(asked);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->field("client_id"), "1234567890");
    EXPECT_TRUE(SinaWeibo::sharedInstance().handleOpenURL(
        "sinaweibosso.zepa://login?uid=7&access_token=sdk-tok&expires_in=3600&state="
        + request->field("state")));
    EXPECT_EQ(m_listener->seen.back(), "login");
    EXPECT_EQ(m_client->userId(), "7");
    EXPECT_EQ(m_client->accessToken(), "sdk-tok");
    EXPECT_EQ(m_client->authorizedMethod(), 1);
}

TEST(PXShareClientSinaBundleTests, EveryTokenCodeHasATextInTheBundle) {
    // Points the main bundle at the real resources and restores it afterwards. Every code marked
    // as an invalid token must have a text there, 21330 is not an invalid-token code, and 99999
    // has no text.
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    for (const char* code :
        {"21301", "21314", "21315", "21316", "21317", "21319", "21325", "21327", "21332", "21501"}) {
        EXPECT_TRUE(PXShareClientSina::isAccessTokenInvalid(code));
        EXPECT_FALSE(PXShareClientSina::sinaErrorCN(code).value_or("").empty()) << code;
    }
    EXPECT_FALSE(PXShareClientSina::isAccessTokenInvalid("21330"));
    EXPECT_FALSE(PXShareClientSina::sinaErrorCN("99999"));
    NSBundle::setMainBundlePath({});
}

TEST_F(PXShareClientSinaTests, UnreachableServerAndCancelledPostsReportOnceOrNotAtAll) {
    logIn();
    // A port nothing listens on: the transfer itself fails.
    FixtureServer closed;
    // The server is started and stopped only to get a base address that nothing is listening on.
    ASSERT_TRUE(closed.start());
    const std::string deadBase = closed.baseUrl();
    closed.stop();
    AppSettings::setOverride(PXShareClientSina::kAPIBaseURLKey, Value(deadBase));
    post("hello");
    waitForCallbacks(1);
    EXPECT_EQ(m_listener->seen[0], "share-failed 服务器错误或超时，请重试");

    // A post cancelled while the server holds its answer reports nothing.
    AppSettings::setOverride(PXShareClientSina::kAPIBaseURLKey, Value(m_networks.apiBaseUrl()));
    // The upload endpoint holds its answer until releaseHeld. Cancelling first clears
    // shareRequest, and once the transfer and pending tasks drain, seen still holds only the
    // earlier failure.
    m_networks.fail(kUpload, SocialNetworkFixture::Failure::Timeout);
    post("hello");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_networks.isHolding(kUpload); }));
    m_client->cancelShareRequest();
    EXPECT_EQ(m_client->shareRequest(), nullptr);
    m_networks.releaseHeld();
    ASSERT_TRUE(RunLoop::main().runUntil([] {
        return HttpClient::shared().activeTransferCount() == 0 && !RunLoop::main().hasPendingTasks();
    }));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_listener->seen.size(), 1u);
}

TEST_F(PXShareClientSinaTests, FollowCheckReadsTheTargetAndSaysNoOnAnythingElse) {
    logIn();
    // Only a 200 answer with target.followed_by true gives true. False, a 403 with the same body
    // and HTML all give false.
    const std::pair<FixtureResponse, bool> cases[] = {
        {FixtureResponse::json(R"({"target":{"followed_by":true}})"), true},
        {FixtureResponse::json(R"({"target":{"followed_by":false}})"), false},
        {FixtureResponse::json(R"({"target":{"followed_by":true}})", 403), false},
        {FixtureResponse::text("<html>"), false},
    };
    for (const auto& [response, expected] : cases) {
        m_networks.answer(Endpoint::SinaFriendshipShow, response);
        std::optional<bool> answer;
        m_client->checkNeedFollowPexilo([&](bool followed) { answer = followed; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, expected) << response.body;
    }
    // The check sends the logged-in id as source_id and the account from the settings as
    // target_id.
    auto fields = lastRequest(Endpoint::SinaFriendshipShow).formFields();
    EXPECT_EQ(fields["source_id"], "42");
    EXPECT_EQ(fields["target_id"], "1111111111");
}
