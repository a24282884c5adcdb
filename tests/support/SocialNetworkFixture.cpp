/*
 * Serves fake answers for the social network endpoints through a FixtureServer. The constructor
 * registers a handler for each route path, each calling respond(), which maps the request back to
 * an Endpoint (the REST calls sharing one path are told apart by their method field) and then
 * picks a test-set response, a failure kind, or the built-in default answer. Overrides and gates
 * sit in maps under m_mutex, since both respond() and the test's setters touch them. A Timeout
 * failure answers with the default response carrying a gate that releaseHeld() opens; request
 * history comes from the server, filtered by endpoint.
 */
#include "tests/support/SocialNetworkFixture.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

using Endpoint = SocialNetworkFixture::Endpoint;

namespace {

// Shared by the three REST endpoints; endpointOf separates them by the request's method field.
constexpr const char* kRestPath = "/restserver.do";

// Links an Endpoint to the path it is served on and, for calls sharing kRestPath, the method name
// that selects it.
struct Route {
    Endpoint endpoint;
    const char* path;
    const char* restMethod; // RenRen's REST calls only
};

// Order matters: endpointOf returns the first entry whose path and method fit. The constructor and
// destructor walk every entry, so kRestPath is added and removed three times.
constexpr std::array kRoutes {
    Route {Endpoint::SinaAuthorize, "/oauth2/authorize", nullptr},
    Route {Endpoint::SinaAccessToken, "/oauth2/access_token", nullptr},
    Route {Endpoint::SinaUserShow, "/2/users/show.json", nullptr},
    Route {Endpoint::SinaUpload, "/2/statuses/upload.json", nullptr},
    Route {Endpoint::SinaMentionSearch, "/2/search/suggestions/at_users.json", nullptr},
    Route {Endpoint::SinaFriendshipShow, "/2/friendships/show.json", nullptr},
    Route {Endpoint::SinaFriendshipCreate, "/2/friendships/create.json", nullptr},
    Route {Endpoint::QQAuthorize, "/oauth2.0/m_authorize", nullptr},
    Route {Endpoint::QQOpenId, "/oauth2.0/me", nullptr},
    Route {Endpoint::QQUserInfo, "/user/get_simple_userinfo", nullptr},
    Route {Endpoint::QQAlbums, "/photo/list_album", nullptr},
    Route {Endpoint::QQUploadPicture, "/photo/upload_pic", nullptr},
    Route {Endpoint::QQWeiboPicturePost, "/t/add_pic_t", nullptr},
    Route {Endpoint::QQWeiboPost, "/t/add_t", nullptr},
    Route {Endpoint::QQTopic, "/shuoshuo/add_topic", nullptr},
    Route {Endpoint::IPService, "/1/getIP.php", nullptr},
    Route {Endpoint::RenRenAuthorize, "/oauth/authorize", nullptr},
    Route {Endpoint::RenRenSessionKey, "/renren_api/session_key", nullptr},
    Route {Endpoint::RenRenUserInfo, kRestPath, "users.getInfo"},
    Route {Endpoint::RenRenAlbums, kRestPath, "photos.getAlbums"},
    Route {Endpoint::RenRenUpload, kRestPath, "photos.upload"},
    Route {Endpoint::MomentsTitle, "/json/pyq.json", nullptr},
    Route {Endpoint::WeiboShareUnlock, "/weibo/share", nullptr},
};

// Linear search; an endpoint without an entry falls back to the first route.
const Route& routeOf(Endpoint endpoint) {
    for (const auto& route : kRoutes)
        if (route.endpoint == endpoint) return route;
    return kRoutes.front(); // every endpoint has a route
}

// Relies on declaration order: every endpoint declared from SinaAuthorize through
// SinaFriendshipCreate counts, including any added inside that span.
bool isSina(Endpoint e) {
    return e >= Endpoint::SinaAuthorize && e <= Endpoint::SinaFriendshipCreate;
}

bool isRenRenRest(Endpoint e) {
    return routeOf(e).restMethod != nullptr;
}

// The three authorize endpoints answer with HTML login pages rather than JSON, so their failures
// are HTML too.
bool isPage(Endpoint e) {
    return e == Endpoint::SinaAuthorize || e == Endpoint::QQAuthorize || e == Endpoint::RenRenAuthorize;
}

// Percent-encodes every byte except letters, digits and -_.~; "a b" becomes "a%20b". Bytes are
// read as unsigned, so isalnum gets a valid value and bytes above 0x7F become two hex digits each.
std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            // Four bytes hold the percent sign, two hex digits and the terminating NUL.
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Escapes the characters that could close the quoted href value or start markup, so a redirect URL
// can sit inside the attribute.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A page with an agree link and, only when cancel is non-empty, a cancel link; both URLs are
// HTML-escaped into href.
FixtureResponse page(const std::string& agree, const std::string& cancel) {
    std::string body = "<html><body style=\"font-size:18px;padding:16px\">"
                       "<p>演示帐号登录</p><p><a href=\""
        + htmlEscaped(agree) + "\">同意授权</a></p>";
    if (!cancel.empty()) body += "<p><a href=\"" + htmlEscaped(cancel) + "\">取消</a></p>";
    return FixtureResponse::text(body + "</body></html>", 200, "text/html; charset=utf-8");
}

/// A token login page: agreeing goes back with the token in the fragment, as the networks'
/// implicit grant does.
FixtureResponse tokenPage(const FixtureRequest& request, const std::string& fragment) {
    auto fields = request.formFields();
    return page(fields["redirect_uri"] + "#" + fragment + "&state=" + escaped(fields["state"]), {});
}

} // namespace

