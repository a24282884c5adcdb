/*
 * Drives the Tencent share client for both QQ Zone and Tencent Weibo against fixture endpoints. It
 * covers web and QQ-app login, stored credentials, user info, album lists, picture, text and topic
 * posts, and how server answers become listener texts. One Listener is attached to every client
 * and records each callback as a string. A test makes a client call, runs the main loop with
 * waitForCallbacks until the running total of strings is reached, and then checks those strings
 * and the last request an endpoint captured. The static text helpers are tested without any
 * fixture.
 */
#include "Utilities/LocalizedStrings.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SecureStore.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImageGraphics.h"
#include "sharing/PXShareToTencentClient.h"
#include "sharing/tests/SharingTestSupport.h"
#include "tests/support/FixtureServer.h"

namespace {

using Endpoint = SocialNetworkFixture::Endpoint;
// The app id the fixture expects; client_id and oauth_consumer_key are compared against it.
constexpr const char* kAppId = SocialNetworkFixture::kQQAppId;
// Short names for the fixture endpoints. m_networks.answer sets what an endpoint replies, and
// lastRequest and requestCount read back what the client sent.
constexpr Endpoint kMe = Endpoint::QQOpenId;
constexpr Endpoint kUserInfo = Endpoint::QQUserInfo;
constexpr Endpoint kAlbums = Endpoint::QQAlbums;
constexpr Endpoint kUpload = Endpoint::QQUploadPicture;
constexpr Endpoint kAddPic = Endpoint::QQWeiboPicturePost;
constexpr Endpoint kAdd = Endpoint::QQWeiboPost;
constexpr Endpoint kTopic = Endpoint::QQTopic;
constexpr Endpoint kIP = Endpoint::IPService;
// Installed as the web redirect in SetUp. A redirect on another host with the same path is
// refused.
constexpr const char* kSuccessPage = "http://qq.example/moc2/success.jsp";

// Each delegate callback pushes exactly one entry, because waitForCallbacks counts entries and a
// silent callback would make it time out.
struct Listener : PXShareBaseClientDelegate,
                  PXShareBaseClientLoginDelegate,
                  PXShareBaseClientUserInfoDelegate,
                  PXShareBaseClientAlbumsDelegate,
                  PXShareBaseClientUploadImageDelegate {
    // Callbacks in arrival order; tests read it by index or with back().
    std::vector<std::string> seen;
    Value albums;
    void authenticationFailureWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("auth-failure " + info);
    }
    void loginSuccessWithClient(PXShareBaseClient&, const Value&) override { seen.push_back("login"); }
    void loginFailedWithClient(PXShareBaseClient&, const std::optional<PXShareError>& error) override {
        // Every refused web login in the tests expects bare "login-failed", so those paths report
        // no error.
        seen.push_back("login-failed" + (error ? " " + error->domain : std::string()));
    }
    void loginCanceledWithClient(PXShareBaseClient&) override { seen.push_back("cancel"); }
    void applicationDidFailedOpenSSOClient(PXShareBaseClient&) override { seen.push_back("no-app"); }
    void getUserInfoSuccessWithClient(PXShareBaseClient&, const Value& info) override {
        // The fixture answers with nickname, so "user 小企鹅" depends on the client copying it into
        // qq_screenname.
        seen.push_back("user " + info["qq_screenname"].asString());
    }
    void getUserInfoFailWithClient(PXShareBaseClient&, const PXShareError& error) override {
        seen.push_back("user-failed " + error.domain);
    }
    void getAlbumsSucceed(PXShareBaseClient&, const Value& list) override {
        // Only the latest list is kept; the album test reads it after each ask.
        albums = list;
        seen.push_back("albums");
    }
    void getAlbumsFailed(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("albums-failed " + info);
    }
    void shareSuccessWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("shared " + info);
    }
    void shareFailedWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("share-failed " + info);
    }
};

