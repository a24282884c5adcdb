/*
 * Checks the RenRen client against a fixture server. It covers the web login, which swaps an OAuth
 * token for a session key after a short delay; REST calls that are signed; stored logins that
 * expire to the second; album lists with filtering and caching; photo uploads with a caption and
 * an album; and how error answers are turned into delegate texts. Each test gets its client from
 * the factory and attaches one Listener as every delegate, so callbacks pile up in order in
 * Listener::seen, and waitForCallbacks runs the main loop until enough have arrived. Answers are
 * queued per endpoint with m_networks.answer before the call that sends the matching request.
 */
#include "Utilities/LocalizedStrings.h"
#include "Utilities/NSString+Codec.h"
#include "kit/dispatch/Clock.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SecureStore.h"
#include "sharing/PXShareClientRenRen.h"
#include "sharing/tests/SharingTestSupport.h"

#include <algorithm>

namespace {

using Endpoint = SocialNetworkFixture::Endpoint;
constexpr Endpoint kSession = Endpoint::RenRenSessionKey;
constexpr Endpoint kUserInfo = Endpoint::RenRenUserInfo;
constexpr Endpoint kAlbums = Endpoint::RenRenAlbums;
constexpr Endpoint kUpload = Endpoint::RenRenUpload;
// The address put into the settings in SetUp; only redirects to this address are handled as login
// results.
constexpr const char* kRedirect = "http://widget.example/callback.html";
// Used to recompute the request signature in the tests.
constexpr const char* kSecret = SocialNetworkFixture::kRenRenAppSecret;

// Turns every delegate callback into one line in seen, and keeps the last album list so names and
// ids can be checked.
struct Listener : PXShareBaseClientDelegate,
                  PXShareBaseClientLoginDelegate,
                  PXShareBaseClientUserInfoDelegate,
                  PXShareBaseClientAlbumsDelegate,
                  PXShareBaseClientUploadImageDelegate {
    std::vector<std::string> seen;
    Value albums;
    void authenticationFailureWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("auth-failure " + info);
    }
    void loginSuccessWithClient(PXShareBaseClient&, const Value&) override { seen.push_back("login"); }
    void loginFailedWithClient(PXShareBaseClient&, const std::optional<PXShareError>& error) override {
        seen.push_back("login-failed " + (error ? error->domain : ""));
    }
    void applicationDidFailedOpenSSOClient(PXShareBaseClient&) override { seen.push_back("no-app"); }
    void getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value&) override {
        seen.push_back("user " + client.userName());
    }
    void getUserInfoFailWithClient(PXShareBaseClient&, const PXShareError& error) override {
        seen.push_back("user-failed " + error.domain);
    }
    void getAlbumsSucceed(PXShareBaseClient&, const Value& list) override {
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

// Turns the md5 hex digest to lowercase by adding 32 to the letters A to Z only, leaving digits
// and any other bytes as they are, so it can be compared with the sig field.
std::string lowerMD5(const std::string& text) {
    std::string digest = NSStringCodec::md5(text);
    std::transform(digest.begin(), digest.end(), digest.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return digest;
}

class PXShareClientRenRenTests : public SharingTest {
protected:
    // Sets the redirect setting, takes a new client from the factory, and wires the one listener
    // into all five delegate slots.
    void SetUp() override {
        SharingTest::SetUp();
        AppSettings::setOverride(PXShareClientRenRen::kRedirectURIKey, Value(kRedirect));
        m_client = std::static_pointer_cast<PXShareClientRenRen>(
            PXShareBaseClient::clientFromType(kShareClientTypeRenRen));
        m_client->setDelegate(m_listener);
        m_client->setLoginDelegate(m_listener);
        m_client->setUserInfoDelgate(m_listener);
        m_client->setAlbumsDelegate(m_listener);
        m_client->setUpLoadImageDelegate(m_listener);
    }

    // Stores a login that is valid for one hour from the clock's wall time, so later calls go out
    // authorized.
    void logIn() {
        m_client->setUserId("77");
        m_client->setAccessToken("session-key");
        m_client->setUserName("小红");
        m_client->setExpirationDate(Clock::current().wallNow() + 3600);
        m_client->saveAuthentication();
    }
    // Fails the test if the loop gives up before seen holds count entries; the count covers the
    // whole test, not just the latest call.
    void waitForCallbacks(size_t count) {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_listener->seen.size() >= count; }))
            << "callbacks seen: " << m_listener->seen.size();
    }
    std::map<std::string, std::string> lastFields(Endpoint endpoint) {
        return m_networks.lastRequest(endpoint).formFields();
    }

    // The manual clock holds time still, so a delayed session-key request waits until the test
    // moves the clock on.
    ScopedManualClock m_clock;
    std::shared_ptr<PXShareClientRenRen> m_client;
    std::shared_ptr<Listener> m_listener = std::make_shared<Listener>();
};

} // namespace