// Each handler captures this, so the routes stay registered only as long as the fixture; the
// destructor removes them.
SocialNetworkFixture::SocialNetworkFixture(FixtureServer& server)
    : m_server(server) {
    for (const auto& route : kRoutes)
        m_server.addHandler(route.path, [this](const FixtureRequest& request) { return respond(request); });
}

SocialNetworkFixture::~SocialNetworkFixture() {
    for (const auto& route : kRoutes)
        m_server.removeRoute(route.path);
    // Called after the routes are removed; it opens any gates still closed and drops the Timeout
    // overrides.
    releaseHeld();
}

const char* SocialNetworkFixture::path(Endpoint endpoint) {
    return routeOf(endpoint).path;
}

std::string SocialNetworkFixture::url(Endpoint endpoint) const {
    return m_server.url(path(endpoint));
}

// Replaces any failure set earlier for the endpoint; a gate already made stays in m_gates.
void SocialNetworkFixture::answer(Endpoint endpoint, FixtureResponse response) {
    std::lock_guard lock(m_mutex);
    m_overrides[endpoint] = Override {std::move(response), std::nullopt};
}

// A Timeout gate is made once per endpoint; setting Timeout again keeps that gate and whatever
// waits at it. Other failure kinds leave an existing gate in place, but respond() attaches a gate
// only for Timeout.
void SocialNetworkFixture::fail(Endpoint endpoint, Failure failure) {
    std::lock_guard lock(m_mutex);
    m_overrides[endpoint] = Override {std::nullopt, failure};
    if (failure == Failure::Timeout && !m_gates.count(endpoint))
        m_gates[endpoint] = std::make_shared<FixtureGate>();
}

// Removes the override only; the endpoint's gate stays until releaseHeld().
void SocialNetworkFixture::reset(Endpoint endpoint) {
    std::lock_guard lock(m_mutex);
    m_overrides.erase(endpoint);
}

// Takes the gates out under the lock and opens them after it is released, so open() never runs
// with m_mutex held. Dropping the Timeout overrides at the same time makes later requests get the
// default answer with no gate.
void SocialNetworkFixture::releaseHeld() {
    std::map<Endpoint, std::shared_ptr<FixtureGate>> gates;
    {
        std::lock_guard lock(m_mutex);
        gates.swap(m_gates);
        std::erase_if(
            m_overrides, [](const auto& entry) { return entry.second.failure == Failure::Timeout; });
    }
    for (auto& [endpoint, gate] : gates)
        gate->open();
}

// True only when the endpoint has a gate and hasWaiter() reports something at it.
bool SocialNetworkFixture::isHolding(Endpoint endpoint) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_gates.find(endpoint);
    return found != m_gates.end() && found->second->hasWaiter();
}

// Takes the server's log for the endpoint's path and keeps only requests that map back to this
// endpoint, which separates the REST calls sharing kRestPath.
std::vector<FixtureRequest> SocialNetworkFixture::requests(Endpoint endpoint) const {
    std::vector<FixtureRequest> matching;
    for (auto& request : m_server.requestsFor(path(endpoint)))
        if (endpointOf(request) == endpoint) matching.push_back(std::move(request));
    return matching;
}

FixtureRequest SocialNetworkFixture::lastRequest(Endpoint endpoint) const {
    auto all = requests(endpoint);
    // A default-constructed FixtureRequest when the endpoint was never requested.
    return all.empty() ? FixtureRequest {} : all.back();
}

size_t SocialNetworkFixture::requestCount(Endpoint endpoint) const {
    return requests(endpoint).size();
}