class PXShareToTencentClientTests : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        // Points the client's web redirect setting at kSuccessPage, which the web login test
        // builds its answers on.
        AppSettings::setOverride(PXShareToTencentClient::kWebRedirectKey, Value(kSuccessPage));
        m_qzone = clientOf(kShareClientTypeQzone);
        m_weibo = clientOf(kShareClientTypeTencentWeibo);
    }
    void TearDown() override {
        // The QQ-app handler captures a local string by reference, so it must not outlive the test
        // that registered it.
        UIApplication::sharedApplication().unregisterURLHandler(TencentOAuth::kAppScheme);
        SharingTest::TearDown();
    }

    // The factory result is downcast without a check, so both share types must be built as
    // PXShareToTencentClient. The one listener fills all five delegate roles, so every callback
    // lands in the same seen list.
    std::shared_ptr<PXShareToTencentClient> clientOf(int type) {
        auto client
            = std::static_pointer_cast<PXShareToTencentClient>(PXShareBaseClient::clientFromType(type));
        client->setDelegate(m_listener);
        client->setLoginDelegate(m_listener);
        client->setUserInfoDelgate(m_listener);
        client->setAlbumsDelegate(m_listener);
        client->setUpLoadImageDelegate(m_listener);
        return client;
    }
    // Saves a login that expires one hour after the manual clock's now. Advancing the clock by
    // 3601 seconds therefore expires it. saveAuthentication writes it to SecureStore, where a new
    // client finds it only after setActOn.
    void logIn(PXShareToTencentClient& client) {
        client.setAccessToken("qq-token");
        client.setOpenid("OID");
        client.setUserName("小企鹅");
        client.setExpirationDate(Clock::current().wallNow() + 3600);
        client.saveAuthentication();
    }
    // Counts are totals for the whole test, not per call, so callers keep a running count. On a
    // false return the message shows how many callbacks did arrive.
    void waitForCallbacks(size_t count) {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_listener->seen.size() >= count; }))
            << "callbacks seen: " << m_listener->seen.size();
    }
    FixtureRequest last(Endpoint endpoint) { return m_networks.lastRequest(endpoint); }

    // Manual clock, so the expiry set in logIn only passes when a test calls advance.
    ScopedManualClock m_clock;
    std::shared_ptr<Listener> m_listener = std::make_shared<Listener>();
    std::shared_ptr<PXShareToTencentClient> m_qzone;
    std::shared_ptr<PXShareToTencentClient> m_weibo;
};

} // namespace

TEST_F(PXShareToTencentClientTests, EachTypeGetsItsOwnClientAndTheStoredLoginOnlyOnRequest) {
    // Each factory call gives a new instance, so clients of one type share nothing but the stored
    // login.
    EXPECT_NE(m_qzone, clientOf(kShareClientTypeQzone));
    EXPECT_EQ(m_qzone->platformName(), "QQ空间");
    EXPECT_EQ(m_weibo->platformName(), "腾讯微博");
    EXPECT_TRUE(m_qzone->enableGetAlbums());
    EXPECT_FALSE(m_weibo->enableGetAlbums());
    // The same three-letter text counts 3 for QQ Zone and 2 for Tencent Weibo, so the two types
    // measure length differently.
    EXPECT_EQ(m_qzone->calculateTextNumber("abc"), 3);
    EXPECT_EQ(m_weibo->calculateTextNumber("abc"), 2);
    EXPECT_EQ(m_qzone->defaultTopic(), " #泽帕iPhone版#");
    // A Tencent Weibo post names this app, not the one the launch promotion advertises.
    EXPECT_EQ(m_weibo->defaultTopic(), "我用#泽帕#把自己画进了图里，快来看看！");
    EXPECT_EQ(m_qzone->albumName(), "手机相册");

    logIn(*m_qzone);
    // A new client does not load the saved login on construction; setActOn(0) makes it read the
    // store.
    auto fresh = clientOf(kShareClientTypeQzone);
    EXPECT_FALSE(fresh->isAuthorized());
    fresh->setActOn(0);
    EXPECT_TRUE(fresh->isAuthorized());
    EXPECT_TRUE(fresh->isOauthInfoExist());
    // 3601 seconds is past the 3600-second expiry logIn set, so the stored login is no longer
    // authorized.
    m_clock->advance(3601);
    EXPECT_FALSE(fresh->isAuthorized());
    fresh->cleanAuthentication();
    // cleanAuthentication also removes the token from SecureStore, not only from the client.
    EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareToTencentClient::kTokenKey));
}