TEST_F(PXShareClientRenRenTests, WebLoginTradesTheTokenForASessionKey) {
    m_networks.answer(kSession,
        FixtureResponse::json(
            R"({"renren_token":{"session_key":"sk-1","expires_in":100},"user":{"id":77}})"));
    // The login page carries the client id, the requested scopes and a state, and the state is
    // kept to build the redirects below.
    auto page = SDKIncomingURL::parse(m_client->oauthURLRequest());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->field("client_id"), "123456");
    EXPECT_EQ(page->field("scope"), "photo_upload,read_user_album");
    const std::string state = page->field("state");

    // A redirect from another host is not handled and returns false. One to the registered address
    // is handled and returns true even with the wrong state, but only the matching state starts
    // the exchange.
    EXPECT_FALSE(
        m_client->handleOAuthRedirect("http://evil.example/callback.html#access_token=t&state=" + state));
    EXPECT_TRUE(m_client->handleOAuthRedirect(std::string(kRedirect) + "#access_token=t&state=nope"));
    EXPECT_TRUE(
        m_client->handleOAuthRedirect(std::string(kRedirect) + "#access_token=oauth-t&state=" + state));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_networks.requestCount(kSession), 0u); // 0.1 s later
    // Moving the clock by kSessionKeyDelay releases the exchange: the session_key in the answer
    // becomes the access token, and user.id becomes the user id.
    m_clock->advance(PXShareClientRenRen::kSessionKeyDelay);
    waitForCallbacks(1);
    EXPECT_EQ(m_listener->seen[0], "login");
    EXPECT_EQ(m_networks.requests(kSession)[0].formFields()["oauth_token"], "oauth-t");
    EXPECT_EQ(m_client->accessToken(), "sk-1");
    EXPECT_EQ(m_client->userId(), "77");
    EXPECT_TRUE(m_client->isAuthorized());
    EXPECT_FALSE(
        SecureStore::shared().stringForKey(PXShareClientRenRen::kSessionKeyKey)); // stored with the name

    // A 400 answer and an empty token both end in login-failed with the timeout text. The empty
    // token fails at once and sends nothing, which is why only two session requests are counted.
    m_networks.answer(kSession, FixtureResponse::json(R"({"error":"invalid"})", 400));
    m_client->loginWithAccessToken("t2");
    m_clock->advance(PXShareClientRenRen::kSessionKeyDelay);
    waitForCallbacks(2);
    EXPECT_EQ(m_listener->seen[1], "login-failed 抱歉，人人网服务器连接超时，请重试");

    m_client->loginWithAccessToken("");
    EXPECT_EQ(m_listener->seen[2], "login-failed 抱歉，人人网服务器连接超时，请重试");
    EXPECT_EQ(m_networks.requestCount(kSession), 2u);

    // Nothing handles the SSO call in the test, so the listener hears no-app right away.
    m_client->loginBySSO();
    EXPECT_EQ(m_listener->seen[3], "no-app");
}