// The method comes from the multipart field first and falls back to the form field; on other paths
// it stays empty and only routes without restMethod match. A POST to kRestPath with
// method=photos.getAlbums maps to RenRenAlbums; an unlisted method gives nullopt.
std::optional<Endpoint> SocialNetworkFixture::endpointOf(const FixtureRequest& request) {
    std::string method;
    if (request.path == kRestPath) {
        // A photo upload is multipart; the other calls are forms.
        method = request.multipartField("method").value_or(request.formFields()["method"]);
    }
    for (const auto& route : kRoutes) {
        if (request.path != route.path) continue;
        if (!route.restMethod || method == route.restMethod) return route.endpoint;
    }
    return std::nullopt;
}

FixtureResponse SocialNetworkFixture::respond(const FixtureRequest& request) {
    const auto endpoint = endpointOf(request);
    // An unmapped request still gets a JSON error body rather than no answer.
    if (!endpoint) return FixtureResponse::json(R"({"error_code":3,"error_msg":"unknown method"})");
    Override chosen;
    std::shared_ptr<FixtureGate> gate;
    {
        std::lock_guard lock(m_mutex);
        // Copies are taken under the lock and the answer is built after it, so defaultAnswer and
        // the error builders never run under m_mutex.
        if (auto found = m_overrides.find(*endpoint); found != m_overrides.end()) chosen = found->second;
        if (auto found = m_gates.find(*endpoint); found != m_gates.end()) gate = found->second;
    }
    // Precedence: an explicit response wins, then no failure means the default answer, then the
    // failure kind decides.
    if (chosen.response) return *chosen.response;
    if (!chosen.failure) return defaultAnswer(*endpoint, request);
    switch (*chosen.failure) {
    case Failure::ErrorAnswer:
        return errorAnswer(*endpoint);
    case Failure::MalformedBody:
        return malformedAnswer(*endpoint);
    case Failure::Timeout:
        break;
    }
    // Timeout: the normal default answer, carrying the gate that fail() made alongside the Timeout
    // override, for the server to hold until releaseHeld() opens it.
    FixtureResponse held = defaultAnswer(*endpoint, request);
    held.gate = gate;
    return held;
}

// Agreeing redirects with the code, cancelling with an error_code; both carry the same escaped
// state, and the code is escaped too.
FixtureResponse SocialNetworkFixture::sinaAuthorizePage(
    const FixtureRequest& request, const std::string& code) {
    auto fields = request.formFields();
    const std::string state = escaped(fields["state"]);
    return page(fields["redirect_uri"] + "?code=" + escaped(code) + "&state=" + state,
        fields["redirect_uri"] + "?error_code=21330&state=" + state);
}