TEST_F(PXShareToTencentClientTests, WebLoginChecksStateAndTheOpenIdAnswersAppId) {
    auto page = SDKIncomingURL::parse(m_qzone->oauthURLRequest());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->field("client_id"), kAppId);
    EXPECT_EQ(page->field("response_type"), "token");
    // The redirect must echo the state from the client's own request; the good URL below reuses
    // it.
    const std::string state = page->field("state");
    const std::string good
        = std::string(kSuccessPage) + "#access_token=web-tok&expires_in=7776000&state=" + state;

    EXPECT_FALSE(
        m_qzone->handleOAuthRedirect("http://evil.example/moc2/success.jsp#access_token=t&state=" + state));
    // The right page with an unknown state still returns true, which marks the URL as handled, not
    // as a login. The check below shows that no open id request followed.
    EXPECT_TRUE(m_qzone->handleOAuthRedirect(std::string(kSuccessPage) + "#access_token=t&state=guess"));
    // runUntilIdle lets any queued request go out before the count is read.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_networks.requestCount(kMe), 0u);

    // The open id answer is the fixture's own: our app id and OID-1.
    EXPECT_TRUE(m_qzone->handleOAuthRedirect(good));
    waitForCallbacks(1);
    EXPECT_EQ(m_listener->seen[0], "login");
    EXPECT_EQ(m_qzone->openid(), "OID-1");
    EXPECT_EQ(m_qzone->accessToken(), "web-tok");
    // The token from the redirect fragment is what the open id request carries.
    EXPECT_EQ(last(kMe).formFields()["access_token"], "web-tok");
    // expires_in 7776000 seconds from the redirect puts the expiry in the future of the manual
    // clock.
    EXPECT_GT(m_qzone->expirationDate(), Clock::current().wallNow());

    // A wrong client id, an error object, a body with no colon and an empty openid must each end
    // in login-failed. The openid from the good login must survive them all.
    const char* refused[] = {
        R"(callback( {"client_id":"999","openid":"OID-2"} );)",
        R"(callback( {"error":100016,"error_description":"access token check failed"} );)",
        "no colon here",
        R"(callback( {"client_id":"100000000","openid":""} );)",
    };
    // Starts at 1 for the login callback already seen.
    size_t seen = 1;
    for (const char* body : refused) {
        m_networks.answer(kMe, FixtureResponse::text(body));
        m_qzone->loginWithAccessToken("t");
        waitForCallbacks(++seen);
        EXPECT_EQ(m_listener->seen.back(), "login-failed") << body;
    }
    EXPECT_EQ(m_qzone->openid(), "OID-1");
    // An empty token is refused before any request: back() is read without running the loop.
    m_qzone->loginWithAccessToken("");
    EXPECT_EQ(m_listener->seen.back(), "login-failed");
}

