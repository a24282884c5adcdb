// Every request of the account clients is bounded: an answer longer than the request's cap or
// slower than its deadline (on the app's clock) reaches the client's own failure callback, so no
// screen waits on a server that sends without end or trickles its answer.

#include "sharing/tests/SharingTestSupport.h"

#include "kit/coregraphics/CGImage.h"
#include "kit/dispatch/Clock.h"
#include "kit/uikit/UIImage.h"
#include "sharing/PXShareClientRenRen.h"
#include "sharing/PXShareClientSina.h"
#include "sharing/PXShareToTencentClient.h"

#include <functional>

namespace {

using Endpoint = SocialNetworkFixture::Endpoint;

// Records each callback under a short name in the order it arrives, so a test can read the nth
// outcome of the whole run.
struct BoundsListener : PXShareBaseClientUserInfoDelegate,
                        PXShareBaseClientAlbumsDelegate,
                        PXShareBaseClientFollowersDelegate,
                        PXShareBaseClientUploadImageDelegate {
    std::vector<std::string> seen;
    void getUserInfoSuccessWithClient(PXShareBaseClient&, const Value&) override { seen.push_back("user"); }
    void getUserInfoFailWithClient(PXShareBaseClient&, const PXShareError&) override {
        seen.push_back("user-failed");
    }
    void getAlbumsSucceed(PXShareBaseClient&, const Value&) override { seen.push_back("albums"); }
    void getAlbumsFailed(PXShareBaseClient&, const std::string&) override { seen.push_back("albums-failed"); }
    void getFollowersSuccessWithClient(PXShareBaseClient&, const std::vector<std::string>&) override {
        seen.push_back("followers");
    }
    void getFollowersFailedWithClient(PXShareBaseClient&, const std::string&) override {
        seen.push_back("followers-failed");
    }
    void shareSuccessWithClient(PXShareBaseClient&, const std::string&) override { seen.push_back("shared"); }
    void shareFailedWithClient(PXShareBaseClient&, const std::string&) override {
        seen.push_back("share-failed");
    }
};

// One row per bounded request: the fixture endpoint that answers it, how to start it, the bounds
// it must keep, and the listener names for success and failure.
struct BoundedRequest {
    const char* name;
    int client; // ShareClientType
    Endpoint endpoint;
    std::function<void(PXShareBaseClient&)> start;
    PXShareBaseClient::AnswerBounds bounds;
    const char* success;
    const char* failure;
};

class AccountAnswerBoundsTests : public SharingTest {
protected:
    // The Sina client from the factory is cancelled and signed out after each test, so no request
    // or credentials carry over.
    void TearDown() override {
        auto sina = PXShareClientSina::clientFromType(kShareClientTypeSina);
        sina->cancelShareRequest();
        sina->cleanAuthentication();
        SharingTest::TearDown();
    }
    // Fills in credentials so requests go out without a login step. The Tencent client also needs
    // an openid. All four delegate slots point at the listener.
    std::shared_ptr<PXShareBaseClient> loggedIn(int type) {
        auto client = PXShareBaseClient::clientFromType(type);
        client->setUserId("77");
        client->setAccessToken("token");
        client->setUserName("小明");
        if (auto* tencent = dynamic_cast<PXShareToTencentClient*>(client.get())) tencent->setOpenid("OID");
        client->setUserInfoDelgate(m_listener);
        client->setAlbumsDelegate(m_listener);
        client->setFollowersDelegate(m_listener);
        client->setUpLoadImageDelegate(m_listener);
        return client;
    }
    // Runs the main loop until at least count callbacks have arrived and returns the one at
    // position count (1 based). If they never arrive, the EXPECT fails and an empty string is
    // returned instead of reading past the end.
    std::string outcome(size_t count) {
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return m_listener->seen.size() >= count; }));
        return m_listener->seen.size() >= count ? m_listener->seen[count - 1] : std::string();
    }

    // Deadlines pass only when the test advances this clock.
    ScopedManualClock m_clock;
    std::shared_ptr<BoundsListener> m_listener = std::make_shared<BoundsListener>();
};

// Six bytes of a GIF header, posted as the picture.
const std::vector<uint8_t> kBoundsPicture {'G', 'I', 'F', '8', '9', 'a'};

