/*
 * Shares photos to RenRen and keeps the login it needs. A web OAuth login puts an access token in
 * the redirect fragment, and after a delay that token is traded for a session key. Signed REST
 * calls then fetch the user name, list the albums and upload photos, and per-client settings live
 * in NSUserDefaults. oauthURLRequest records a state that handleOAuthRedirect checks before
 * loginWithAccessToken schedules getSessionKey. sessionKeyFinished sets the token, id and expiry,
 * but saveAuthentication stores them only once userInfoFinished has filled in the name. Each reply
 * goes to a *Finished method that holds a shared_from_this reference, sets m_resultInfo on failure
 * and reports to a delegate.
 */
#include "sharing/PXShareClientRenRen.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/NSString+Codec.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/UTF16.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SecureStore.h"
#include "kit/sdk/SinaWeibo.h"
#include "kit/uikit/UIImage.h"

#include <algorithm>

namespace {

constexpr const char* kDomain = "renren";
constexpr const char* kTimeoutText = "抱歉，人人网服务器连接超时，请重试";
constexpr const char* kExpiredText = "授权失效，请重新登录";
constexpr const char* kUnknownText = "发生未知错误！";
constexpr const char* kResizeText = "发送失败，请尝试修改图片尺寸或者发布文字，再试试";
constexpr const char* kInvalidStatusText = "分享图片";
constexpr const char* kDefaultTopic = "  来自 佩希沃贝iPhone版";
constexpr const char* kNineCutTopic = "#佩希沃贝九格切图#";
constexpr const char* kNineCutSuffix = "_nineCut";
constexpr const char* kAlbumIdKey = "renren_albumid";
constexpr const char* kAlbumNameKey = "renren_albumname";
constexpr const char* kScope = "photo_upload,read_user_album";
constexpr int kNineCutTopicType = 1;
constexpr int kPhotoInvalidCode = 300;
constexpr int kOwnMessageCode = 10504;
constexpr double kJPEGQuality = 0.95;
/// From here on an HTTP answer is the server refusing the request, with its reason in the body.
constexpr int kFirstFailureStatus = 400;

// Only the album and upload replies check these codes, and they treat them as an expired login:
// the stored login is cleared and the failure goes to delegate().
bool isExpiredLoginCode(int64_t code) {
    return code == 202 || code == 450 || code == 20200;
}

// The code is always -1 and the text always the localized kTimeoutText, whatever the cause: a
// missing token, an incomplete session-key reply or a failed user-info call.
PXShareError timeoutError() {
    return {LocalizedStrings::text(kTimeoutText), -1};
}

} // namespace

// Clients are made only here, so they are owned by a shared_ptr before shared_from_this or
// weak_from_this is used; base init runs first, then the RenRen fields are set.
std::shared_ptr<PXShareClientRenRen> PXShareClientRenRen::create() {
    std::shared_ptr<PXShareClientRenRen> client(new PXShareClientRenRen());
    client->init();
    client->initRenRen();
    return client;
}

// Keys missing from SecureStore leave empty strings, so isAuthorized stays false until a new login
// fills them in.
void PXShareClientRenRen::initRenRen() {
    auto& store = SecureStore::shared();
    m_userId = store.stringForKey(kUidKey).value_or("");
    m_accessToken = store.stringForKey(kSessionKeyKey).value_or("");
    m_userName = store.stringForKey(kScreenNameKey).value_or("");
    m_expirationDate = storedLoginExpiry(store.objectForKey(kExpiresKey));
    m_platformName = "人人网";
    m_logoImageName = "logo_share_renren";
}

int PXShareClientRenRen::calculateTextNumber(const std::string& text) const {
    // Counts UTF-16 code units: "abc" is 3, each Chinese character is 1, and a character outside
    // the Basic Multilingual Plane, such as an emoji, is 2.
    return static_cast<int>(toUTF16(text).size());
}