TEST_F(PXShareToTencentClientTests, LoginThroughTheQQAppOnlyWhenItIsThere) {
    // Without the overrides below the QQ app counts as absent, and the client reports no-app at
    // once.
    m_qzone->loginBySSO();
    EXPECT_EQ(m_listener->seen.back(), "no-app");

    AppSettings::setOverride("QQInstalled", Value(true));
    AppSettings::setOverride("QQSupportsApi", Value(true));
    std::string asked;
    // Captures the URL the client opens in the QQ app instead of leaving the process.
    UIApplication::sharedApplication().registerURLHandler(
        TencentOAuth::kAppScheme, [&](const std::string& url) {
            asked = url;
            return true;
        });
    m_qzone->loginBySSO();
    auto request = SDKIncomingURL::parse(asked);
    ASSERT_TRUE(request);
    EXPECT_NE(request->field("scope").find("match_nick_tips_weibo"), std::string::npos);
    // Answers from the QQ app come back on "tencent" plus the app id, e.g. "tencent" + kAppId +
    // "://login?".
    const std::string scheme = std::string("tencent") + kAppId + "://login?";
    // A forged state is refused with no callback; the one entry is still the earlier no-app.
    EXPECT_FALSE(TencentOAuth::HandleOpenURL(scheme + "access_token=t&openid=O&expires_in=9&state=forged"));
    EXPECT_EQ(m_listener->seen.size(), 1u);
    EXPECT_TRUE(TencentOAuth::HandleOpenURL(
        scheme + "access_token=sso-tok&openid=O-9&expires_in=3600&state=" + request->field("state")));
    EXPECT_EQ(m_listener->seen.back(), "login");
    EXPECT_EQ(m_qzone->openid(), "O-9");

    // A second SSO login issues a new state, so the cancel answer must reread it from the captured
    // URL.
    m_qzone->loginBySSO();
    request = SDKIncomingURL::parse(asked);
    EXPECT_TRUE(TencentOAuth::HandleOpenURL(scheme + "cancelled=1&state=" + request->field("state")));
    EXPECT_EQ(m_listener->seen.back(), "cancel");
}

TEST_F(PXShareToTencentClientTests, UserInfoStoresTheLoginAndMapsFailures) {
    // Set directly without saveAuthentication. The store check below shows that a successful user
    // info call saves the login.
    m_qzone->setAccessToken("qq-token");
    m_qzone->setOpenid("OID");
    m_qzone->setExpirationDate(Clock::current().wallNow() + 60);
    m_networks.answer(
        kUserInfo, FixtureResponse::json(R"({"ret":0,"nickname":"小企鹅","figureurl_qq_1":"http://a/1"})"));
    m_qzone->getCurrentUserInfo();
    waitForCallbacks(1);
    EXPECT_EQ(m_listener->seen[0], "user 小企鹅");
    EXPECT_EQ(m_qzone->headImageUrl(), "http://a/1");
    auto fields = last(kUserInfo).formFields();
    EXPECT_EQ(fields["oauth_consumer_key"], kAppId);
    EXPECT_EQ(fields["openid"], "OID");
    EXPECT_EQ(SecureStore::shared().stringForKey(PXShareToTencentClient::kTokenKey), "qq-token");

    // A 500 status, a non-object body, a nonzero ret and an oversized 200 body each map to their
    // own text.
    const std::pair<FixtureResponse, std::string> failures[] = {
        {FixtureResponse::json("{}", 500), "user-failed 获取用户信息名请求失败"},
        {FixtureResponse::json("[1]"), "user-failed 服务器返回数据错误"},
        {FixtureResponse::json(R"({"ret":1})"), "user-failed 获取用户信息失败"},
        // A 200 answer larger than a user record may be: the request's error.
        {FixtureResponse::json(R"({"nickname":")" + std::string(300u << 10, 'x') + R"("})"),
            "user-failed 获取用户信息名请求出错"},
    };
    // Starts at 1 for the success above.
    size_t seen = 1;
    for (const auto& [response, expected] : failures) {
        m_networks.answer(kUserInfo, response);
        m_qzone->getCurrentUserInfo();
        waitForCallbacks(++seen);
        EXPECT_EQ(m_listener->seen.back(), expected);
    }
}

TEST_F(PXShareToTencentClientTests, AlbumListsEndWithTheDefaultAlbumAndBusyAnswersRepeatThreeTimes) {
    logIn(*m_qzone);
    const struct {
        const char* body;
        std::vector<std::string> names;
    } cases[] = {
        {R"({"ret":0,"msg":"","album":[{"albumid":"a","name":"A"},{"albumid":"b","name":"B &amp; &lt;C&gt;"}]})",
            {"A", "B & <C>", "手机相册"}},
        {R"({"ret":0,"msg":"","album":[{"albumid":"m","name":"手机相册"},{"albumid":"a","name":"A"}]})",
            {"手机相册", "A"}},
        {R"({"ret":0,"msg":"","album":null})", {"手机相册"}},
    };
    for (const auto& [body, names] : cases) {
        m_networks.answer(kAlbums, FixtureResponse::json(body));
        // Read before each ask because the total grows by one per case.
        const size_t before = m_listener->seen.size();
        m_qzone->getAlbums();
        waitForCallbacks(before + 1);
        std::vector<std::string> listed;
        for (const Value& album : m_listener->albums.asArray())
            listed.push_back(album["albumname"].asString());
        EXPECT_EQ(listed, names) << body;
    }

    // Clears the captured requests, so the count below covers only the busy ask.
    m_server.clearRequests();
    m_networks.answer(kAlbums, FixtureResponse::json(R"({"ret":10004,"msg":"busy"})"));
    m_qzone->getAlbums();
    // Three successes plus one failure make 4. The three repeats add no callbacks; only the final
    // failure is reported.
    waitForCallbacks(4);
    EXPECT_EQ(m_listener->seen.back(), "albums-failed 抱歉，腾讯服务器连接超时，请重试");
    EXPECT_EQ(m_networks.requestCount(kAlbums), 4u); // the first ask and three repeats

    // Code 100014 reports an auth failure and also clears the stored token.
    m_networks.answer(kAlbums, FixtureResponse::json(R"({"ret":100014,"msg":"token expired"})"));
    m_qzone->getAlbums();
    waitForCallbacks(5);
    EXPECT_EQ(m_listener->seen.back(), "auth-failure 授权失效，请重新登录");
    EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareToTencentClient::kTokenKey));
}

