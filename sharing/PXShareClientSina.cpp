/*
 * Implements the single Sina Weibo client: the shared instance is built once and loads any stored
 * login from the secure store. A login arrives either through the SDK delegate callbacks or
 * through the web page, whose redirect code is traded for a token. Both paths set the user id,
 * token and expiry in memory and tell the login delegate; the store write happens in
 * saveAuthentication, which the user-info reply triggers. Requests set acceptedStatusCodes to
 * everyStatus() and their handlers parse the JSON body themselves, turning error codes into text
 * through the SinaError plist. A code from the token-invalid list clears the login and goes to the
 * main delegate rather than the request's own listener. Default topics and drafts switch to keys
 * with a nine-cut suffix when m_topicType equals kNineCutTopicType.
 */
#include "sharing/PXShareClientSina.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/NSString+Codec.h"
#include "Utilities/NSString+Judging.h"
#include "Utilities/PXNetWorking.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SecureStore.h"
#include "kit/uikit/UIImage.h"

#include <cstdio>

namespace {

constexpr const char* kDomain = "sina";
constexpr const char* kDefaultTopicKey = "sina_default_topic";
constexpr const char* kNineCutSuffix = "_nineCut";
constexpr const char* kNineCutTopic = "#佩希沃贝九格切图#";
constexpr const char* kServerErrorText = "服务器错误或超时！";
constexpr const char* kTimeoutText = "抱歉，新浪服务器连接超时，请重试";
constexpr const char* kFailedText = "服务器错误或超时，请重试";
constexpr const char* kBadFormatText = "服务器返回错误数据格式。";
constexpr const char* kExpiredLoginText = "授权已过期，请重新登录";
constexpr const char* kScope = "follow_app_official_microblog,friendships_groups_read";
// The m_topicType value that selects the nine-cut topic and draft keys instead of the plain ones.
constexpr int kNineCutTopicType = 1;
// Quality passed to UIImageJPEGRepresentation when a UIImage is posted.
constexpr double kJPEGQuality = 0.95;

/// The answer's error code as text: a string as it stands, a number's description.
std::string codeText(const Value& answer) {
    // A missing code gives an empty string, which every caller treats as "no code" and answers
    // with a generic text.
    const Value* code = answer.find("error_code");
    if (!code) return {};
    return code->toText().value_or("");
}

// Replaces only the first "%@"; a pattern without one comes back unchanged. Example:
// format1("error(%@)", "123") gives "error(123)".
std::string format1(const char* pattern, const std::string& value) {
    std::string text = pattern;
    auto at = text.find("%@");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// A value with no text form gives an empty string, which the login and user-info code read as
// absent.
std::string stringOf(const Value& value) {
    return value.toText().value_or("");
}

} // namespace

std::shared_ptr<PXShareClientSina> PXShareClientSina::clientFromType(int) {
    // Lives for the process and is never destroyed: its destructor must not run during exit,
    // after the statics it talks to are gone.
    static auto* shared = new std::shared_ptr<PXShareClientSina>([] {
        // The constructor is private, so std::make_shared cannot reach it and the pointer is built
        // from new; initSina runs after the base init, so its values are the last written.
        std::shared_ptr<PXShareClientSina> client(new PXShareClientSina());
        client->init();
        client->initSina();
        return client;
    }());
    return *shared;
}

void PXShareClientSina::initSina() {
    auto& store = SecureStore::shared();
    // A missing stored value leaves the member empty; isAuthorized later decides whether this
    // counts as a login.
    m_userId = store.stringForKey(kUserIdKey).value_or("");
    m_accessToken = store.stringForKey(kTokenKey).value_or("");
    m_userName = store.stringForKey(kScreenNameKey).value_or("");
    m_expirationDate = storedExpiry();
    m_platformName = "新浪微博";
    m_logoImageName = "logo_share_sinaweibo";
}

// Clears the SDK's delegate so the SDK singleton no longer points at this client.
PXShareClientSina::~PXShareClientSina() {
    SinaWeibo::sharedInstance().setDelegate({});
}

std::string PXShareClientSina::apiURL(const std::string& path) const {
    // Trailing slashes are stripped because every path starts with "/": a base "h/" with
    // "/2/users/show.json" gives "h/2/users/show.json", not "h//2/...". An empty setting yields
    // the bare path.
    std::string base = setting(kAPIBaseURLKey);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + path;
}

// Login keeping.

std::optional<double> PXShareClientSina::storedExpiry() {
    const Value stored = SecureStore::shared().objectForKey(kExpiryKey);
    // Logins of earlier versions were stored without an expiry and keep working; an expiry that
    // is there but no usable date ends the login.
    if (stored.isNull()) return std::nullopt;
    return storedLoginExpiry(stored);
}

bool PXShareClientSina::loginHasExpired() const {
    // No expiry means the login never expires here; otherwise loginIsLive decides against the
    // stored date.
    return m_expirationDate && !loginIsLive(*m_expirationDate);
}

bool PXShareClientSina::isAuthorized() {
    auto& store = SecureStore::shared();
    // Reads the store again on each call and refreshes m_expirationDate, so a login removed or
    // expired elsewhere is noticed.
    const auto id = store.stringForKey(kUserIdKey);
    const auto token = store.stringForKey(kTokenKey);
    const auto name = store.stringForKey(kScreenNameKey);
    m_expirationDate = storedExpiry();
    if (id && token && name && !loginHasExpired()) return true;
    // Only the in-memory login is cleared; the stored values stay.
    m_userId.clear();
    m_accessToken.clear();
    m_userName.clear();
    return false;
}

void PXShareClientSina::saveAuthentication() {
    // One write: a login is stored whole or not at all.
    const Value expiry = m_expirationDate ? Value(Value::Date {*m_expirationDate}) : Value();
    auto saved = SecureStore::shared().setObjects({{kScreenNameKey, Value(m_userName)},
        {kUserIdKey, Value(m_userId)}, {kTokenKey, Value(m_accessToken)}, {kExpiryKey, expiry}});
    // A failed write is only logged; the in-memory login stays usable for this run.
    if (!saved) logWarning(kDomain, "the login could not be stored");
}

void PXShareClientSina::cleanAuthentication() {
    // The base state is cleared first, then every stored key including the method; one failed
    // removal is logged and the others still run.
    PXShareBaseClient::cleanAuthentication();
    auto& store = SecureStore::shared();
    for (const char* key : {kScreenNameKey, kUserIdKey, kTokenKey, kMethodKey, kExpiryKey})
        if (!store.removeObjectForKey(key)) logWarning(kDomain, "a stored login value could not be removed");
    SinaWeibo::sharedInstance().logOut();
    m_userName.clear();
    m_expirationDate.reset();
}

int PXShareClientSina::authorizedMethod() const {
    // The method written by setAuthorizedMethod: 1 after an SDK login, 2 after a web login.
    return static_cast<int>(SecureStore::shared().objectForKey(kMethodKey).toInteger());
}

void PXShareClientSina::setAuthorizedMethod(int method) {
    m_authorizedMethod = method;
    if (!SecureStore::shared().setObject(Value(method), kMethodKey))
        logWarning(kDomain, "login method not stored");
}

void PXShareClientSina::reportExpiredLogin() {
    // A delegate callback may release the last outside reference to the client; this holds it
    // until the method returns. The same pattern recurs before every delegate call below.
    auto keepAlive = shared_from_this();
    m_resultInfo = kExpiredLoginText;
    // The login is cleared before the delegate hears, so a listener that checks isAuthorized sees
    // the logged-out state.
    cleanAuthentication();
    if (auto listener = delegate()) listener->authenticationFailureWithClient(*this, m_resultInfo);
}

// Login through the SDK.

void PXShareClientSina::loginBySSO() {
    // Kept as a shared pointer so it can be handed to the SDK as its SinaWeiboDelegate.
    auto self = std::static_pointer_cast<PXShareClientSina>(shared_from_this());
    // The settings as they stand now: they may change while the app runs.
    SinaWeibo::sharedInstance().configure(
        setting(kAppKeyKey), setting(kAppSecretKey), setting(kRedirectURIKey), kSSOCallbackScheme);
    SinaWeibo::sharedInstance().setDelegate(std::static_pointer_cast<SinaWeiboDelegate>(self));
    SinaWeibo::sharedInstance().logIn();
}

void PXShareClientSina::logOutSSO() {
    SinaWeibo::sharedInstance().setDelegate({});
    SinaWeibo::sharedInstance().logOut();
}

void PXShareClientSina::sinaweiboDidLogIn(SinaWeibo& sdk) {
    const double now = Clock::current().wallNow();
    // The SDK gives an absolute date, loginLifetime wants seconds: an expiry of now+3600 gives
    // 3600, so m_expirationDate becomes now+3600. An unusable lifetime fails the login.
    const auto lifetime = loginLifetime(Value(sdk.expirationDate() - now));
    if (sdk.userID().empty() || sdk.accessToken().empty() || !lifetime) {
        // A null answer carries no code, so reportLoginFailure falls back to the server error
        // text.
        reportLoginFailure(Value());
        return;
    }
    m_userId = sdk.userID();
    m_accessToken = sdk.accessToken();
    m_expirationDate = now + *lifetime;
    // Only the method is stored here; id, token and expiry stay in memory until saveAuthentication
    // runs.
    setAuthorizedMethod(1);
    auto keepAlive = shared_from_this();
    if (auto listener = loginDelegate()) listener->loginSuccessWithClient(*this, Value());
}

void PXShareClientSina::sinaweiboLogInDidCancel(SinaWeibo&) {
    auto keepAlive = shared_from_this();
    if (auto listener = loginDelegate()) listener->loginCanceledWithClient(*this);
}

void PXShareClientSina::sinaweiboLogInDidFailWithError(SinaWeibo&, const Error& error) {
    auto keepAlive = shared_from_this();
    if (auto listener = loginDelegate())
        listener->loginFailedWithClient(*this, PXShareError {error.message, error.code});
}

void PXShareClientSina::applicationDidFailedOpenSinaWeiBoClient() {
    auto keepAlive = shared_from_this();
    if (auto listener = loginDelegate()) listener->applicationDidFailedOpenSSOClient(*this);
}

// Login through the web page.

std::string PXShareClientSina::oauthURLRequest() const {
    return sinaOauthUrl();
}

std::string PXShareClientSina::sinaOauthUrl() const {
    // A fresh state for every page shown: the redirect must bring it back.
    auto* self = const_cast<PXShareClientSina*>(this);
    self->m_oauthState = makeLoginState();
    return generateURL(apiURL("/oauth2/authorize"),
        {{"client_id", setting(kAppKeyKey)}, {"redirect_uri", setting(kRedirectURIKey)},
            {"response_type", "code"}, {"scope", kScope}, {"display", "mobile"}, {"state", m_oauthState}});
}

bool PXShareClientSina::handleOAuthRedirect(const std::string& text) {
    const std::string redirect = setting(kRedirectURIKey);
    // Without a configured redirect address no URL is taken as the redirect.
    if (redirect.empty()) return false;
    // Only the exact redirect address counts, not a look-alike page that holds "?code=".
    const auto queryAt = text.find_first_of("?#");
    if (text.substr(0, queryAt) != redirect) return false;
    auto url = SDKIncomingURL::parse(text);
    // An unparsable redirect still answers true, so the page is not loaded, but nothing else
    // happens.
    if (!url) return true;
    // An empty state never matches, so a redirect arriving before any page was built is ignored.
    const bool ours = !m_oauthState.empty() && url->field("state") == m_oauthState;
    if (!ours) {
        logWarning(kDomain, "web login redirect without our state ignored");
        return true;
    }
    // Cleared before use, so the same redirect cannot start a second token request.
    m_oauthState.clear();
    // A redirect without a code still answers true; the login delegate then hears nothing.
    if (url->hasField("code") && !url->field("code").empty()) requestAccessTokenWith(url->field("code"));
    return true;
}

void PXShareClientSina::requestAccessTokenWith(const std::string& code) {
    // The secret travels in the body, never in a URL that logs and proxies keep.
    HttpRequest request = HttpRequest::postForm(apiURL("/oauth2/access_token"),
        {{"client_id", setting(kAppKeyKey)}, {"client_secret", setting(kAppSecretKey)},
            {"grant_type", "authorization_code"}, {"redirect_uri", setting(kRedirectURIKey)},
            {"code", code}});
    // Error answers reach requestLoginFinished as bodies, where reportLoginFailure reads their
    // codes.
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(std::move(request), [](PXShareBaseClient& self, Result<HttpResponse> answer) {
        static_cast<PXShareClientSina&>(self).requestLoginFinished(answer);
    });
}

void PXShareClientSina::requestLoginFinished(const Result<HttpResponse>& answer) {
    // A failed transfer becomes a null value, which fails the clean check below.
    const Value json = answer ? parseJSON(answer->body) : Value();
    const bool clean = json.isDict() && !json.find("error_code") && !json.find("error");
    const std::string uid = stringOf(json["uid"]);
    const std::string token = stringOf(json["access_token"]);
    // A login without a usable lifetime would never expire here: it is no login.
    const auto lifetime = loginLifetime(json["expires_in"]);
    if (!clean || uid.empty() || token.empty() || !lifetime) {
        reportLoginFailure(json);
        return;
    }
    m_userId = uid;
    m_accessToken = token;
    // The expiry is the local wall clock plus the granted lifetime.
    m_expirationDate = Clock::current().wallNow() + *lifetime;
    setAuthorizedMethod(2);
    m_resultInfo.clear();
    auto keepAlive = shared_from_this();
    if (auto listener = loginDelegate()) listener->loginSuccessWithClient(*this, Value());
}

void PXShareClientSina::reportLoginFailure(const Value& answer) {
    // An answer without an account or a token is a failure too: the login screen must hear.
    const std::string code = answer.isDict() ? codeText(answer) : std::string();
    m_resultInfo = sinaErrorCN(code).value_or("");
    if (m_resultInfo.empty()) m_resultInfo = stringOf(answer["error_description"]);
    if (m_resultInfo.empty()) m_resultInfo = kServerErrorText;
    auto keepAlive = shared_from_this();
    if (auto listener = loginDelegate())
        listener->loginFailedWithClient(
            *this, PXShareError {m_resultInfo, static_cast<int>(integerValueOfText(code))});
}

// User information.

void PXShareClientSina::getCurrentUserInfo() {
    // Without a token or id nothing is sent and no listener hears.
    if (m_accessToken.empty() || m_userId.empty()) return;
    HttpRequest request = HttpRequest::get(
        generateURL(apiURL("/2/users/show.json"), {{"access_token", m_accessToken}, {"uid", m_userId}}));
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(std::move(request), [](PXShareBaseClient& self, Result<HttpResponse> answer) {
        static_cast<PXShareClientSina&>(self).requestUserInfoFinished(answer);
    });
}

void PXShareClientSina::requestUserInfoFinished(const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    auto listener = userInfoDelgate();
    const Value json = answer ? parseJSON(answer->body) : Value();
    // The screen name is taken even when the same answer carries an error.
    if (json.isDict() && json["screen_name"].isString()) m_userName = json["screen_name"].asString();
    if (json.isDict() && !json.find("error") && !m_userName.empty() && !m_userId.empty()
        && !m_accessToken.empty()) {
        auto& store = SecureStore::shared();
        const bool noneStored = !store.stringForKey(kUserIdKey) && !store.stringForKey(kTokenKey)
            && !store.stringForKey(kScreenNameKey);
        // A fresh login is stored on its first user-info reply; an existing stored login is
        // overwritten only when m_userInfoSave is set.
        if (m_userInfoSave || noneStored) saveAuthentication();
        // The listener gets the whole answer plus the token and the screen name under two extra
        // keys.
        Value info = json;
        info["accessToken"] = Value(m_accessToken);
        info["sina_screenname"] = Value(m_userName);
        if (listener) listener->getUserInfoSuccessWithClient(*this, info);
        return;
    }
    if (json.isDict() && json.find("error")) {
        const std::string code = codeText(json);
        // The text comes only from the plist here and may stay empty for a code the plist lacks.
        m_resultInfo = sinaErrorCN(code).value_or("");
        if (listener)
            listener->getUserInfoFailWithClient(
                *this, {m_resultInfo, static_cast<int>(integerValueOfText(code))});
        return;
    }
    m_resultInfo = LocalizedStrings::text(answer ? kTimeoutText : kFailedText);
    if (listener) listener->getUserInfoFailWithClient(*this, {m_resultInfo, -1});
}

// Posting.

void PXShareClientSina::shareWithStatusImage(const std::string& status, const UIImage& image) {
    // A status of only spaces and line breaks is posted as empty.
    const std::string text = NSStringJudging::isAllSpaceAndNewLine(status) ? std::string() : status;
    updateStatusValid(text);
    shareWithStatusImageData(text, UIImageJPEGRepresentation(image, kJPEGQuality));
}

void PXShareClientSina::shareWithStatusImageData(
    const std::string& status, const std::vector<uint8_t>& imageData) {
    updateStatusValid(status);
    // An expired login is cleared and reported to the main delegate; nothing is sent.
    if (loginHasExpired()) {
        reportExpiredLogin();
        return;
    }
    FormParameters fields;
    // The fix serves this one post only.
    if (m_location) {
        // Each coordinate is narrowed to float and printed with six decimals: a latitude of 31.5
        // is sent as "31.500000".
        char latitude[32], longitude[32];
        std::snprintf(
            latitude, sizeof latitude, "%f", static_cast<double>(static_cast<float>(m_location->latitude)));
        std::snprintf(longitude, sizeof longitude, "%f",
            static_cast<double>(static_cast<float>(m_location->longitude)));
        fields.emplace_back("lat", latitude);
        fields.emplace_back("long", longitude);
        // Reset after use, so the next post carries no location unless one is set again.
        m_location.reset();
    }
    // When m_statusValid is false the fixed kInvalidStatusText is posted in place of the status.
    fields.emplace_back("status", m_statusValid ? status : kInvalidStatusText);
    fields.emplace_back("access_token", m_accessToken);
    MultipartFormData form;
    form.appendPartWithFileData(
        std::string(imageData.begin(), imageData.end()), "pic", "myphoto.jpg", "image/jpeg");
    HttpRequest request = HttpRequest::postMultipart(apiURL("/2/statuses/upload.json"), fields, form);
    // Uploads get the long kPostTimeout.
    request.timeoutSeconds = kPostTimeout;
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(
        std::move(request),
        [](PXShareBaseClient& self, Result<HttpResponse> answer) {
            static_cast<PXShareClientSina&>(self).requestUploadImageFinished(answer);
        },
        Progress::Upload);
}

void PXShareClientSina::requestUploadImageFinished(const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    auto listener = upLoadImageDelegate();
    const Value json = answer ? parseJSON(answer->body) : Value();
    const std::string code = json.isDict() ? codeText(json) : std::string();
    // Success needs an answer with status 200 whose JSON is a dictionary without error_code.
    if (json.isDict() && answer && answer->statusCode == 200 && !json.find("error_code")) {
        // The raw answer goes to the listener first, then the localized success text.
        if (listener) listener->shareSuccessWithClientStatusInfo(*this, json);
        m_resultInfo = LocalizedStrings::text("GUI_TEXT_SHARE_TO_SINA_SUCCESS");
        if (listener) listener->shareSuccessWithClient(*this, m_resultInfo);
        return;
    }
    // No code means a failed transfer, a body that is not JSON, or an answer without error_code.
    if (code.empty()) {
        m_resultInfo = LocalizedStrings::text(answer ? kTimeoutText : kFailedText);
        if (listener) listener->shareFailedWithClient(*this, m_resultInfo);
        return;
    }
    m_resultInfo = sinaErrorCN(code).value_or("");
    // A token-invalid code clears the login and goes to the main delegate; the upload listener
    // then hears nothing.
    if (isAccessTokenInvalid(code)) {
        if (m_resultInfo.empty()) m_resultInfo = format1("授权失效或已取消，error_code = %@", code);
        cleanAuthentication();
        if (auto failure = delegate()) failure->authenticationFailureWithClient(*this, m_resultInfo);
        return;
    }
    // Any other code gets its plist text or the pattern filled with the code.
    if (m_resultInfo.empty()) m_resultInfo = format1("分享失败，error(%@)", code);
    if (listener) listener->shareFailedWithClient(*this, m_resultInfo);
}

// Mentions.

void PXShareClientSina::getAtSearchSuggestionWithKeyword(const std::string& keyword) {
    // Without a token nothing is sent and no listener hears.
    if (m_accessToken.empty()) return;
    HttpRequest request = HttpRequest::get(generateURL(apiURL("/2/search/suggestions/at_users.json"),
        {{"count", "200"}, {"type", "0"}, {"access_token", m_accessToken}, {"q", keyword}}));
    request.timeoutSeconds = kPostTimeout;
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(std::move(request), [](PXShareBaseClient& self, Result<HttpResponse> answer) {
        static_cast<PXShareClientSina&>(self).requestAtSearchSuggestionFinished(answer);
    });
}

void PXShareClientSina::requestAtSearchSuggestionFinished(const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    auto listener = followersDelegate();
    if (!answer) {
        m_resultInfo = LocalizedStrings::text(kTimeoutText);
        if (listener) listener->getFollowersFailedWithClient(*this, m_resultInfo);
        return;
    }
    const Value json = parseJSON(answer->body);
    if (json.isArray()) {
        // An empty list returns without telling the listener.
        if (json.size() == 0) return;
        std::vector<std::string> names;
        for (const Value& entry : json.asArray())
            if (entry["nickname"].isString()) names.push_back(entry["nickname"].asString());
        // The marker is always the last entry of the list handed on, after the nicknames.
        names.push_back(kAtSearchMarker);
        if (listener) listener->getFollowersSuccessWithClient(*this, names);
        return;
    }
    if (json.isDict() && json.find("error")) {
        const std::string code = codeText(json);
        if (!code.empty() && isAccessTokenInvalid(code)) {
            m_resultInfo = sinaErrorCN(code).value_or("");
            if (m_resultInfo.empty()) m_resultInfo = format1("授权失效或已取消，error_code = %@", code);
            cleanAuthentication();
            if (auto failure = delegate()) failure->authenticationFailureWithClient(*this, m_resultInfo);
            return;
        }
        // Other error answers get the timeout text; a body that is neither list nor dictionary
        // gets the bad-format text.
        m_resultInfo = LocalizedStrings::text(kTimeoutText);
    } else {
        m_resultInfo = LocalizedStrings::text(kBadFormatText);
    }
    if (listener) listener->getFollowersFailedWithClient(*this, m_resultInfo);
}

// Following.

void PXShareClientSina::checkNeedFollowPexilo(FollowCheckBlock block) {
    HttpRequest request = HttpRequest::get(generateURL(apiURL("/2/friendships/show.json"),
        {{"access_token", m_accessToken}, {"source_id", m_userId},
            {"target_id", setting(kOfficialAccountKey)}}));
    // This request goes through HttpOperation with its own size and time bounds, not through
    // startShareRequest.
    request.maxBodyBytes = kAnswerBounds.maxBytes;
    request.deadlineSeconds = kAnswerBounds.deadline;
    HttpOperation::create(std::move(request), [block = std::move(block)](Result<HttpResponse> answer) {
        // A null block still lets the request run; the answer is dropped.
        if (!block) return;
        const Value json = answer && answer->statusCode == 200 ? parseJSON(answer->body) : Value();
        // Only a status 200 answer is read; any other outcome reports not followed.
        block(json.isDict() && json["target"]["followed_by"].toBool());
    })->start();
}

void PXShareClientSina::followByPexilo(FollowBlock block) {
    HttpRequest request = HttpRequest::postForm(apiURL("/2/friendships/create.json"),
        {{"access_token", m_accessToken}, {"uid", setting(kOfficialAccountKey)}});
    request.acceptedStatusCodes = everyStatus();
    request.maxBodyBytes = kAnswerBounds.maxBytes;
    request.deadlineSeconds = kAnswerBounds.deadline;
    // Parsed once before sending, to compare with the id the answer returns.
    const int64_t official = integerValueOfText(setting(kOfficialAccountKey));
    HttpOperation::create(std::move(request),
        [block = std::move(block), official](Result<HttpResponse> answer) {
            if (!block) return;
            if (!answer) {
                block(false, Value());
                return;
            }
            const Value json = parseJSON(answer->body);
            // Followed means status 200 with the official id in "id", or status 400 with the
            // already-following code.
            const bool followed = (answer->statusCode == 200 && json.isDict() && json.find("id")
                                      && json["id"].toInteger() == official)
                || (answer->statusCode == 400 && json.isDict()
                    && json["error_code"].toInteger() == kAlreadyFollowingCode);
            // The answer goes to the block only on failure.
            block(followed, followed ? Value() : json);
        })
        ->start();
}

void PXShareClientSina::followByUserId(const std::string& userId, FollowBlock complete) {
    // Client errors are answers for this request alone; other requests keep their own codes.
    HttpStatusCodes answered;
    answered.addRange(200, 499);
    Value fields = Value::dict();
    fields["access_token"] = Value(m_accessToken);
    fields["uid"] = Value(userId);
    PXNetWorking::sharedNetwork()->postContentForUrl(apiURL("/2/friendships/create.json"), fields, nullptr,
        answered,
        [complete = std::move(complete)](
            bool success, const Value& result, const std::optional<Error>& error) {
            if (!complete) return;
            if (success && !error) return complete(true, Value());
            if (!result.isDict()) return complete(false, Value());
            // The already-following code counts as success, as in followByPexilo.
            if (result["error_code"].toInteger() == kAlreadyFollowingCode) return complete(true, Value());
            complete(false, result);
        });
}

// Error texts and URLs.

bool PXShareClientSina::isAccessTokenInvalid(const std::string& code) {
    static const char* const kTokenCodes[]
        = {"21301", "21314", "21315", "21316", "21317", "21319", "21325", "21327", "21332", "21501"};
    // Codes are compared as exact text, so "21301 " with a trailing space does not match.
    for (const char* candidate : kTokenCodes)
        if (code == candidate) return true;
    return false;
}

std::optional<std::string> PXShareClientSina::sinaErrorCN(const std::string& code) {
    if (code.empty()) return std::nullopt;
    // The plist is read from the bundle on every call; a missing file, table or entry gives
    // nothing.
    auto path = NSBundle::mainBundle()->pathForResource("SinaError", "plist");
    if (!path) return std::nullopt;
    auto table = PropertyList::readFile(*path);
    if (!table || !(*table)[code].isString()) return std::nullopt;
    return (*table)[code].asString();
}

std::string PXShareClientSina::generateURL(
    const std::string& baseURL, const std::vector<std::pair<std::string, std::string>>& params) {
    // Without parameters the base comes back with no "?".
    if (params.empty()) return baseURL;
    std::string query;
    for (const auto& [name, value] : params)
        query += (query.empty() ? "" : "&") + name + "=" + NSStringCodec::URLEncodedString(value);
    return baseURL + "?" + query;
}

// Topics and drafts.

std::string PXShareClientSina::defaultTopic() const {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The nine-cut key is the plain key plus the suffix, defaulting to kNineCutTopic; the plain
    // key defaults to the localized text.
    if (m_topicType == kNineCutTopicType)
        return defaults->stringForKey(std::string(kDefaultTopicKey) + kNineCutSuffix).value_or(kNineCutTopic);
    return defaults->stringForKey(kDefaultTopicKey)
        .value_or(LocalizedStrings::text("GUI_TEXT_SHARE_TO_SINA_TEXT"));
}

// The client type is ignored; nothing removes the key, so defaultTopic falls back to its default.
void PXShareClientSina::setDefaultTopic(const std::optional<std::string>& topic, int) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (topic)
        defaults->setObject(Value(*topic), kDefaultTopicKey);
    else
        defaults->removeObjectForKey(kDefaultTopicKey);
    defaults->synchronize();
}

void PXShareClientSina::setDefaultTopic(
    const std::optional<std::string>& topic, int clientType, int topicType) {
    // Any topic type other than nine-cut writes the plain key.
    if (topicType != kNineCutTopicType) return setDefaultTopic(topic, clientType);
    auto defaults = NSUserDefaults::standardUserDefaults();
    const std::string key = std::string(kDefaultTopicKey) + kNineCutSuffix;
    if (topic)
        defaults->setObject(Value(*topic), key);
    else
        defaults->removeObjectForKey(key);
    defaults->synchronize();
}

std::optional<ShareDraftStore> PXShareClientSina::draftStore() const {
    const std::string suffix = m_topicType == kNineCutTopicType ? kNineCutSuffix : "";
    // For the nine-cut type the keys become "sina_draft_nineCut" and "sina_draft_cursor_nineCut".
    return ShareDraftStore("sina_draft" + suffix, "sina_draft_cursor" + suffix);
}