// Default answers are built from the fixture's constants, so tests can check the tokens, ids and
// names the app ends up with.
FixtureResponse SocialNetworkFixture::defaultAnswer(Endpoint endpoint, const FixtureRequest& request) {
    using R = FixtureResponse;
    switch (endpoint) {
    case Endpoint::SinaAuthorize:
        return sinaAuthorizePage(request, kSinaCode);
    case Endpoint::SinaAccessToken:
        return R::json(std::string(R"({"access_token":")") + kSinaToken
            + R"(","remind_in":"3600","expires_in":3600,"uid":")" + kSinaUid + R"("})");
    case Endpoint::SinaUserShow:
        return R::json(std::string(R"({"id":)") + kSinaUid + R"(,"idstr":")" + kSinaUid
            + R"(","screen_name":")" + kSinaScreenName + R"(","name":")" + kSinaScreenName
            + R"(","profile_image_url":""})");
    case Endpoint::SinaUpload:
        return R::json(
            std::string(R"({"id":)") + kSinaPostId + R"(,"idstr":")" + kSinaPostId + R"(","text":"ok"})");
    case Endpoint::SinaMentionSearch:
        return R::json(
            R"([{"uid":7,"nickname":"小红","remark":""},{"uid":8,"nickname":"小刚","remark":""}])");
    case Endpoint::SinaFriendshipShow:
        return R::json(R"({"source":{"id":42,"following":false,"followed_by":false},)"
                       R"("target":{"id":1111111111,"following":false,"followed_by":false}})");
    case Endpoint::SinaFriendshipCreate:
        return R::json(R"({"id":1111111111,"idstr":"1111111111","screen_name":"泽帕"})");
    case Endpoint::QQAuthorize:
        return tokenPage(request, std::string("access_token=") + kQQToken + "&expires_in=7776000");
    case Endpoint::QQOpenId:
        // A callback( ... ) wrapper around the JSON rather than bare JSON, ending with a newline.
        return R::text(std::string(R"(callback( {"client_id":")") + kQQAppId + R"(","openid":")" + kQQOpenId
            + "\"} );\n");
    case Endpoint::QQUserInfo:
        return R::json(std::string(R"({"ret":0,"msg":"","nickname":")") + kQQNickname
            + R"(","gender":"男","figureurl_qq_1":""})");
    case Endpoint::QQAlbums:
        return R::json(R"({"ret":0,"msg":"","albumnum":2,"album":[{"albumid":"a1","name":"旅行","picnum":3},)"
                       R"({"albumid":"a2","name":"表情","picnum":1}]})");
    case Endpoint::QQUploadPicture:
        return R::json(R"({"ret":0,"msg":"","albumid":"a1","lloc":"l1","sloc":"s1","width":1,"height":1})");
    case Endpoint::QQWeiboPicturePost:
    case Endpoint::QQWeiboPost:
        return R::json(R"({"ret":0,"msg":"ok","errcode":0,"data":{"id":"1","time":1}})");
    case Endpoint::QQTopic:
        return R::json(R"({"ret":0,"msg":""})");
    case Endpoint::IPService:
        return R::text(std::string(kClientAddress) + "\n");
    case Endpoint::RenRenAuthorize:
        return tokenPage(
            request, std::string("access_token=") + kRenRenToken + "&expires_in=2592000&scope=photo_upload");
    case Endpoint::RenRenSessionKey:
        return R::json(
            std::string(R"({"renren_token":{"session_secret":"ss","expires_in":2592000,"session_key":")")
            + kRenRenSessionKey + R"("},"oauth_token":")" + kRenRenToken + R"(","user":{"id":)" + kRenRenUid
            + "}}");
    case Endpoint::RenRenUserInfo:
        return R::json(std::string(R"([{"uid":)") + kRenRenUid + R"(,"name":")" + kRenRenName
            + R"(","sex":1,"tinyurl":""}])");
    case Endpoint::RenRenAlbums:
        return R::json(R"([{"aid":1,"name":"头像相册","visible":99},{"aid":2,"name":"旅行","visible":1}])");
    case Endpoint::RenRenUpload:
        return R::json(R"({"pid":5,"aid":2,"src":"","caption":""})");
    case Endpoint::MomentsTitle:
        return R::json(std::string(R"({"content":")") + kMomentsTitle + "\"}");
    case Endpoint::WeiboShareUnlock:
        // The server posts with the token the Sina login gave; any other has run out.
        if (request.formFields()["access_token"] != kSinaToken)
            return R::json(R"({"error_code":2003,"error":"授权失效"})");
        return R::json(R"({"error_code":0,"error":""})");
    }
    // Reached only for a value outside the listed enumerators.
    return R::text("not found", 404);
}

// Checks run in order and the first match wins: SinaAccessToken gets its invalid_grant answer
// because it is tested before the general isSina case.
FixtureResponse SocialNetworkFixture::errorAnswer(Endpoint endpoint) {
    using R = FixtureResponse;
    if (isPage(endpoint)) return R::text("<html><body>error</body></html>", 400, "text/html; charset=utf-8");
    if (endpoint == Endpoint::SinaAccessToken)
        return R::json(
            R"({"error":"invalid_grant","error_code":21325,"error_description":"invalid code"})", 400);
    if (isSina(endpoint))
        return R::json(
            std::string(R"({"error":"system error","error_code":10001,"request":")") + path(endpoint) + "\"}",
            400);
    if (endpoint == Endpoint::QQOpenId)
        return R::text(R"(callback( {"error":100016,"error_description":"access token check failed"} );)");
    // These two endpoints answer plain text normally, so their error is a plain-text 500.
    if (endpoint == Endpoint::IPService || endpoint == Endpoint::MomentsTitle) return R::text("error", 500);
    if (endpoint == Endpoint::WeiboShareUnlock) return R::json(R"({"error_code":10001,"error":"分享失败"})");
    if (endpoint == Endpoint::RenRenSessionKey)
        return R::json(R"({"error":"invalid_grant","error_description":"invalid token"})", 400);
    // Each REST call, as picked by its restMethod, gets an error_code body with json's default
    // status.
    if (isRenRenRest(endpoint))
        return R::json(R"({"error_code":1,"error_msg":"未知错误","request_args":[]})");
    // The Tencent open APIs answer their errors with status 200 and a non-zero ret.
    return R::json(R"({"ret":1,"msg":"参数错误","errcode":0})");
}

// Bodies cut off mid-syntax so parsers fail: an unfinished anchor for pages, a broken callback for
// QQOpenId, HTML instead of an address for IPService, and an unterminated object for everything
// else.
FixtureResponse SocialNetworkFixture::malformedAnswer(Endpoint endpoint) {
    using R = FixtureResponse;
    if (isPage(endpoint)) return R::text("<html><body><a href=", 200, "text/html; charset=utf-8");
    if (endpoint == Endpoint::QQOpenId) return R::text("callback( {\"client_id\": );");
    if (endpoint == Endpoint::IPService) return R::text("<html>evil</html>");
    return R::json(R"({"truncated":)");
}