TEST_F(PXShareToTencentClientTests, WeiboPostSendsTheCheckedAddressAndTheFixUntilItIsDropped) {
    logIn(*m_weibo);
    m_networks.answer(kAddPic, FixtureResponse::json(R"({"ret":0,"msg":"ok","errcode":0})"));
    m_networks.answer(kAdd, FixtureResponse::json(R"({"ret":0,"msg":"ok","errcode":0})"));
    // 39.9f and 116.4f are floats. Printed with six decimals they become 39.900002 and 116.400002,
    // which is what the fields compare.
    m_weibo->setLocation(CLLocationCoordinate2D {39.9f, 116.4f});
    // Three blanks in a data post are replaced by 分享图片 in content.
    m_weibo->shareWithStatusImageData("   ", {'G'});
    waitForCallbacks(1);
    EXPECT_EQ(m_listener->seen[0], "shared " + LocalizedStrings::text("GUI_TEXT_SHARE_TO_QQ_SUCCESS"));
    auto post = last(kAddPic);
    const auto& body = post.body;
    EXPECT_EQ(post.multipartField("content"), "分享图片");
    // The client address comes from the fixture's address service, not from the device.
    EXPECT_EQ(post.multipartField("clientip"), SocialNetworkFixture::kClientAddress);
    EXPECT_EQ(post.multipartField("latitude"), "39.900002");
    EXPECT_EQ(post.multipartField("longitude"), "116.400002");
    EXPECT_EQ(post.multipartField("compatibleflag"), "0x2|0x4|0x8|0x20");
    // The picture goes as a multipart file named myphoto.jpg.
    EXPECT_NE(body.find("name=\"pic\"; filename=\"myphoto.jpg\""), std::string::npos);

    // The fix is sent again with each later post; a text-only post carries the same flag.
    for (const char* answer : {"", "<html>evil</html>", "1.2.3.4; DROP"}) {
        m_networks.answer(kIP, FixtureResponse::text(answer));
        const size_t before = m_listener->seen.size();
        m_weibo->shareWithStatus("文字");
        waitForCallbacks(before + 1);
        auto fields = last(kAdd).formFields();
        EXPECT_EQ(fields["clientip"], "127.0.0.1") << answer;
        EXPECT_EQ(fields["content"], "文字");
        EXPECT_EQ(fields["latitude"], "39.900002");
        EXPECT_EQ(fields["longitude"], "116.400002");
        EXPECT_EQ(fields["compatibleflag"], "0x2|0x4|0x8|0x20");
    }

    // Without a fix both coordinates read as zero, with and without a picture.
    m_weibo->setLocation(std::nullopt);
    size_t before = m_listener->seen.size();
    m_weibo->shareWithStatus("文字");
    waitForCallbacks(before + 1);
    auto fields = last(kAdd).formFields();
    EXPECT_EQ(fields["latitude"], "0.000000");
    EXPECT_EQ(fields["longitude"], "0.000000");
    before = m_listener->seen.size();
    m_weibo->shareWithStatusImageData("图", {'G'});
    waitForCallbacks(before + 1);
    post = last(kAddPic);
    EXPECT_EQ(post.multipartField("latitude"), "0.000000");
    EXPECT_EQ(post.multipartField("longitude"), "0.000000");
}