// Each row uses one of three bounds: plain answers, album lists or posts.
std::vector<BoundedRequest> boundedRequests() {
    const auto answer = PXShareBaseClient::kAnswerBounds;
    const auto albums = PXShareBaseClient::kAlbumListBounds;
    const auto post = PXShareBaseClient::kPostBounds;
    auto postPicture
        = [](PXShareBaseClient& client) { client.shareWithStatusImageData("hi", kBoundsPicture); };
    auto postImage = [](PXShareBaseClient& client) {
        // Two by two pixels at four bytes each.
        const std::vector<uint8_t> argb(16, 0xFF);
        auto pixels = UIImage::imageWithCGImage(CGImage::createWithARGB(argb.data(), 2, 2));
        client.shareWithStatusImage("hi", *pixels);
    };
    return {
        {"sina user", kShareClientTypeSina, Endpoint::SinaUserShow,
            [](PXShareBaseClient& c) { c.getCurrentUserInfo(); }, answer, "user", "user-failed"},
        {"sina mentions", kShareClientTypeSina, Endpoint::SinaMentionSearch,
            [](PXShareBaseClient& c) { c.getAtSearchSuggestionWithKeyword("小"); }, answer, "followers",
            "followers-failed"},
        {"sina post", kShareClientTypeSina, Endpoint::SinaUpload, postPicture, post, "shared",
            "share-failed"},
        {"qq user", kShareClientTypeQzone, Endpoint::QQUserInfo,
            [](PXShareBaseClient& c) { c.getCurrentUserInfo(); }, answer, "user", "user-failed"},
        {"qq albums", kShareClientTypeQzone, Endpoint::QQAlbums, [](PXShareBaseClient& c) { c.getAlbums(); },
            albums, "albums", "albums-failed"},
        {"renren user", kShareClientTypeRenRen, Endpoint::RenRenUserInfo,
            [](PXShareBaseClient& c) { c.getCurrentUserInfo(); }, answer, "user", "user-failed"},
        {"renren albums", kShareClientTypeRenRen, Endpoint::RenRenAlbums,
            [](PXShareBaseClient& c) { c.getAlbums(); }, albums, "albums", "albums-failed"},
        {"renren post", kShareClientTypeRenRen, Endpoint::RenRenUpload, postImage, post, "shared",
            "share-failed"},
    };
}

} // namespace

// Each row produces four outcomes: a plain answer, an answer at the cap, one past the cap, and a
// timeout. seen counts them across all rows.
TEST_F(AccountAnswerBoundsTests, AnswersWithinTheBoundsPassAndOthersFail) {
    size_t seen = 0;
    for (const BoundedRequest& request : boundedRequests()) {
        // A fresh client for every request: album lists are fetched once per client.
        std::shared_ptr<PXShareBaseClient> client;
        // Each start makes a new logged-in client and starts the row's request on it.
        auto start = [&] {
            client = loggedIn(request.client);
            request.start(*client);
        };
        // The fixture's default answer is kept so it can be padded at the front below.
        FixtureResponse full = SocialNetworkFixture::defaultAnswer(request.endpoint, FixtureRequest {});
        const std::string body = full.body;

        // The network's own answer, then the same led by blanks up to the cap and one past it.
        start();
        EXPECT_EQ(outcome(++seen), request.success) << request.name;
        // For a body of 200 bytes and a cap of C, this sends C-200 blanks and the body, exactly C
        // bytes, which must pass. Leading blanks are JSON whitespace, so only the length changes.
        full.body = std::string(request.bounds.maxBytes - body.size(), ' ') + body;
        m_networks.answer(request.endpoint, full);
        start();
        EXPECT_EQ(outcome(++seen), request.success) << request.name << " at the cap";
        // One more blank makes C+1 bytes, which must reach the failure callback.
        full.body = std::string(request.bounds.maxBytes - body.size() + 1, ' ') + body;
        m_networks.answer(request.endpoint, full);
        start();
        EXPECT_EQ(outcome(++seen), request.failure) << request.name << " past the cap";

        // An answer that does not come fails at the deadline on the app's clock, not before.
        m_networks.fail(request.endpoint, SocialNetworkFixture::Failure::Timeout);
        start();
        // Waits until the request is held, so the clock moves only after the request has gone out.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_networks.isHolding(request.endpoint); }))
            << request.name;
        // One unit short of the deadline, even an idle loop leaves the callback count unchanged.
        m_clock->advance(request.bounds.deadline - 1);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(m_listener->seen.size(), seen) << request.name;
        // The final unit reaches the deadline, and the failure must arrive.
        m_clock->advance(1);
        EXPECT_EQ(outcome(++seen), request.failure) << request.name << " past the deadline";
        // Releases the held request and restores the default answer, so the next row starts clean.
        // The client's own request is cancelled as well.
        m_networks.releaseHeld();
        m_networks.reset(request.endpoint);
        client->cancelShareRequest();
    }
}