TEST_F(PXShareClientRenRenTests, RestCallsAreSignedAndTheNameStoresTheLogin) {
    // The signature base sorts the parameters by key, writes each one as key=value with no
    // separator between them, and adds the secret at the end; here api_key, format, method,
    // session_key, uid and v end up in that order.
    EXPECT_EQ(PXShareClientRenRen::signatureBase(
                  {{"v", "1.0"}, {"uid", "7"}, {"api_key", "k"}, {"method", "users.getInfo"},
                      {"format", "json"}, {"session_key", "s"}},
                  "SECRET"),
        "api_key=kformat=jsonmethod=users.getInfosession_key=suid=7v=1.0SECRET");

    m_client->setUserId("77");
    m_client->setAccessToken("session-key");
    // The login expires 60 seconds from now, and the manual clock later lands exactly on each side
    // of that boundary.
    m_client->setExpirationDate(Clock::current().wallNow() + 60);
    m_networks.answer(kUserInfo, FixtureResponse::json(R"([{"name":"小红","sex":1}])"));
    m_client->getCurrentUserInfo();
    waitForCallbacks(1);
    EXPECT_EQ(m_listener->seen[0], "user 小红");
    // The sig sent is removed, and the lowercase md5 of the remaining fields plus the secret must
    // equal it.
    auto fields = lastFields(kUserInfo);
    const std::string sig = fields["sig"];
    fields.erase("sig");
    EXPECT_EQ(sig, lowerMD5(PXShareClientRenRen::signatureBase(fields, kSecret)));
    EXPECT_EQ(fields["method"], "users.getInfo");
    // A successful user-info answer stores the session key and the screen name in the secure
    // store.
    EXPECT_EQ(SecureStore::shared().stringForKey(PXShareClientRenRen::kSessionKeyKey), "session-key");
    EXPECT_EQ(SecureStore::shared().stringForKey(PXShareClientRenRen::kScreenNameKey), "小红");

    // The same call answered with only a name is reported as user-failed with the timeout text.
    m_networks.answer(kUserInfo, FixtureResponse::json(R"([{"name":"x"}])"));
    m_client->getCurrentUserInfo();
    waitForCallbacks(2);
    EXPECT_EQ(m_listener->seen[1], "user-failed 抱歉，人人网服务器连接超时，请重试");

    // The stored login comes back in a new client until it expires, to the second.
    auto again = std::static_pointer_cast<PXShareClientRenRen>(
        PXShareBaseClient::clientFromType(kShareClientTypeRenRen));
    // The new client reads the stored login; 59 seconds in, it is still valid, and at 60 seconds
    // it is not.
    m_clock->advance(59);
    EXPECT_TRUE(again->isAuthorized());
    m_clock->advance(1);
    EXPECT_FALSE(again->isAuthorized());
    again->cleanAuthentication();
    EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareClientRenRen::kSessionKeyKey));
}

