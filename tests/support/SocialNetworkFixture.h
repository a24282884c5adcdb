#pragma once

#include "tests/support/FixtureServer.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// The social networks as the account clients meet them, on a FixtureServer: every endpoint
/// the clients use answers with the network's own answer shape for one fixed account (the
/// constants below), reading what it needs from the request as the network does (the
/// authorize pages link back to the request's redirect_uri with its state; RenRen's REST
/// server tells its calls apart by their "method" field). Each endpoint can be told to answer
/// otherwise: a given answer, the network's error answer, a malformed body or no answer at all
/// (held until releaseHeld() or the server stops, so the client's own time-out or cancel
/// decides). Requests are recorded by the server and read here per endpoint. Any thread.
class SocialNetworkFixture {
public:
    enum class Endpoint {
        SinaAuthorize,
        SinaAccessToken,
        SinaUserShow,
        SinaUpload,
        SinaMentionSearch,
        SinaFriendshipShow,
        SinaFriendshipCreate,
        QQAuthorize,
        QQOpenId,
        QQUserInfo,
        QQAlbums,
        QQUploadPicture, // Qzone photo post
        QQWeiboPicturePost,
        QQWeiboPost,
        QQTopic,
        IPService,
        RenRenAuthorize,
        RenRenSessionKey,
        RenRenUserInfo,
        RenRenAlbums,
        RenRenUpload,
        MomentsTitle,
        WeiboShareUnlock, // the content server's post on the user's Sina Weibo account
    };
    enum class Failure { ErrorAnswer, Timeout, MalformedBody };

    // The account every default answer is made for, and the app identities the clients are
    // configured with.
    static constexpr const char* kSinaAppKey = "1234567890";
    static constexpr const char* kSinaAppSecret = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kSinaCode = "fixture-code";
    static constexpr const char* kSinaUid = "42";
    static constexpr const char* kSinaToken = "tok";
    static constexpr const char* kSinaScreenName = "小明";
    static constexpr const char* kSinaPostId = "9001";
    static constexpr const char* kQQAppId = "100000000";
    static constexpr const char* kQQToken = "web-tok";
    static constexpr const char* kQQOpenId = "OID-1";
    static constexpr const char* kQQNickname = "小企鹅";
    static constexpr const char* kRenRenAppId = "123456";
    static constexpr const char* kRenRenAppKey = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kRenRenAppSecret = "fedcba9876543210fedcba9876543210";
    static constexpr const char* kRenRenToken = "oauth-t";
    static constexpr const char* kRenRenSessionKey = "sk-1";
    static constexpr const char* kRenRenUid = "77";
    static constexpr const char* kRenRenName = "小红";
    static constexpr const char* kClientAddress = "203.0.113.9";
    static constexpr const char* kMomentsTitle = "泽帕表情";

    /// Adds every endpoint's route to the server (which may already run).
    explicit SocialNetworkFixture(FixtureServer& server);
    ~SocialNetworkFixture();
    SocialNetworkFixture(const SocialNetworkFixture&) = delete;
    SocialNetworkFixture& operator=(const SocialNetworkFixture&) = delete;

    /// The endpoint's path on the server; RenRen's three REST calls share one.
    static const char* path(Endpoint endpoint);
    std::string url(Endpoint endpoint) const;
    /// Where the Sina and Tencent open APIs live (their paths hang below it).
    std::string apiBaseUrl() const { return m_server.baseUrl(); }

    /// Answers the endpoint with `response` from now on.
    void answer(Endpoint endpoint, FixtureResponse response);
    void fail(Endpoint endpoint, Failure failure);
    /// Back to the default answer.
    void reset(Endpoint endpoint);
    /// Sends the answers that Timeout held so far (the default answers) and holds no more.
    void releaseHeld();
    /// True once a request of the endpoint waits for a held answer.
    bool isHolding(Endpoint endpoint) const;

    std::vector<FixtureRequest> requests(Endpoint endpoint) const;
    /// The last request of the endpoint, or an empty one.
    FixtureRequest lastRequest(Endpoint endpoint) const;
    size_t requestCount(Endpoint endpoint) const;

    static FixtureResponse defaultAnswer(Endpoint endpoint, const FixtureRequest& request);
    static FixtureResponse errorAnswer(Endpoint endpoint);
    static FixtureResponse malformedAnswer(Endpoint endpoint);
    /// The Sina authorization page: agreeing goes back to the request's redirect_uri with
    /// `code` and its state, cancelling with error_code 21330.
    static FixtureResponse sinaAuthorizePage(const FixtureRequest& request, const std::string& code);

private:
    struct Override {
        std::optional<FixtureResponse> response;
        std::optional<Failure> failure;
    };

    FixtureResponse respond(const FixtureRequest& request);
    static std::optional<Endpoint> endpointOf(const FixtureRequest& request);

    FixtureServer& m_server;
    mutable std::mutex m_mutex;
    std::map<Endpoint, Override> m_overrides;
    std::map<Endpoint, std::shared_ptr<FixtureGate>> m_gates;
};