// Type 1 is Tencent Weibo, answered on kAddPic; type 0 is QQ Zone, answered on kUpload. For Weibo,
// errcode selects the text and ret 3 means an auth failure; errcode 8 has no own text, so the
// server's msg is shown. A body that is not an object counts as a timeout. For QZone, 3801 has its
// own text, other nonzero ret pass msg through, and -23 means an auth failure.
TEST_F(PXShareToTencentClientTests, WeiboAndQzoneAnswersMapToTheirTexts) {
    const struct {
        int type;
        const char* answer;
        std::string expected;
    } cases[] = {
        {1, R"({"ret":4,"msg":"dup","errcode":13})", "share-failed 重复发表，请不要连续发表重复内容。"},
        {1, R"({"ret":4,"msg":"their text","errcode":8})", "share-failed their text"},
        {1, R"({"ret":2,"msg":"x","errcode":99})", "share-failed 发表太快，被频率限制，请控制发表频率。"},
        {1, "[]", "share-failed 抱歉，腾讯服务器连接超时，请重试"},
        {1, R"({"ret":3,"msg":"x","errcode":1})", "auth-failure 授权失效或已取消"},
        {0, R"({"ret":3801,"msg":"album gone"})", "share-failed 指定的相册不存在"},
        {0, R"({"ret":1,"msg":"qzone says no"})", "share-failed qzone says no"},
        {0, R"({"ret":0,"msg":""})", "shared " + LocalizedStrings::text("GUI_TEXT_SHARE_TO_QQ_SUCCESS")},
        {0, R"({"ret":-23,"msg":"x"})", "auth-failure 授权失效或已取消"},
    };
    size_t seen = 0;
    for (const auto& [type, answer, expected] : cases) {
        auto client = type == 0 ? m_qzone : m_weibo;
        // Logs in again before each case because an auth failure clears the stored login.
        logIn(*client);
        m_networks.answer(type == 0 ? kUpload : kAddPic, FixtureResponse::json(answer));
        client->shareWithStatusImageData("好", {'J'});
        waitForCallbacks(++seen);
        EXPECT_EQ(m_listener->seen.back(), expected) << answer;
    }
    // The last case is an auth failure, so no token is left.
    EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareToTencentClient::kTokenKey));

    logIn(*m_qzone);
    // An album chosen with setAlbumId is sent as albumid, with the text as photodesc and mobile
    // set to 1.
    m_qzone->setAlbumId(std::string("alb-7"));
    m_networks.answer(kUpload, FixtureResponse::json(R"({"ret":0,"msg":""})"));
    m_qzone->shareWithStatusImageData("好", {'J'});
    waitForCallbacks(++seen);
    auto upload = last(kUpload);
    EXPECT_EQ(upload.multipartField("albumid"), "alb-7");
    EXPECT_EQ(upload.multipartField("photodesc"), "好");
    EXPECT_EQ(upload.multipartField("mobile"), "1");
}

