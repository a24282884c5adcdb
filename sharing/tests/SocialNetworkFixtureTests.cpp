// Every account client against the same social-network fixture: the web logins end with the
// fixture's account, and each network's error answers, malformed bodies and held answers are
// reported as the client's failures (or, once cancelled, not at all).

#include "kit/dispatch/Clock.h"
#include "kit/net/HttpClient.h"
#include "kit/net/HttpOperation.h"
#include "sharing/PXShareClientRenRen.h"
#include "sharing/PXShareClientSina.h"
#include "sharing/PXShareToTencentClient.h"
#include "sharing/tests/SharingTestSupport.h"
#include "tests/support/QuietMainQueue.h"

namespace {

using Endpoint = SocialNetworkFixture::Endpoint;
using Failure = SocialNetworkFixture::Failure;

// One shared instance serves as the general, login and image-upload delegate of every client a
// test makes, so it records the callbacks of all of them together.
struct Listener : PXShareBaseClientDelegate,
                  PXShareBaseClientLoginDelegate,
                  PXShareBaseClientUploadImageDelegate {
    // Each callback appends exactly one entry, in arrival order, so seen.size() counts callbacks
    // across clients, and back() is the latest one.
    std::vector<std::string> seen;
    void authenticationFailureWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("auth-failure " + info);
    }
    void loginSuccessWithClient(PXShareBaseClient&, const Value&) override { seen.push_back("login"); }
    void loginFailedWithClient(PXShareBaseClient&, const std::optional<PXShareError>&) override {
        seen.push_back("login-failed");
    }
    void shareSuccessWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("shared " + info);
    }
    void shareFailedWithClient(PXShareBaseClient&, const std::string& info) override {
        seen.push_back("share-failed " + info);
    }
};

/// The first link of a page, its "&amp;" read back.
std::string firstLink(const std::string& html) {
    // Returns empty when the page has no href at all, which the login test turns into a failed
    // assertion.
    const auto at = html.find("href=\"");
    if (at == std::string::npos) return {};
    // Takes the text after the six characters of href=" up to the next quote. Without a closing
    // quote, find gives npos, the length wraps to a huge value, and substr takes the rest of the
    // page.
    const std::string raw = html.substr(at + 6, html.find('"', at + 6) - at - 6);
    std::string link;
    for (size_t i = 0; i < raw.size(); ++i) {
        link += raw[i];
        // Copies the '&' and skips the following "amp;". For example, raw "a&amp;b" copies 'a' and
        // '&', jumps i from 1 to 5, and then copies 'b', giving "a&b".
        if (raw.compare(i, 5, "&amp;") == 0) i += 4;
    }
    return link;
}

// One row per network: the client type to create, the fixture endpoint its image post goes to, and
// the exact failure text expected when that post's answer body cannot be read.
struct Network {
    const char* name;
    int type;
    Endpoint post;
    std::string timeoutText;
};

const std::vector<Network> kNetworks {
    {"sina", kShareClientTypeSina, Endpoint::SinaUpload, "抱歉，新浪服务器连接超时，请重试"},
    {"qzone", kShareClientTypeQzone, Endpoint::QQUploadPicture, "抱歉，腾讯服务器连接超时，请重试"},
    {"tencent weibo", kShareClientTypeTencentWeibo, Endpoint::QQWeiboPicturePost,
        "抱歉，腾讯服务器连接超时，请重试"},
    {"renren", kShareClientTypeRenRen, Endpoint::RenRenUpload, "抱歉，人人网服务器连接超时，请重试"},
};

class SocialNetworkFixtureTests : public SharingTest {
protected:
    // The three redirect addresses are set here rather than in pointAccountClientsAt. The links on
    // the fixture's authorize pages lead back to them, and those links are what handleRedirect
    // receives.
    void SetUp() override {
        SharingTest::SetUp();
        AppSettings::setOverride(PXShareClientSina::kRedirectURIKey, Value("http://cb.example/sina"));
        AppSettings::setOverride(PXShareToTencentClient::kWebRedirectKey, Value("http://cb.example/qq"));
        AppSettings::setOverride(PXShareClientRenRen::kRedirectURIKey, Value("http://cb.example/renren"));
    }
    void TearDown() override {
        // This runs before the base TearDown releases held answers and stops the server, so each
        // client's pending post is cancelled and its saved login cleared first.
        for (auto& client : m_clients) {
            client->cancelShareRequest();
            client->cleanAuthentication();
        }
        SharingTest::TearDown();
    }