TEST_F(PXShareClientRenRenTests, AlbumListsLeaveOutTheAvatarAlbumAndHiddenOnes) {
    logIn();
    // Each case lists the album names the client should report. The avatar album and an album
    // without visible are dropped, and a list that is empty or fully filtered becomes the single
    // default album.
    const struct {
        const char* body;
        std::vector<std::string> names;
    } cases[] = {
        {R"([{"aid":1,"name":"头像相册","visible":99}])", {"应用相册"}},
        {R"([{"aid":1,"name":"头像相册","visible":99},{"aid":2,"name":"旅行","visible":1},{"aid":3,"name":"私密"}])",
            {"旅行"}},
        {"[]", {"应用相册"}},
    };
    for (const auto& [body, names] : cases) {
        // Each case takes a new client from the factory, so none of them already has a list to
        // answer from.
        auto client = std::static_pointer_cast<PXShareClientRenRen>(PXShareBaseClient::clientFromType(3));
        client->setAlbumsDelegate(m_listener);
        m_networks.answer(kAlbums, FixtureResponse::json(body));
        const size_t before = m_listener->seen.size();
        client->getAlbums();
        waitForCallbacks(before + 1);
        std::vector<std::string> listed;
        for (const Value& album : m_listener->albums.asArray())
            listed.push_back(album["albumname"].asString());
        EXPECT_EQ(listed, names) << body;
    }
    // The default album's id is "0", and the album request asks for a count of 999.
    EXPECT_EQ(m_listener->albums.at(0)["albumid"].asString(), "0");
    EXPECT_EQ(lastFields(kAlbums)["count"], "999");

    // A client that has its list answers from it.
    auto client = std::static_pointer_cast<PXShareClientRenRen>(PXShareBaseClient::clientFromType(3));
    client->setAlbumsDelegate(m_listener);
    client->setDelegate(m_listener);
    m_networks.answer(kAlbums, FixtureResponse::json(R"([{"aid":2,"name":"旅行","visible":1}])"));
    client->getAlbums();
    // The total is four: three callbacks from the cases and one from this call.
    waitForCallbacks(4);
    const size_t requests = m_networks.requestCount(kAlbums);
    // Asking the same client again is answered from its list: seen grows by one at once, and no
    // new request is sent.
    client->getAlbums();
    EXPECT_EQ(m_listener->seen.size(), 5u);
    EXPECT_EQ(m_networks.requestCount(kAlbums), requests);

    // Codes 300 and 1 and a non-JSON body give albums-failed texts. Code 450 goes to the
    // authentication-failure callback instead and clears the stored session key, which is checked
    // after the loop.
    const std::pair<const char*, std::string> failures[] = {
        {R"({"error_code":300,"error_msg":"x"})",
            "albums-failed " + LocalizedStrings::text("GUI_TEXT_SHARE_TO_REN_PHOTO_INVALID1")},
        {R"({"error_code":1})", "albums-failed 发生未知错误！"},
        {"<html>", "albums-failed 抱歉，人人网服务器连接超时，请重试"},
        {R"({"error_code":450})", "auth-failure 授权失效，请重新登录"},
    };
    for (const auto& [body, expected] : failures) {
        auto fresh = std::static_pointer_cast<PXShareClientRenRen>(PXShareBaseClient::clientFromType(3));
        fresh->setAlbumsDelegate(m_listener);
        fresh->setDelegate(m_listener);
        m_networks.answer(kAlbums, FixtureResponse::json(body));
        const size_t before = m_listener->seen.size();
        fresh->getAlbums();
        waitForCallbacks(before + 1);
        EXPECT_EQ(m_listener->seen.back(), expected);
    }
    EXPECT_FALSE(SecureStore::shared().stringForKey(PXShareClientRenRen::kSessionKeyKey));
}

TEST_F(PXShareClientRenRenTests, PhotoPostCarriesCaptionAlbumAndMapsAnswers) {
    logIn();
    // Right after logIn no album has been chosen, so the name is the default album's and there is
    // no id.
    EXPECT_EQ(m_client->albumName(), "应用相册");
    EXPECT_FALSE(m_client->albumId());
    m_networks.answer(kUpload, FixtureResponse::json(R"({"pid":5})"));
    // A blank status is replaced by a default caption, and the upload carries no aid; the image is
    // sent as myphoto.jpg with a JPEG content type.
    m_client->shareWithStatusImageData("  ", {'J', 'P'});
    waitForCallbacks(1);
    auto upload = m_networks.lastRequest(kUpload);
    EXPECT_EQ(upload.multipartField("caption"), "分享图片");
    EXPECT_EQ(upload.multipartField("method"), "photos.upload");
    EXPECT_FALSE(upload.multipartField("aid"));
    EXPECT_NE(upload.body.find("name=\"upload\"; filename=\"myphoto.jpg\"\r\nContent-Type: image/jpeg"),
        std::string::npos);
    EXPECT_EQ(m_listener->seen[0], "shared " + LocalizedStrings::text("GUI_TEXT_SHARE_TO_REN_SUCCESS"));

    // Once album 42 is chosen, every upload after this carries it as aid.
    m_client->setAlbumId(std::string("42"));
    m_client->setAlbumName(std::string("旅行"));
    // Code 10504 passes the server's own message through, 300 and 7 map to fixed texts, and a body
    // that is not an object gives the timeout text. Code 202 is an authorization failure and stays
    // last, because it ends the login that the checks after the loop look at.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"error_code":10504,"error_msg":"内容含有敏感词"})", "share-failed 内容含有敏感词"},
        {R"({"error_code":300,"error_msg":"x"})",
            "share-failed 发送失败，请尝试修改图片尺寸或者发布文字，再试试"},
        {R"({"error_code":7,"error_msg":"x"})", "share-failed 发生未知错误！"},
        {"[]", "share-failed 抱歉，人人网服务器连接超时，请重试"},
        {R"({"error_code":202,"error_msg":"x"})", "auth-failure 授权失效，请重新登录"},
    };
    // Starts at 1 to count the success callback above.
    size_t seen = 1;
    for (const auto& [answer, expected] : cases) {
        m_networks.answer(kUpload, FixtureResponse::json(answer));
        m_client->shareWithStatusImageData("好看", {'J'});
        waitForCallbacks(++seen);
        EXPECT_EQ(m_listener->seen.back(), expected);
        EXPECT_EQ(m_networks.lastRequest(kUpload).multipartField("caption"), "好看");
    }
    // The last request still carried aid 42, but the failure it got cleared both the album id and
    // the login.
    EXPECT_EQ(m_networks.lastRequest(kUpload).multipartField("aid"), "42");
    // The expired login took the chosen album with it.
    EXPECT_FALSE(m_client->albumId());
    EXPECT_FALSE(m_client->isAuthorized());
}