TEST_F(PXShareToTencentClientTests, QzoneTopicSucceedsOnlyOnASuccessAnswer) {
    logIn(*m_qzone);
    const struct {
        FixtureResponse response;
        bool posted;
    } cases[] = {
        {FixtureResponse::json(R"({"ret":0})"), true},
        {FixtureResponse::json(R"({"ret":0})", 500), false},
        {FixtureResponse::json(R"({"ret":1,"msg":"no"})"), false},
        {FixtureResponse::text("<html>"), false},
    };
    size_t seen = 0;
    for (const auto& [response, posted] : cases) {
        m_networks.answer(kTopic, response);
        m_qzone->shareToQzoneTopic("话题", Value());
        waitForCallbacks(++seen);
        // rfind(prefix, 0) == 0 checks only the start of the callback text. A 500 status fails
        // even with ret 0, and so does a body that is not JSON.
        EXPECT_EQ(m_listener->seen.back().rfind(posted ? "shared " : "share-failed ", 0), 0u)
            << response.body;
    }
    auto fields = last(kTopic).formFields();
    EXPECT_EQ(fields["con"], "话题");
    EXPECT_EQ(fields["clientip"], SocialNetworkFixture::kClientAddress);
}

TEST_F(PXShareToTencentClientTests, AQzoneTopicIsPostedWhateverTheAddressServiceAnswered) {
    logIn(*m_qzone);
    m_networks.answer(kTopic, FixtureResponse::json(R"({"ret":0})"));
    // An address service that answers nothing: its port no longer takes connections.
    FixtureServer gone;
    ASSERT_TRUE(gone.start());
    const std::string address = gone.url("1/getIP.php");
    gone.stop();
    AppSettings::setOverride(PXShareToTencentClient::kIPServiceURLKey, Value(address));
    m_qzone->shareToQzoneTopic("话题", Value());
    waitForCallbacks(1);
    EXPECT_EQ(m_listener->seen.back().rfind("shared ", 0), 0u) << m_listener->seen.back();
    ASSERT_EQ(m_networks.requestCount(kTopic), 1u);
    auto fields = last(kTopic).formFields();
    EXPECT_EQ(fields["con"], "话题");
    EXPECT_EQ(fields["clientip"], "127.0.0.1");

    // A Tencent Weibo post needs the address: without an answer nothing is posted.
    logIn(*m_weibo);
    m_weibo->shareWithStatusImageData("图", {'G'});
    // Two callbacks: the topic success and the Weibo failure. The failure comes without any
    // kAddPic request.
    waitForCallbacks(2);
    EXPECT_EQ(m_listener->seen.back(), "share-failed " + LocalizedStrings::text("服务器错误或超时，请重试"));
    EXPECT_EQ(m_networks.requestCount(kAddPic), 0u);
}