    // Every client gets the listener as all three delegates and is kept in m_clients, so TearDown
    // cleans it up. m_clients keeps creation order, which the login test relies on when it indexes
    // m_clients.
    std::shared_ptr<PXShareBaseClient> client(int type) {
        auto made = PXShareBaseClient::clientFromType(type);
        made->setDelegate(m_listener);
        made->setLoginDelegate(m_listener);
        made->setUpLoadImageDelegate(m_listener);
        m_clients.push_back(made);
        return made;
    }
    // Fills in a saved login without the web flow. Tencent clients also need an openid, and
    // Tencent and RenRen clients need an expiration date, set one hour past the clock's wall time.
    void logIn(PXShareBaseClient& client) {
        client.setUserId("1");
        client.setAccessToken("token");
        client.setUserName("名字");
        const double expiry = Clock::current().wallNow() + 3600;
        if (auto tencent = dynamic_cast<PXShareToTencentClient*>(&client)) {
            tencent->setOpenid("OID");
            tencent->setExpirationDate(expiry);
        }
        if (auto renren = dynamic_cast<PXShareClientRenRen*>(&client)) renren->setExpirationDate(expiry);
        client.saveAuthentication();
    }
    // Dispatches to the concrete class's handleOAuthRedirect. Any other client type gives false,
    // which the login test asserts against.
    static bool handleRedirect(PXShareBaseClient& client, const std::string& url) {
        if (auto sina = dynamic_cast<PXShareClientSina*>(&client)) return sina->handleOAuthRedirect(url);
        if (auto tencent = dynamic_cast<PXShareToTencentClient*>(&client))
            return tencent->handleOAuthRedirect(url);
        if (auto renren = dynamic_cast<PXShareClientRenRen*>(&client))
            return renren->handleOAuthRedirect(url);
        return false;
    }
    // The count is absolute, so callers pass the size they saw before plus the number of new
    // callbacks they expect. This call advances the manual clock; the plain RunLoop waits
    // elsewhere do not.
    bool waitForCallbacks(size_t count) {
        return runClockUntil(*m_clock, [&] { return m_listener->seen.size() >= count; });
    }
    // Spins the main run loop until the operation completes. It returns the body, or an empty
    // string on a failed result, so firstLink then finds nothing.
    std::string get(const std::string& url) {
        std::optional<Result<HttpResponse>> answer;
        HttpOperation::create(HttpRequest::get(url), [&](Result<HttpResponse> r) {
            answer = std::move(r);
        })->start();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return answer.has_value(); }));
        return answer && *answer ? (*answer)->body : std::string();
    }

    // Both the expiry written by logIn and the advancing in waitForCallbacks go through this
    // manual clock.
    ScopedManualClock m_clock;
    std::shared_ptr<Listener> m_listener = std::make_shared<Listener>();
    std::vector<std::shared_ptr<PXShareBaseClient>> m_clients;
};

} // namespace