TEST_F(PXShareClientRenRenTests, RefusedPostsReadTheReasonFromTheBody) {
    logIn();
    // Refusals with status 401, 403 and 400 take their text from error_description, and a
    // plain-text 503 gives the timeout text. resultInfo then holds the callback's text without the
    // word before the first space.
    const std::pair<FixtureResponse, std::string> cases[] = {
        {FixtureResponse::json(R"({"error_description":"Invalid username or password."})", 401),
            "share-failed " + LocalizedStrings::text("GUI_TEXT_ACCOUNT_VERIFY_FAIL")},
        {FixtureResponse::json(R"({"error_description":"This account is canceled."})", 403),
            "share-failed 帐号已被删除"},
        {FixtureResponse::json(R"({"error_description":"other"})", 400), "share-failed 发生未知错误！"},
        {FixtureResponse::text("down", 503), "share-failed 抱歉，人人网服务器连接超时，请重试"},
    };
    size_t seen = 0;
    for (const auto& [response, expected] : cases) {
        m_networks.answer(kUpload, response);
        m_client->shareWithStatusImageData("a", {'J'});
        waitForCallbacks(++seen);
        EXPECT_EQ(m_listener->seen.back(), expected);
        EXPECT_EQ(m_client->resultInfo(), expected.substr(expected.find(' ') + 1));
    }
}

TEST_F(PXShareClientRenRenTests, CountsEveryCharacterAndKeepsTopicsAndDrafts) {
    // Unlike the base client, this client counts every character as one, so "abc" is 3.
    EXPECT_EQ(m_client->calculateTextNumber("abc"), 3);
    EXPECT_EQ(m_client->calculateTextNumber("人人"), 2);
    // Topic type 0 defaults to a fixed signature line, and lastDraft returns it while no draft is
    // stored.
    EXPECT_EQ(m_client->defaultTopic(), "  来自 佩希沃贝iPhone版");
    EXPECT_EQ(m_client->lastDraft(), m_client->defaultTopic());
    // The topic set with the arguments 3 and 1 is the one seen after setTopicType(1). The draft
    // saved under type 1 stays with that type, and switching back to type 0 shows its default
    // again and an empty cursor.
    PXShareClientRenRen::setDefaultTopic(std::string("#人#"), 3, 1);
    m_client->setTopicType(1);
    EXPECT_EQ(m_client->defaultTopic(), "#人#");
    m_client->saveDraft("稿", {1, 0});
    EXPECT_EQ(m_client->lastDraft(), "稿");
    m_client->setTopicType(0);
    EXPECT_EQ(m_client->lastDraft(), "  来自 佩希沃贝iPhone版");
    EXPECT_EQ(m_client->lastCursor(), NSRange {});
}