TEST_F(PXShareToTencentClientTests, OnlyAWeiboPicturePostTurnsBlanksAndLineBreaksIntoTheFixedText) {
    logIn(*m_weibo);
    m_networks.answer(kAddPic, FixtureResponse::json(R"({"ret":0,"msg":"ok","errcode":0})"));
    // An opaque 4 by 4 image at scale 1 is enough for the picture path.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 4), true, 1);
    auto picture = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(picture);
    const struct {
        const char* text;
        bool picture; // the picture post, else the data post
        const char* sent;
    } cases[] = {
        {"\n\n", false, "\n\n"},
        {" \n ", false, " \n "},
        {"\xE3\x80\x80", false, "\xE3\x80\x80"}, // an ideographic space
        {"   ", false, "分享图片"}, // the validity test's own blank
        {"\n\n", true, "分享图片"},
        {" \n ", true, "分享图片"},
        {"好", true, "好"},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.picture ? " picture" : " data"));
        if (c.picture)
            m_weibo->shareWithStatusImage(c.text, *picture);
        else
            m_weibo->shareWithStatusImageData(c.text, {'G'});
        waitForCallbacks(++seen);
        EXPECT_EQ(last(kAddPic).multipartField("content"), c.sent);
    }
}

TEST(PXShareToTencentClientTextTests, TokenCodesEntitiesAndErrorTexts) {
    // Token-invalid codes are recognized both as numbers and as numeric strings; zero and an empty
    // Value are not.
    EXPECT_TRUE(PXShareToTencentClient::isAccessTokenInvalid(Value(100014)));
    EXPECT_TRUE(PXShareToTencentClient::isAccessTokenInvalid(Value("-21")));
    EXPECT_FALSE(PXShareToTencentClient::isAccessTokenInvalid(Value(0)));
    EXPECT_FALSE(PXShareToTencentClient::isAccessTokenInvalid(Value()));
    // Entities are decoded one level only: &amp;lt; becomes &lt;, not <.
    EXPECT_EQ(PXShareToTencentClient::asciiDecode("&#39;a&quot;&#37;&lt;b&gt;&amp;lt;"), "'a\"%<b>&lt;");
    // Weibo errcode 1472 shares the text of errcode 16.
    EXPECT_EQ(PXShareToTencentClient::resultErrorInfoWith(4, 1472),
        PXShareToTencentClient::resultErrorInfoWith(4, 16));
    EXPECT_EQ(PXShareToTencentClient::resultErrorInfoWith(6, 0), "您还没有开通腾讯微博");
    // An empty text for ret 4 and errcode 8 is what lets the server's msg through in the post
    // mapping test.
    EXPECT_EQ(PXShareToTencentClient::resultErrorInfoWith(4, 8), "");
    EXPECT_EQ(PXShareToTencentClient::clientAddress("2001:db8::1\r\n"), "2001:db8::1");
    EXPECT_EQ(PXShareToTencentClient::clientAddress("300.1.1.1"), "127.0.0.1");
}

TEST(PXShareToTencentClientTextTests, OnlyFailedQQSendsShowAnAlert) {
    // 0, 7 and -1 show no alert; codes 1 through 6 do.
    for (int code : {0, 7, -1})
        EXPECT_FALSE(PXShareToTencentClient::handleSendResult(code)) << code;
    for (int code : {1, 2, 3, 4, 5, 6})
        EXPECT_TRUE(PXShareToTencentClient::handleSendResult(code)) << code;
    // The alerts close with the test, and the layout pass they asked for runs in it.
    UIApplication::sharedApplication().resetForTesting();
    RunLoop::main().runUntilIdle();
}

TEST_F(PXShareToTencentClientTests, APostOnAnExpiredLoginReportsItWithoutSending) {
    logIn(*m_weibo);
    m_clock->advance(3601);
    m_weibo->shareWithStatusImageData("好", {'J'});
    // The expired login is reported before returning, so the size is checked without running the
    // loop.
    ASSERT_EQ(m_listener->seen.size(), 1u);
    EXPECT_EQ(m_listener->seen[0], "auth-failure 授权失效或已取消");
    RunLoop::main().runUntilIdle();
    // No address request is made, so nothing is sent on an expired login.
    EXPECT_EQ(m_networks.requestCount(kIP), 0u);
    // The expired login is also removed from the store.
    EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareToTencentClient::kTokenKey));
}