TEST_F(SocialNetworkFixtureTests, EachWebLoginFollowsTheAuthorizePageToTheFixturesAccount) {
    const struct {
        int type;
        std::string token;
        std::string userId;
        Endpoint exchange;
    } cases[] = {
        {kShareClientTypeSina, SocialNetworkFixture::kSinaToken, SocialNetworkFixture::kSinaUid,
            Endpoint::SinaAccessToken},
        {kShareClientTypeQzone, SocialNetworkFixture::kQQToken, "", Endpoint::QQOpenId},
        {kShareClientTypeRenRen, SocialNetworkFixture::kRenRenSessionKey, SocialNetworkFixture::kRenRenUid,
            Endpoint::RenRenSessionKey},
    };
    // For each case: fetch the client's authorize page from the fixture, feed its first link back
    // as the redirect, then expect one new "login" callback and exactly one token-exchange
    // request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto login = client(c.type);
        const std::string link = firstLink(get(login->oauthURLRequest()));
        ASSERT_FALSE(link.empty());
        const size_t before = m_listener->seen.size();
        ASSERT_TRUE(handleRedirect(*login, link)) << link;
        ASSERT_TRUE(waitForCallbacks(before + 1));
        EXPECT_EQ(m_listener->seen.back(), "login");
        EXPECT_EQ(login->accessToken(), c.token);
        // The Qzone case has no expected user id; its openid is checked after the loop instead.
        if (!c.userId.empty()) {
            EXPECT_EQ(login->userId(), c.userId);
        }
        EXPECT_EQ(m_networks.requestCount(c.exchange), 1u);
    }
    // Index 1 is the Qzone client because client() appends in case order. The cast assumes that
    // client is a PXShareToTencentClient.
    EXPECT_EQ(std::static_pointer_cast<PXShareToTencentClient>(m_clients[1])->openid(),
        SocialNetworkFixture::kQQOpenId);
    // The code went back in the token exchange's body, never in the address.
    EXPECT_EQ(m_networks.lastRequest(Endpoint::SinaAccessToken).formFields()["code"],
        SocialNetworkFixture::kSinaCode);
    EXPECT_EQ(m_networks.lastRequest(Endpoint::SinaAccessToken).query, "");
}

TEST_F(SocialNetworkFixtureTests, ErrorAnswersAndMalformedBodiesFailEveryPostOnce) {
    for (const auto& network : kNetworks) {
        // Each network is tried with both failure kinds, each time with a fresh, logged-in client.
        for (Failure failure : {Failure::ErrorAnswer, Failure::MalformedBody}) {
            SCOPED_TRACE(
                std::string(network.name) + (failure == Failure::ErrorAnswer ? " error" : " malformed"));
            auto poster = client(network.type);
            logIn(*poster);
            m_networks.fail(network.post, failure);
            const size_t before = m_listener->seen.size();
            poster->shareWithStatusImageData("好", {'J'});
            ASSERT_TRUE(waitForCallbacks(before + 1));
            // Waiting for every transfer to end and the queue to go idle gives a late second
            // callback time to arrive, so the exact size check that follows would catch it.
            ASSERT_TRUE(
                RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
            RunLoop::main().runUntilIdle();
            ASSERT_EQ(m_listener->seen.size(), before + 1);
            const std::string& said = m_listener->seen.back();
            EXPECT_EQ(said.rfind("share-failed ", 0), 0u) << said;
            // An error answer is only checked for the share-failed prefix; a malformed body must
            // produce the network's exact timeout text.
            if (failure == Failure::MalformedBody) {
                EXPECT_EQ(said, "share-failed " + network.timeoutText);
            }
            EXPECT_EQ(m_networks.requestCount(network.post), 1u);
            // Resetting the endpoint and clearing the server's requests lets the next iteration's
            // requestCount start again from zero.
            m_networks.reset(network.post);
            m_server.clearRequests();
        }
    }
}

TEST_F(SocialNetworkFixtureTests, APostCancelledWhileTheNetworkHoldsItsAnswerReportsNothing) {
    for (const auto& network : kNetworks) {
        SCOPED_TRACE(network.name);
        auto poster = client(network.type);
        logIn(*poster);
        // With Timeout the fixture holds the answer, and waiting for isHolding makes sure the
        // cancel happens while the post is still in flight.
        m_networks.fail(network.post, Failure::Timeout);
        poster->shareWithStatusImageData("好", {'J'});
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_networks.isHolding(network.post); }));
        poster->cancelShareRequest();
        m_networks.releaseHeld();
        // Released answers must finish their transfers and drain their queued tasks before the
        // empty check means anything.
        ASSERT_TRUE(RunLoop::main().runUntil([] {
            return HttpClient::shared().activeTransferCount() == 0 && !RunLoop::main().hasPendingTasks();
        }));
        RunLoop::main().runUntilIdle();
        EXPECT_TRUE(m_listener->seen.empty()) << m_listener->seen.front();
    }
}