void PXShareClientRenRen::loginBySSO() {
    // SSO is not offered, so the failure is reported at once; keepAlive holds the object in case
    // the listener drops the last reference during the callback.
    auto keepAlive = shared_from_this();
    if (auto listener = loginDelegate()) listener->applicationDidFailedOpenSSOClient(*this);
}

// Login keeping.

bool PXShareClientRenRen::isAuthorized() {
    // All three values must be present; an unexpired date alone, with an empty token, does not
    // count as authorized.
    return loginIsLive(m_expirationDate) && !m_accessToken.empty() && !m_userId.empty();
}

void PXShareClientRenRen::cleanAuthentication() {
    PXShareBaseClient::cleanAuthentication();
    m_userName.clear();
    m_expirationDate = 0;
    m_albumId.reset();
    m_albumName.clear();
    m_albumsList = Value();
    auto& store = SecureStore::shared();
    // A key that cannot be removed is only logged, and the loop goes on, so the other keys and the
    // album defaults are still cleared.
    for (const char* stored : {kUidKey, kSessionKeyKey, kScreenNameKey, kExpiresKey})
        if (!store.removeObjectForKey(stored))
            logWarning(kDomain, "a stored login value could not be removed");
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(kAlbumIdKey);
    defaults->removeObjectForKey(kAlbumNameKey);
    defaults->synchronize();
}

void PXShareClientRenRen::saveAuthentication() {
    // Refuses unless all four values are set and the expiry is positive; sessionKeyFinished never
    // sets the name, so nothing is stored before userInfoFinished succeeds.
    if (m_userName.empty() || m_accessToken.empty() || m_userId.empty() || !(m_expirationDate > 0)) return;
    // One write: a login is stored whole or not at all.
    auto saved = SecureStore::shared().setObjects(
        {{kUidKey, Value(m_userId)}, {kSessionKeyKey, Value(m_accessToken)},
            {kScreenNameKey, Value(m_userName)}, {kExpiresKey, Value(Value::Date {m_expirationDate})}});
    if (!saved) logWarning(kDomain, "the login could not be stored");
}

void PXShareClientRenRen::reportExpiredLogin() {
    auto keepAlive = shared_from_this();
    // The login is cleared before the callback, so the listener already sees an unauthorized
    // client.
    cleanAuthentication();
    m_resultInfo = LocalizedStrings::text(kExpiredText);
    if (auto listener = delegate()) listener->authenticationFailureWithClient(*this, m_resultInfo);
}

// Web login.

std::string PXShareClientRenRen::oauthURLRequest() const {
    // const_cast lets the builder record the state it issues; each call replaces the previous
    // state, so only the redirect of the most recent URL is accepted.
    auto* self = const_cast<PXShareClientRenRen*>(this);
    self->m_oauthState = makeLoginState();
    const std::string base = setting(kAuthorizeURLKey);
    const std::pair<const char*, std::string> params[] = {{"client_id", setting(kAppIdKey)},
        {"response_type", "token"}, {"redirect_uri", setting(kRedirectURIKey)}, {"display", "touch"},
        {"scope", kScope}, {"state", m_oauthState}};
    std::string query;
    // Only the values are URL-encoded; the names are fixed plain constants.
    for (const auto& [name, value] : params) {
        if (!query.empty()) query += '&';
        query += name;
        query += '=';
        query += NSStringCodec::URLEncodedString(value);
    }
    // A base with no '?' gets "?" before the query; a base that already has its own query gets "&"
    // instead.
    return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

bool PXShareClientRenRen::handleOAuthRedirect(const std::string& text) {
    const std::string redirect = setting(kRedirectURIKey);
    // Only the part before the first '?' or '#' is compared; false leaves unrelated URLs to the
    // caller, and an empty redirect setting matches nothing.
    if (redirect.empty() || text.substr(0, text.find_first_of("?#")) != redirect) return false;
    const auto hash = text.find('#');
    // The token rides in the fragment: read it as a query of its own.
    auto url = SDKIncomingURL::parse(
        "renren://redirect?" + (hash == std::string::npos ? std::string() : text.substr(hash + 1)));
    // A redirect to our URI with a missing or wrong state still returns true: the URL is consumed,
    // but nothing is logged in.
    if (!url || m_oauthState.empty() || url->field("state") != m_oauthState) {
        logWarning(kDomain, "web login redirect without our state ignored");
        return true;
    }
    // Clearing the state makes it usable once, so a repeated redirect fails the empty-state check.
    m_oauthState.clear();
    loginWithAccessToken(url->field("access_token"));
    return true;
}

void PXShareClientRenRen::loginWithAccessToken(const std::string& accessToken) {
    if (accessToken.empty()) {
        // The login screen waits for an answer: an empty token is a failed login.
        m_resultInfo = LocalizedStrings::text(kTimeoutText);
        auto keepAlive = shared_from_this();
        if (auto listener = loginDelegate()) listener->loginFailedWithClient(*this, timeoutError());
        return;
    }
    // The timer holds only a weak pointer, so a pending delay does not keep the client alive; if
    // the client is gone when kSessionKeyDelay ends, nothing runs.
    std::weak_ptr<PXShareBaseClient> weakSelf = weak_from_this();
    m_sessionKeyTimer = DispatchQueue::main()->after(kSessionKeyDelay, [weakSelf, accessToken] {
        if (auto self = weakSelf.lock()) static_cast<PXShareClientRenRen&>(*self).getSessionKey(accessToken);
    });
}

void PXShareClientRenRen::getSessionKey(const std::string& oauthToken) {
    HttpRequest request = HttpRequest::postForm(setting(kSessionKeyURLKey), {{"oauth_token", oauthToken}});
    startShareRequest(std::move(request), [](PXShareBaseClient& self, Result<HttpResponse> answer) {
        static_cast<PXShareClientRenRen&>(self).sessionKeyFinished(answer);
    });
}

void PXShareClientRenRen::sessionKeyFinished(const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    // A failed request leaves an empty Value, every lookup below then fails, and the login is
    // reported as failed.
    const Value json = answer ? parseJSON(answer->body) : Value();
    const Value& token = json["renren_token"];
    // An account id is a number or a text; without one, or without a usable lifetime, the
    // session key could never be stored, so the login fails here rather than after "success".
    const Value& id = json["user"]["id"];
    // A numeric id such as 12345 becomes "12345"; an id of any other type gives an empty string
    // and a failed login.
    const std::string userId = id.isInt() || id.isString() ? id.toText().value_or("") : std::string();
    const auto lifetime = loginLifetime(token["expires_in"]);
    if (!token["session_key"].isString() || token["session_key"].asString().empty() || userId.empty()
        || !lifetime) {
        m_resultInfo = LocalizedStrings::text(kTimeoutText);
        if (auto listener = loginDelegate()) listener->loginFailedWithClient(*this, timeoutError());
        return;
    }
    m_accessToken = token["session_key"].asString();
    m_userId = userId;
    // The expiry is the wall-clock time now plus the lifetime from the reply; for example, now
    // 1000 and expires_in 3600 give 4600.
    m_expirationDate = Clock::current().wallNow() + *lifetime;
    // The login is not stored yet; that happens only after getCurrentUserInfo supplies the name.
    if (auto listener = loginDelegate()) listener->loginSuccessWithClient(*this, Value());
}

// Signed REST calls.

std::string PXShareClientRenRen::signatureBase(
    const std::map<std::string, std::string>& params, const std::string& secret) {
    std::string base;
    // std::map iterates in key order, so pairs are joined sorted by name with no separator or
    // encoding: {format=json, api_key=k} gives "api_key=kformat=json" followed by the secret.
    for (const auto& [name, value] : params)
        base += name + "=" + value;
    return base + secret;
}

std::map<std::string, std::string> PXShareClientRenRen::restParameters(const std::string& method) const {
    // Every REST call starts with these five fields; callers add their own fields to the map
    // before signedFields, because the signature covers only what the map holds then.
    return {{"api_key", setting(kAppKeyKey)}, {"format", "json"}, {"session_key", m_accessToken},
        {"v", "1.0"}, {"method", method}};
}

FormParameters PXShareClientRenRen::signedFields(const std::map<std::string, std::string>& params) {
    FormParameters fields(params.begin(), params.end());
    // The signature is the MD5 of the signature base, lowercased in ASCII only, so "AB12" becomes
    // "ab12"; sig itself is appended after the fields and is not part of its own base.
    std::string sig = NSStringCodec::md5(signatureBase(params, setting(kAppSecretKey)));
    std::transform(
        sig.begin(), sig.end(), sig.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    fields.emplace_back("sig", sig);
    return fields;
}

void PXShareClientRenRen::getCurrentUserInfo() {
    auto params = restParameters("users.getInfo");
    params["uid"] = m_userId;
    HttpRequest request = HttpRequest::postForm(setting(kRESTURLKey), signedFields(params));
    // everyStatus lets error replies reach userInfoFinished with their body, instead of failing as
    // a transport error.
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(std::move(request), [](PXShareBaseClient& self, Result<HttpResponse> answer) {
        static_cast<PXShareClientRenRen&>(self).userInfoFinished(answer);
    });
}

void PXShareClientRenRen::userInfoFinished(const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    const Value json = answer ? parseJSON(answer->body) : Value();
    auto listener = userInfoDelgate();
    // Success means a JSON array whose first element has a "sex" key; if "name" is missing, the
    // name stays empty and saveAuthentication stores nothing.
    if (json.isArray() && json.at(0).find("sex")) {
        m_userName = json.at(0)["name"].toText().value_or("");
        saveAuthentication();
        if (listener) listener->getUserInfoSuccessWithClient(*this, Value());
        return;
    }
    m_resultInfo = LocalizedStrings::text(kTimeoutText);
    if (listener) listener->getUserInfoFailWithClient(*this, timeoutError());
}

void PXShareClientRenRen::getAlbums() {
    // A cached list is returned without a request; the cache is reset only by cleanAuthentication.
    if (m_albumsList.size() > 0) {
        auto keepAlive = shared_from_this();
        if (auto listener = albumsDelegate()) listener->getAlbumsSucceed(*this, m_albumsList);
        return;
    }
    auto params = restParameters("photos.getAlbums");
    params["uid"] = m_userId;
    // Asks for up to 999 albums in one reply.
    params["count"] = "999";
    HttpRequest request = HttpRequest::postForm(setting(kRESTURLKey), signedFields(params));
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(
        std::move(request),
        [](PXShareBaseClient& self, Result<HttpResponse> answer) {
            static_cast<PXShareClientRenRen&>(self).albumsFinished(answer);
        },
        Progress::Download, kAlbumListBounds);
}

void PXShareClientRenRen::albumsFinished(const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    const Value json = answer ? parseJSON(answer->body) : Value();
    auto listener = albumsDelegate();
    if (json.isArray()) {
        Value::Array albums = json.asArray();
        // Removes only the first visible album named kAvatarAlbumName; the break keeps the erased
        // iterator from being used again.
        for (auto it = albums.begin(); it != albums.end(); ++it) {
            if (it->find("visible") && (*it)["name"].toText() == kAvatarAlbumName) {
                albums.erase(it);
                break;
            }
        }
        Value list = Value::array();
        for (const Value& album : albums) {
            // Albums without a "visible" key are skipped, and only the id and name are kept, as
            // text.
            if (!album.find("visible")) continue;
            list.append(Value(Value::Dict {{"albumid", Value(album["aid"].toText().value_or(""))},
                {"albumname", Value(album["name"].toText().value_or(""))}}));
        }
        // A successful reply with no usable album still yields one entry, with id "0" and
        // kDefaultAlbumName, so a successful list is never empty.
        if (list.size() == 0)
            list.append(
                Value(Value::Dict {{"albumid", Value("0")}, {"albumname", Value(kDefaultAlbumName)}}));
        m_albumsList = list;
        if (listener) listener->getAlbumsSucceed(*this, m_albumsList);
        return;
    }
    // Expired-login codes go to delegate() rather than albumsDelegate; code 300 uses its own
    // localized key, and any other code gives kUnknownText.
    if (json.isDict() && json.find("error_code")) {
        const int64_t code = json["error_code"].toInteger();
        if (isExpiredLoginCode(code)) return reportExpiredLogin();
        m_resultInfo = LocalizedStrings::text(
            code == kPhotoInvalidCode ? "GUI_TEXT_SHARE_TO_REN_PHOTO_INVALID1" : kUnknownText);
    } else {
        m_resultInfo = LocalizedStrings::text(kTimeoutText);
    }
    if (listener) listener->getAlbumsFailed(*this, m_resultInfo);
}

// Posting.

void PXShareClientRenRen::shareWithStatusImage(const std::string& status, const UIImage& image) {
    shareWithStatusImageData(status, UIImageJPEGRepresentation(image, kJPEGQuality));
}

void PXShareClientRenRen::shareWithStatusImageData(
    const std::string& status, const std::vector<uint8_t>& imageData) {
    // updateStatusValid sets m_statusValid; when it is false, the caption becomes
    // kInvalidStatusText instead of the user's text.
    updateStatusValid(status);
    auto params = restParameters("photos.upload");
    params["caption"] = m_statusValid ? status : kInvalidStatusText;
    // The album id is sent only when the stored one is not empty; a stored "0" from the default
    // entry is still sent as "0".
    if (auto album = albumId(); album && !album->empty()) params["aid"] = *album;
    MultipartFormData form;
    form.appendPartWithFileData(
        std::string(imageData.begin(), imageData.end()), "upload", "myphoto.jpg", "image/jpeg");
    // Only the text fields are signed; the image bytes are not part of the signature.
    HttpRequest request = HttpRequest::postMultipart(setting(kRESTURLKey), signedFields(params), form);
    request.timeoutSeconds = kPostTimeout;
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(
        std::move(request),
        [](PXShareBaseClient& self, Result<HttpResponse> answer) {
            static_cast<PXShareClientRenRen&>(self).uploadFinished(answer);
        },
        Progress::Upload);
}

void PXShareClientRenRen::uploadFinished(const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    auto listener = upLoadImageDelegate();
    // No response at all is reported with kTimeoutText, even before the body is read.
    if (!answer) {
        m_resultInfo = LocalizedStrings::text(kTimeoutText);
        if (listener) listener->shareFailedWithClient(*this, m_resultInfo);
        return;
    }
    const Value json = parseJSON(answer->body);
    // Any status of 400 or more goes to uploadFailed; below that, success means a dict with a
    // "pid" key.
    if (answer->statusCode >= kFirstFailureStatus) return uploadFailed(json);
    if (json.isDict() && json.find("pid")) {
        m_resultInfo = LocalizedStrings::text("GUI_TEXT_SHARE_TO_REN_SUCCESS");
        if (listener) listener->shareSuccessWithClient(*this, m_resultInfo);
        return;
    }
    if (json.isDict() && json.find("error_code") && json.find("error_msg")) {
        const int64_t code = json["error_code"].toInteger();
        if (isExpiredLoginCode(code)) return reportExpiredLogin();
        // Code 300 uses kResizeText without localizing it, and code 10504 shows the server's own
        // error_msg as it is.
        if (code == kPhotoInvalidCode)
            m_resultInfo = kResizeText;
        else if (code == kOwnMessageCode)
            m_resultInfo = json["error_msg"].toText().value_or("");
        else
            m_resultInfo = LocalizedStrings::text(kUnknownText);
    } else {
        m_resultInfo = LocalizedStrings::text(kTimeoutText);
    }
    if (listener) listener->shareFailedWithClient(*this, m_resultInfo);
}

void PXShareClientRenRen::uploadFailed(const Value& body) {
    auto keepAlive = shared_from_this();
    const std::string description = body["error_description"].toText().value_or("");
    // The description is read before the dict check, but it is used only when the body is a dict.
    if (!body.isDict())
        m_resultInfo = LocalizedStrings::text(kTimeoutText);
    else if (description == "Invalid username or password.")
        m_resultInfo = LocalizedStrings::text("GUI_TEXT_ACCOUNT_VERIFY_FAIL");
    else if (description == "This account is canceled.")
        m_resultInfo = LocalizedStrings::text("帐号已被删除");
    else
        m_resultInfo = LocalizedStrings::text(kUnknownText);
    if (auto listener = upLoadImageDelegate()) listener->shareFailedWithClient(*this, m_resultInfo);
}

// Albums, topics and drafts.

std::optional<std::string> PXShareClientRenRen::albumId() const {
    // Reads the stored default, not m_albumId, so uploads use whatever setAlbumId last wrote to
    // NSUserDefaults.
    return NSUserDefaults::standardUserDefaults()->stringForKey(kAlbumIdKey);
}

void PXShareClientRenRen::setAlbumId(std::optional<std::string> id) {
    m_albumId = id;
    auto defaults = NSUserDefaults::standardUserDefaults();
    // nullopt removes the key instead of storing an empty string, so albumId() then returns
    // nothing.
    if (id)
        defaults->setObject(Value(*id), kAlbumIdKey);
    else
        defaults->removeObjectForKey(kAlbumIdKey);
    defaults->synchronize();
}

std::string PXShareClientRenRen::albumName() const {
    // Falls back to kDefaultAlbumName when no name is stored.
    return NSUserDefaults::standardUserDefaults()->stringForKey(kAlbumNameKey).value_or(kDefaultAlbumName);
}

void PXShareClientRenRen::setAlbumName(std::optional<std::string> name) {
    m_albumName = name.value_or("");
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (name)
        defaults->setObject(Value(*name), kAlbumNameKey);
    else
        defaults->removeObjectForKey(kAlbumNameKey);
    defaults->synchronize();
}

std::string PXShareClientRenRen::key(const char* plain) const {
    // With topic type 1, "renren_draft" becomes "renren_draft_nineCut"; any other type leaves the
    // key unchanged.
    return m_topicType == kNineCutTopicType ? std::string(plain) + kNineCutSuffix : std::string(plain);
}

std::string PXShareClientRenRen::defaultTopic() const {
    auto stored = NSUserDefaults::standardUserDefaults()->stringForKey(key("renren_default_topic"));
    // A stored topic wins; otherwise the built-in default for the current topic type is used.
    return stored.value_or(m_topicType == kNineCutTopicType ? kNineCutTopic : kDefaultTopic);
}

void PXShareClientRenRen::setDefaultTopic(const std::optional<std::string>& topic, int) {
    // Always writes the plain key, whatever m_topicType or the client type is, so it matches
    // defaultTopic only when the topic type is not 1.
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (topic)
        defaults->setObject(Value(*topic), "renren_default_topic");
    else
        defaults->removeObjectForKey("renren_default_topic");
    defaults->synchronize();
}

void PXShareClientRenRen::setDefaultTopic(
    const std::optional<std::string>& topic, int clientType, int topicType) {
    // Nine-cut topics go to the suffixed key, the same one key() builds when the topic type is 1.
    if (topicType != kNineCutTopicType) return setDefaultTopic(topic, clientType);
    auto defaults = NSUserDefaults::standardUserDefaults();
    const std::string name = std::string("renren_default_topic") + kNineCutSuffix;
    if (topic)
        defaults->setObject(Value(*topic), name);
    else
        defaults->removeObjectForKey(name);
    defaults->synchronize();
}

std::optional<ShareDraftStore> PXShareClientRenRen::draftStore() const {
    // Drafts and their cursor get separate keys for each topic type, so nine-cut drafts never mix
    // with ordinary ones.
    return ShareDraftStore(key("renren_draft"), key("renren_draft_cursor"));
}
