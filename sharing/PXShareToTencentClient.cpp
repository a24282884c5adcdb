/*
 * Connects the app's sharing screens to QQ, Qzone and Tencent Weibo: it logs in through the QQ app
 * or a web page, keeps that login in the secure store, fetches the user's name and albums, and
 * posts text, pictures and topics. A client must be built through create(), since the OAuth object
 * and every request callback reach it through shared_from_this(). Logins arrive via the
 * tencentDid* callbacks or handleOAuthRedirect, then loginWithAccessToken and openIdFinished, and
 * are stored once getCurrentUserInfo has a nickname. Each network call goes through
 * startShareRequest, whose callback casts the base client back to this type and hands the answer
 * to a *Finished method, which reports to the matching delegate.
 */
#include "sharing/PXShareToTencentClient.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/NSString+Judging.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/UTF16.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/sdk/QQApiInterface.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SecureStore.h"
#include "kit/sdk/SinaWeibo.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "ui/PXActionButton.h"
#include "ui/ZEPAAlertView.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kDomain = "tencent";
// User-facing texts are passed to delegates as they stand; some go through LocalizedStrings::text
// first, which is then given them as keys.
constexpr const char* kLoginFailedText = "登录失败，请稍后再试！";

// The file kind QQ is told, from the bytes themselves: stickers are GIFs, photos JPEGs.
std::string imageExtension(std::span<const uint8_t> data) {
    switch (ImageCodec::sniff(data)) {
    case ImageCodec::Format::GIF:
        return "gif";
    case ImageCodec::Format::PNG:
        return "png";
    default:
        return "jpg";
    }
}
constexpr const char* kNoNetworkText = "网络不通畅，请稍后再试！";
constexpr const char* kTimeoutText = "抱歉，腾讯服务器连接超时，请重试";
constexpr const char* kIPFailedText = "服务器错误或超时，请重试";
constexpr const char* kExpiredText = "授权失效或已取消";
constexpr const char* kAlbumsExpiredText = "授权失效，请重新登录";
constexpr const char* kAlbumGoneText = "指定的相册不存在";
constexpr const char* kInvalidStatusText = "分享图片";
constexpr const char* kNineCutTopic = "#佩希沃贝九格切图#";
constexpr const char* kQzoneTopic = " #泽帕iPhone版#";
constexpr const char* kNineCutSuffix = "_nineCut";
// Scope asked for by the web login; the QQ-app login asks for kPermissions instead.
constexpr const char* kWebScope = "get_simple_userinfo,add_album,list_album,upload_pic,add_pic_t,add_t";
constexpr const char* kLocalAddress = "127.0.0.1";
// Sent with every Weibo post, as a form field or as a multipart field.
constexpr const char* kCompatibleFlag = "0x2|0x4|0x8|0x20";
constexpr int kNineCutTopicType = 1;
constexpr int kAlbumGoneRet = 3801;
constexpr int kExpiredWeiboRet = 3;
constexpr double kJPEGQuality = 0.95;

// Handed to TencentOAuth::authorize when logging in through the QQ app.
const char* const kPermissions[] = {"get_user_info", "get_simple_userinfo", "add_album", "add_idol",
    "add_one_blog", "add_pic_t", "add_share", "add_topic", "check_page_fans", "del_idol", "del_t",
    "get_fanslist", "get_idollist", "get_info", "get_other_info", "get_repost_list", "list_album",
    "upload_pic", "get_vip_info", "get_vip_rich_info", "get_intimate_friends_weibo", "match_nick_tips_weibo"};

// Formats with "%f", so six decimals always follow the point: 0.0f gives "0.000000".
std::string sixDigits(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

// A missing value removes the key instead of storing an empty string, so getters fall back to
// their defaults; for example, albumName() then returns kDefaultAlbumName.
void storeOrRemove(const std::string& key, const std::optional<std::string>& value) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (value)
        defaults->setObject(Value(*value), key);
    else
        defaults->removeObjectForKey(key);
    // Written out at once so the choice outlives the process.
    defaults->synchronize();
}

// The server answered, but what it sent could not be taken: larger than allowed or malformed.
bool isBrokenAnswer(const Error& error) {
    return error.domain == "http"
        && (error.code == kHttpErrorDataLengthExceedsMaximum || error.code == kHttpErrorBadServerResponse);
}

} // namespace

std::shared_ptr<PXShareToTencentClient> PXShareToTencentClient::create() {
    // Owned by a shared_ptr before initTencentOAuth runs, because that method calls
    // shared_from_this(), which needs an owner to exist.
    std::shared_ptr<PXShareToTencentClient> client(new PXShareToTencentClient());
    client->init();
    client->initTencentOAuth(setting(kAppIdKey));
    // Slot 4 loads nothing: a new client holds no login until setActOn().
    client->initWithLocalInfo(4);
    return client;
}

PXShareToTencentClient::~PXShareToTencentClient() {
    // Detaches this client as the OAuth session delegate before it goes away.
    if (m_tencentOAuth) m_tencentOAuth->setSessionDelegate({});
}

void PXShareToTencentClient::initTencentOAuth(const std::string& appId) {
    // Refilled on each call, so calling this again never duplicates permissions.
    m_permissions.assign(std::begin(kPermissions), std::end(kPermissions));
    auto self = std::static_pointer_cast<PXShareToTencentClient>(shared_from_this());
    // The client registers itself as session delegate, so the tencentDid* methods below receive
    // the SDK's login results.
    m_tencentOAuth = TencentOAuth::create(appId, std::static_pointer_cast<TencentSessionDelegate>(self));
    m_tencentOAuth->setRedirectURI(setting(kSDKRedirectKey));
    m_appID = appId;
}

void PXShareToTencentClient::initWithLocalInfo(int slot) {
    if (slot != 0) return; // the membership slot is reached by no path here
    auto& store = SecureStore::shared();
    // Missing values read as empty strings, which isAuthorized() and isOauthInfoExist() then treat
    // as logged out.
    m_userName = store.stringForKey(kUserNameKey).value_or("");
    m_accessToken = store.stringForKey(kTokenKey).value_or("");
    m_openid = store.stringForKey(kOpenIdKey).value_or("");
    m_expirationDate = storedLoginExpiry(store.objectForKey(kExpiryKey));
    // The SDK object is given the same login, so its calls and this client's requests use one
    // token.
    m_tencentOAuth->setAccessToken(m_accessToken);
    m_tencentOAuth->setOpenId(m_openid);
    m_tencentOAuth->setExpirationDate(m_expirationDate);
}

void PXShareToTencentClient::setActOn(int slot) {
    // The base class records the slot first; the stored login is then reloaded for it.
    PXShareBaseClient::setActOn(slot);
    initWithLocalInfo(slot);
}

void PXShareToTencentClient::setType(int type) {
    PXShareBaseClient::setType(type);
    // Display name and logo depend only on the type; any type other than Qzone or Tencent Weibo
    // counts as a plain QQ account.
    m_platformName = type == kShareClientTypeQzone ? "QQ空间"
        : type == kShareClientTypeTencentWeibo     ? "腾讯微博"
                                                   : "QQ帐号";
    m_logoImageName = type == kShareClientTypeQzone ? "logo_share_qzone"
        : type == kShareClientTypeTencentWeibo      ? "logo_share_qqweibo"
                                                    : "logo_share_tencent";
}

void PXShareToTencentClient::setExpirationDate(double date) {
    // Kept in step with the SDK object, which may not exist yet during setup.
    m_expirationDate = date;
    if (m_tencentOAuth) m_tencentOAuth->setExpirationDate(date);
}

int PXShareToTencentClient::calculateTextNumber(const std::string& text) const {
    // Qzone counts UTF-16 code units, so a character outside the basic plane, such as many emoji,
    // counts as 2.
    if (m_type == kShareClientTypeQzone) return static_cast<int>(toUTF16(text).size());
    return PXShareBaseClient::calculateTextNumber(text);
}

std::string PXShareToTencentClient::apiURL(const std::string& path) const {
    std::string base = setting(kOpenAPIBaseURLKey);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + path;
}

FormParameters PXShareToTencentClient::openAPIQuery() const {
    // Shared query of every Open API GET; values are whatever the client holds, empty if logged
    // out.
    return {{"access_token", m_accessToken}, {"oauth_consumer_key", m_appID}, {"openid", m_openid},
        {"format", "json"}};
}

// Login keeping.

bool PXShareToTencentClient::isAuthorized() {
    // A login past its expiry is no login, whatever the other values say; nor is one without a
    // usable expiry, which would otherwise last for ever.
    return !m_accessToken.empty() && !m_openid.empty() && !m_userName.empty()
        && loginIsLive(m_expirationDate);
}

bool PXShareToTencentClient::isOauthInfoExist() const {
    // Weaker than isAuthorized(): it needs no user name, and any positive expiry passes, even one
    // already past.
    return !m_accessToken.empty() && !m_openid.empty() && m_expirationDate > 0;
}

void PXShareToTencentClient::saveAuthentication() {
    // Whole or not at all, in one write: a login without its expiry would never end.
    if (m_accessToken.empty() || m_openid.empty() || !(m_expirationDate > 0)
        || !std::isfinite(m_expirationDate)) {
        logWarning(kDomain, "an incomplete login is not stored");
        return;
    }
    auto saved
        = SecureStore::shared().setObjects({{kTokenKey, Value(m_accessToken)}, {kOpenIdKey, Value(m_openid)},
            {kUserNameKey, Value(m_userName)}, {kExpiryKey, Value(Value::Date {m_expirationDate})}});
    if (!saved) logWarning(kDomain, "the login could not be stored");
}

void PXShareToTencentClient::cleanAuthentication() {
    PXShareBaseClient::cleanAuthentication();
    m_openid.clear();
    m_userName.clear();
    m_expirationDate = 0;
    // The chosen album belongs to the account, so it is dropped in memory and in the defaults
    // along with the login.
    m_albumName.clear();
    m_albumId.reset();
    m_albumsList = Value();
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->removeObjectForKey("qzone_albumname");
    defaults->removeObjectForKey("qzone_albumid");
    defaults->synchronize();
    auto& store = SecureStore::shared();
    // Each key is removed on its own; a failure is logged and the remaining keys are still
    // removed.
    for (const char* key : {kUserNameKey, kTokenKey, kOpenIdKey, kExpiryKey})
        if (!store.removeObjectForKey(key)) logWarning(kDomain, "a stored login value could not be removed");
}

void PXShareToTencentClient::reportExpiredLogin() {
    // Held so the client stays alive if the delegate drops its last owner during the callback; the
    // same guard appears in every callback below.
    auto keepAlive = shared_from_this();
    cleanAuthentication();
    m_resultInfo = kExpiredText;
    // m_resultInfo keeps the text for callers that read it after the callback.
    if (auto listener = delegate()) listener->authenticationFailureWithClient(*this, m_resultInfo);
}

// Login through the QQ app.

bool PXShareToTencentClient::isShareAppClientCanUse() const {
    return QQApiInterface::isQQInstalled() && QQApiInterface::isQQSupportApi();
}

bool PXShareToTencentClient::shareImageDataToSSOClient(const std::vector<uint8_t>& imageData,
    const std::vector<uint8_t>& previewImageData, const std::string& title, const std::string& description,
    const std::string& transaction) {
    // The extension comes from the bytes, not the caller, so a GIF is sent as "gif" whatever it
    // was named.
    QQApiMessage message {
        title, description, imageData, imageExtension(imageData), transaction, previewImageData};
    const auto code = QQApiInterface::sendReqWithResult(message);
    // Any failure code is shown to the user here; the caller only learns whether the send
    // succeeded.
    handleSendResult(code);
    return code == EQQAPISENDSUCESS;
}

void PXShareToTencentClient::openAppDownUrl(const std::shared_ptr<UIViewController>&) {
    auto cancel = PXActionButton::buttonWithTitle("取消");
    auto download = PXActionButton::buttonWithTitle("下载");
    // The install page is looked up when the button is tapped, not when the alert is built.
    download->setAction([] {
        const std::string url = QQApiInterface::getQQInstallUrl();
        // No install page set: the tap is told it opened nothing.
        if (url.empty())
            UIApplication::sharedApplication().noticeCannotOpenURL(url);
        else
            UIApplication::sharedApplication().openURL(url);
    });
    ZEPAAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        "安装QQ", "目前您的QQ版本过低或未安装QQ，请在App Store下载最新版本的QQ。", cancel, {download})
        ->show();
}

bool PXShareToTencentClient::handleSendResult(int code) {
    const char* title = "提示";
    const char* message = nullptr;
    // Returns true when an alert was shown; success and any unlisted code fall to default, show
    // nothing and return false.
    switch (code) {
    case EQQAPIQQNOTINSTALLED:
        message = "未安装手机QQ";
        break;
    case EQQAPIQQNOTSUPPORTAPI:
        title = "Error";
        message = "API接口不支持";
        break;
    // Both an invalid message type and empty content get the same empty-or-broken picture message.
    case EQQAPIMESSAGETYPEINVALID:
    case EQQAPIMESSAGECONTENTNULL:
        message = "图片为为空或错误";
        break;
    case EQQAPIMESSAGECONTENTINVALID:
        message = "图片太大";
        break;
    case EQQAPIAPPNOTREGISTED:
        message = "App未注册";
        break;
    default:
        return false;
    }
    UIAlertView::create(title, message, {}, std::string("取消"))->show();
    return true;
}

void PXShareToTencentClient::loginBySSO() {
    // The login delegate hears of failure both when QQ is missing or too old and when authorize()
    // refuses to start.
    if (isShareAppClientCanUse() && m_tencentOAuth->authorize(m_permissions)) return;
    auto keepAlive = shared_from_this();
    if (auto listener = loginDelegate()) listener->applicationDidFailedOpenSSOClient(*this);
}

void PXShareToTencentClient::logOutSSO() {
    // Only the SDK session ends here; the stored login is dropped by cleanAuthentication().
    m_tencentOAuth->logout();
}

void PXShareToTencentClient::tencentDidLogin() {
    auto keepAlive = shared_from_this();
    // Wall time is read once and used both to find the lifetime and to set the expiry, so the two
    // agree.
    const double now = Clock::current().wallNow();
    // The SDK gives an absolute expiry; it becomes a lifetime so loginLifetime can vet it. If the
    // SDK says now + 7776000, the lifetime is 7776000 and, when accepted, the stored expiry is now
    // + 7776000.
    const auto lifetime = loginLifetime(Value(m_tencentOAuth->expirationDate() - now));
    // A token without an open id, or a lifetime loginLifetime rejects, fails the whole login;
    // nothing is kept.
    if (m_tencentOAuth->accessToken().empty() || m_tencentOAuth->openId().empty() || !lifetime) {
        if (auto listener = loginDelegate())
            listener->loginFailedWithClient(*this, PXShareError {kLoginFailedText, -1});
        return;
    }
    // Only a complete answer replaces the held login.
    m_accessToken = m_tencentOAuth->accessToken();
    m_openid = m_tencentOAuth->openId();
    setExpirationDate(now + *lifetime);
    // No user name is known yet; getCurrentUserInfo supplies it, and isAuthorized() stays false
    // until then.
    if (auto listener = loginDelegate()) listener->loginSuccessWithClient(*this, Value());
}

void PXShareToTencentClient::tencentDidNotLogin(bool cancelled) {
    auto keepAlive = shared_from_this();
    auto listener = loginDelegate();
    if (!listener) return;
    // A cancel is reported as a cancel, any other failure with the login-failed text and code -1.
    if (cancelled)
        listener->loginCanceledWithClient(*this);
    else
        listener->loginFailedWithClient(*this, PXShareError {kLoginFailedText, -1});
}

void PXShareToTencentClient::tencentDidNotNetWork() {
    auto keepAlive = shared_from_this();
    if (auto listener = loginDelegate())
        listener->loginFailedWithClient(*this, PXShareError {kNoNetworkText, -1});
}

// Login through the web page.

std::string PXShareToTencentClient::oauthURLRequest() const {
    auto* self = const_cast<PXShareToTencentClient*>(this);
    // A new state is made for each login page and kept, so only the redirect of the most recently
    // built page can pass handleOAuthRedirect.
    self->m_oauthState = makeLoginState();
    return urlWithQuery(setting(kAuthorizeURLKey),
        {{"response_type", "token"}, {"display", "mobile"}, {"client_id", m_appID}, {"scope", kWebScope},
            {"redirect_uri", setting(kWebRedirectKey)}, {"state", m_oauthState}});
}

bool PXShareToTencentClient::handleOAuthRedirect(const std::string& text) {
    const std::string redirect = setting(kWebRedirectKey);
    // Any text whose part before the first '?' or '#' is not exactly the redirect address is left
    // to the caller (false); for every redirect, answered or ignored, this returns true.
    if (redirect.empty() || text.substr(0, text.find_first_of("?#")) != redirect) return false;
    const auto hash = text.find('#');
    // The token sits in the fragment after '#'; putting it behind a scheme and '?' lets the URL
    // parser read it as a query, so "...#access_token=T&state=S" yields fields access_token and
    // state.
    auto fragment = SDKIncomingURL::parse(
        "tencent://redirect?" + (hash == std::string::npos ? std::string() : text.substr(hash + 1)));
    // An empty held state never matches, so a redirect arriving with no login page built is
    // ignored.
    if (!fragment || m_oauthState.empty() || fragment->field("state") != m_oauthState) {
        logWarning(kDomain, "web login redirect without our state ignored");
        return true;
    }
    // The state is used up once matched, so the same redirect cannot be taken twice.
    m_oauthState.clear();
    const std::string token = fragment->field("access_token");
    // A redirect without a token, such as a refused consent, ends here with no callback.
    if (token.empty()) return true;
    // A login without a usable lifetime would be kept without an end: it is refused.
    const auto lifetime = loginLifetime(Value(fragment->field("expires_in")));
    if (!lifetime) {
        auto keepAlive = shared_from_this();
        if (auto listener = loginDelegate())
            listener->loginFailedWithClient(*this, PXShareError {kLoginFailedText, -1});
        return true;
    }
    // The expiry is set before the open id request so that the login, once confirmed, already has
    // its end.
    setExpirationDate(Clock::current().wallNow() + *lifetime);
    loginWithAccessToken(token);
    return true;
}

void PXShareToTencentClient::loginWithAccessToken(const std::string& accessToken) {
    auto keepAlive = shared_from_this();
    if (accessToken.empty()) {
        // An empty token fails at once with no error text, without going to the network.
        if (auto listener = loginDelegate()) listener->loginFailedWithClient(*this, std::nullopt);
        return;
    }
    // Asynchronous: the screen waits for the callback rather than the main thread for the network.
    HttpRequest request = HttpRequest::get(apiURL("/oauth2.0/me"), {{"access_token", accessToken}});
    // Every status reaches the callback, which judges the answer itself.
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(
        std::move(request), [accessToken](PXShareBaseClient& self, Result<HttpResponse> answer) {
            static_cast<PXShareToTencentClient&>(self).openIdFinished(accessToken, answer);
        });
}

void PXShareToTencentClient::openIdFinished(const std::string& token, const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    auto listener = loginDelegate();
    // The answer wraps a JSON object in a callback call: read the object, not the text around it.
    Value json;
    if (answer && answer->statusCode == 200) {
        // For example, the text callback( {"client_id":"101","openid":"AB"} ); yields the object
        // between the first '{' and the last '}'; a body without both braces in that order leaves
        // json empty, which fails below.
        const auto open = answer->body.find('{');
        const auto close = answer->body.rfind('}');
        if (open != std::string::npos && close != std::string::npos && close > open)
            json = parseJSON(answer->body.substr(open, close - open + 1));
    }
    const bool ours = json.isDict() && !json.find("error") && json["openid"].isString()
        && !json["openid"].asString().empty() && json["client_id"].toText() == m_appID && !m_appID.empty();
    if (!ours) {
        // A token issued to another app must not log in to this one.
        if (listener) listener->loginFailedWithClient(*this, std::nullopt);
        return;
    }
    // Open id and token are set together only after the check, so a rejected answer leaves the
    // previous login untouched.
    m_openid = json["openid"].asString();
    m_accessToken = token;
    if (listener) listener->loginSuccessWithClient(*this, Value());
}

// User information and albums.

void PXShareToTencentClient::getCurrentUserInfo() {
    HttpRequest request = HttpRequest::get(apiURL("/user/get_simple_userinfo"), openAPIQuery());
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(std::move(request), [](PXShareBaseClient& self, Result<HttpResponse> answer) {
        static_cast<PXShareToTencentClient&>(self).userInfoFinished(answer);
    });
}

void PXShareToTencentClient::userInfoFinished(const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    auto listener = userInfoDelgate();
    auto fail = [&](const char* text) {
        if (listener) listener->getUserInfoFailWithClient(*this, {text, -1});
    };
    // An answer that came but could not be read whole (too large, or cut off in its body) is the
    // request's error; no answer at all, or a status other than 200, is its failure.
    if (!answer && isBrokenAnswer(answer.error())) return fail("获取用户信息名请求出错");
    // Network failures other than a broken answer, and non-200 statuses, take the second text.
    if (!answer || answer->statusCode != 200) return fail("获取用户信息名请求失败");
    const Value json = parseJSON(answer->body);
    if (!json.isDict()) return fail("服务器返回数据错误");
    if (!json["nickname"].isString()) return fail("获取用户信息失败");
    m_userName = json["nickname"].asString();
    // The second picture is taken when its key exists; if that value is empty or not a string, no
    // head image is set, and the first is not tried.
    const Value& head = json.find("figureurl_qq_2") ? json["figureurl_qq_2"] : json["figureurl_qq_1"];
    if (head.isString() && !head.asString().empty()) m_headImageUrl = head.asString();
    auto& store = SecureStore::shared();
    // The login is stored when the caller asked for it or when the store holds none of these three
    // keys, so a first login is always kept.
    const bool noneStored = !store.stringForKey(kUserNameKey) && !store.stringForKey(kTokenKey)
        && !store.stringForKey(kOpenIdKey);
    if (m_userInfoSave || noneStored) saveAuthentication();
    Value info = json;
    // The delegate gets the server's fields plus the client's own name, token and open id under
    // fixed keys.
    info["qq_screenname"] = Value(m_userName);
    info["accessToken"] = Value(m_accessToken);
    info["id"] = Value(m_openid);
    if (listener) listener->getUserInfoSuccessWithClient(*this, info);
}

void PXShareToTencentClient::getAlbums() {
    // Only a new call resets the busy count; the retries below go through requestAlbums and keep
    // it.
    m_busyRepeats = 0;
    requestAlbums();
}

void PXShareToTencentClient::requestAlbums() {
    HttpRequest request = HttpRequest::get(apiURL("/photo/list_album"), openAPIQuery());
    request.timeoutSeconds = kAlbumTimeout;
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(
        std::move(request),
        [](PXShareBaseClient& self, Result<HttpResponse> answer) {
            static_cast<PXShareToTencentClient&>(self).albumsFinished(answer);
        },
        Progress::None, kAlbumListBounds);
}

void PXShareToTencentClient::albumsFinished(const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    auto listener = albumsDelegate();
    auto fail = [&](std::string text) {
        m_resultInfo = std::move(text);
        if (listener) listener->getAlbumsFailed(*this, m_resultInfo);
    };
    // No answer and an unreadable body both end as the timeout text.
    const Value json = answer ? parseJSON(answer->body) : Value();
    if (!json.isDict()) return fail(LocalizedStrings::text(kTimeoutText));
    const int64_t ret = json["ret"].toInteger();
    // An answer missing ret or msg is still checked for an expired-login code before being called
    // a timeout.
    if (!json.find("ret") || !json.find("msg")) {
        if (!isAccessTokenInvalid(json["ret"])) return fail(LocalizedStrings::text(kTimeoutText));
        cleanAuthentication();
        return fail(kAlbumsExpiredText);
    }
    if (ret == kBusyRet) {
        // The server is busy: ask again, but not for ever.
        if (++m_busyRepeats <= kMaxBusyRepeats) return requestAlbums();
        return fail(LocalizedStrings::text(kTimeoutText));
    }
    if (ret != 0) {
        // A non-zero ret that is neither busy nor an expired login returns here without calling
        // the albums delegate.
        if (!isAccessTokenInvalid(json["ret"])) return;
        cleanAuthentication();
        m_resultInfo = kAlbumsExpiredText;
        // An expired login is reported to the general delegate, not the albums one.
        if (auto failure = delegate()) failure->authenticationFailureWithClient(*this, m_resultInfo);
        return;
    }
    Value list = Value::array();
    bool hasDefault = false;
    // A missing or non-array "album" field gives an empty list, which still gets the default album
    // below.
    for (const Value& album : json["album"].isArray() ? json["album"].asArray() : Value::Array {}) {
        // Names arrive with HTML entities; decoding them first lets the comparison with the
        // default album name work.
        const std::string name = asciiDecode(album["name"].toText().value_or(""));
        hasDefault = hasDefault || name == kDefaultAlbumName;
        list.append(Value(Value::Dict {
            {"albumid", Value(album["albumid"].toText().value_or(""))}, {"albumname", Value(name)}}));
    }
    if (!hasDefault)
        list.append(Value(Value::Dict {{"albumid", Value("")}, {"albumname", Value(kDefaultAlbumName)}}));
    m_albumsList = list;
    if (listener) listener->getAlbumsSucceed(*this, m_albumsList);
}

std::optional<std::string> PXShareToTencentClient::albumId() const {
    // Read from the defaults, not from m_albumId, so the choice survives a restart.
    return NSUserDefaults::standardUserDefaults()->stringForKey("qzone_albumid");
}

void PXShareToTencentClient::setAlbumId(std::optional<std::string> id) {
    m_albumId = id;
    storeOrRemove("qzone_albumid", id);
}

std::string PXShareToTencentClient::albumName() const {
    return NSUserDefaults::standardUserDefaults()
        ->stringForKey("qzone_albumname")
        .value_or(kDefaultAlbumName);
}

void PXShareToTencentClient::setAlbumName(std::optional<std::string> name) {
    // A removed name is held as an empty string in memory, while albumName() falls back to
    // kDefaultAlbumName.
    m_albumName = name.value_or("");
    storeOrRemove("qzone_albumname", name);
}

// Posting.

void PXShareToTencentClient::shareWithStatusImage(const std::string& status, const UIImage& image) {
    // Only a picture post blanks a Tencent Weibo text of blanks and line breaks; the data post
    // (the compose screen's) sends what the validity test lets through as it is.
    const std::string text
        = m_type == kShareClientTypeTencentWeibo && NSStringJudging::isAllSpaceAndNewLine(status) ? ""
                                                                                                  : status;
    shareWithStatusImageData(text, UIImageJPEGRepresentation(image, kJPEGQuality));
}

void PXShareToTencentClient::shareWithStatusImageData(
    const std::string& text, const std::vector<uint8_t>& imageData) {
    // Validity is decided before any check, so m_statusValid matches this text even if nothing is
    // posted.
    updateStatusValid(text);
    if (m_type != kShareClientTypeQzone && m_type != kShareClientTypeTencentWeibo) return;
    // An expired login clears the stored one and tells the delegate instead of posting.
    if (!loginIsLive(m_expirationDate)) return reportExpiredLogin();
    if (m_type == kShareClientTypeTencentWeibo) {
        // The bytes are copied into the callback because it runs after the address request
        // returns, when the caller's buffer may be gone.
        const std::vector<uint8_t> data = imageData;
        fetchClientIP([text, data](PXShareToTencentClient& self, std::string ip) {
            self.postWithClientIP(text, data, ip);
        });
        return;
    }
    FormParameters fields {{"oauth_consumer_key", m_appID}, {"access_token", m_accessToken},
        {"openid", m_openid}, {"photodesc", m_statusValid ? text : kInvalidStatusText}, {"mobile", "1"}};
    // An absent or empty album id sends no albumid field.
    if (auto album = albumId(); album && !album->empty()) fields.emplace_back("albumid", *album);
    MultipartFormData form;
    form.appendPartWithFileData(
        std::string(imageData.begin(), imageData.end()), "picture", "myphoto.jpg", "image/jpeg");
    HttpRequest request = HttpRequest::postMultipart(apiURL("/photo/upload_pic"), fields, form);
    request.timeoutSeconds = kPostTimeout;
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(
        std::move(request),
        [](PXShareBaseClient& self, Result<HttpResponse> answer) {
            static_cast<PXShareToTencentClient&>(self).uploadFinished(answer);
        },
        Progress::Upload);
}

void PXShareToTencentClient::shareWithStatus(const std::string& text) {
    // Only Tencent Weibo takes text-only posts; unlike the picture path, no expiry check runs
    // here.
    if (m_type != kShareClientTypeTencentWeibo) return;
    updateStatusValid(text);
    fetchClientIP([text](PXShareToTencentClient& self, std::string ip) {
        self.postWithClientIP(text, std::nullopt, ip);
    });
}

std::string PXShareToTencentClient::clientAddress(const std::string& answer) {
    std::string text = answer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // Large enough for an IPv6 address, so one buffer serves both parses.
    unsigned char buffer[sizeof(struct in6_addr)];
    // The answer goes into a post as the sender's address: only an address may.
    if (inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1)
        return text;
    // Anything else, such as an HTML error page, becomes 127.0.0.1.
    return kLocalAddress;
}

void PXShareToTencentClient::fetchClientIP(
    std::function<void(PXShareToTencentClient& self, std::string clientIP)> next, bool postsWithoutAnswer) {
    HttpRequest request = HttpRequest::get(setting(kIPServiceURLKey));
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(
        std::move(request), [next, postsWithoutAnswer](PXShareBaseClient& base, Result<HttpResponse> answer) {
            auto& self = static_cast<PXShareToTencentClient&>(base);
            // With the flag set, a failed address request still posts, using the local address.
            if (!answer && postsWithoutAnswer) return next(self, kLocalAddress);
            if (!answer) {
                // Without the flag, a failed address request ends the share with the address
                // failure text.
                self.m_resultInfo = LocalizedStrings::text(kIPFailedText);
                if (auto listener = self.upLoadImageDelegate())
                    listener->shareFailedWithClient(self, self.m_resultInfo);
                return;
            }
            // A returned answer always goes through clientAddress, whatever its status, so a bad
            // body still posts with 127.0.0.1.
            next(self, clientAddress(answer->body));
        });
}

void PXShareToTencentClient::addLocationFields(FormParameters& fields) {
    // The network wants both fields on every post: without a fix they read as zero. A fix stays
    // for later posts until the compose screen drops it.
    const float longitude = m_location ? static_cast<float>(m_location->longitude) : 0.0f;
    const float latitude = m_location ? static_cast<float>(m_location->latitude) : 0.0f;
    // Longitude goes first, then latitude, after the fields the caller already set.
    fields.emplace_back("longitude", sixDigits(longitude));
    fields.emplace_back("latitude", sixDigits(latitude));
}

void PXShareToTencentClient::postWithClientIP(const std::string& status,
    const std::optional<std::vector<uint8_t>>& imageData, const std::string& clientIP) {
    FormParameters fields {{"oauth_consumer_key", m_appID}, {"access_token", m_accessToken},
        {"openid", m_openid}, {"format", "json"}, {"content", m_statusValid ? status : kInvalidStatusText},
        {"clientip", clientIP}};
    addLocationFields(fields);
    HttpRequest request;
    // A picture post goes as multipart to add_pic_t, with compatibleflag as a multipart field; a
    // text post goes as a form to add_t, with it as a form field.
    if (imageData) {
        MultipartFormData form;
        form.appendPartWithFileData(
            std::string(imageData->begin(), imageData->end()), "pic", "myphoto.jpg", "image/jpeg");
        form.appendField("compatibleflag", kCompatibleFlag);
        request = HttpRequest::postMultipart(apiURL("/t/add_pic_t"), fields, form);
    } else {
        fields.emplace_back("compatibleflag", kCompatibleFlag);
        request = HttpRequest::postForm(apiURL("/t/add_t"), fields);
    }
    request.timeoutSeconds = kPostTimeout;
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(
        std::move(request),
        [](PXShareBaseClient& self, Result<HttpResponse> answer) {
            static_cast<PXShareToTencentClient&>(self).uploadFinished(answer);
        },
        Progress::Upload);
}

void PXShareToTencentClient::shareToQzoneTopic(const std::string& status, const Value& imageInfo) {
    updateStatusValid(status);
    // A topic goes out whatever the address service answered, or failed to.
    fetchClientIP([status, imageInfo](PXShareToTencentClient& self,
                      std::string ip) { self.topicWithClientIP(status, imageInfo, ip); },
        true);
}

void PXShareToTencentClient::topicWithClientIP(
    const std::string& status, const Value& imageInfo, const std::string& ip) {
    FormParameters fields {{"oauth_consumer_key", m_appID}, {"access_token", m_accessToken},
        {"openid", m_openid}, {"format", "json"}, {"con", m_statusValid ? status : kInvalidStatusText},
        {"clientip", ip}};
    addLocationFields(fields);
    // Only a dictionary adds a picture; other values post the topic as text alone.
    if (imageInfo.isDict()) {
        fields.emplace_back("richtype", "1");
        // For example, url U, width 640 and height 480 give "url=U&width=640&height=480"; a
        // missing field leaves its value empty.
        fields.emplace_back("richval",
            "url=" + imageInfo["url"].toText().value_or("")
                + "&width=" + imageInfo["width"].toText().value_or("")
                + "&height=" + imageInfo["height"].toText().value_or(""));
    }
    HttpRequest request = HttpRequest::postForm(apiURL("/shuoshuo/add_topic"), fields);
    request.timeoutSeconds = kPostTimeout;
    request.acceptedStatusCodes = everyStatus();
    startShareRequest(
        std::move(request),
        [](PXShareBaseClient& self, Result<HttpResponse> answer) {
            auto listener = static_cast<PXShareToTencentClient&>(self).upLoadImageDelegate();
            if (!listener) return;
            // The delegate is handed the raw answer text on both success and failure, empty when
            // no answer came.
            const std::string text = answer ? answer->body : std::string();
            // Only an HTTP 200 with a success answer is a posted topic.
            const Value json = parseJSON(text);
            const bool posted = answer && answer->statusCode == 200 && json.isDict() && json.find("ret")
                && json["ret"].toInteger() == 0;
            if (posted)
                listener->shareSuccessWithClient(self, text);
            else
                listener->shareFailedWithClient(self, text);
        },
        Progress::Upload);
}

void PXShareToTencentClient::uploadFinished(const Result<HttpResponse>& answer) {
    auto keepAlive = shared_from_this();
    auto listener = upLoadImageDelegate();
    auto fail = [&](const std::string& text) {
        if (listener) listener->shareFailedWithClient(*this, text);
    };
    // No answer at all takes the localized share-failed text.
    if (!answer) {
        m_resultInfo = LocalizedStrings::text("GUI_TEXT_SHARE_TO_QQ_FAIL");
        return fail(m_resultInfo);
    }
    const Value json = parseJSON(answer->body);
    if (!json.isDict()) {
        m_resultInfo = LocalizedStrings::text(kTimeoutText);
        return fail(m_resultInfo);
    }
    const bool hasRetAndMsg = json.find("ret") && json.find("msg");
    const int64_t ret = json["ret"].toInteger();
    // Success needs both ret and msg present and ret equal to 0.
    if (hasRetAndMsg && ret == 0) {
        m_resultInfo = LocalizedStrings::text("GUI_TEXT_SHARE_TO_QQ_SUCCESS");
        if (listener) listener->shareSuccessWithClient(*this, m_resultInfo);
        return;
    }
    // Qzone checks, in order: album gone, expired login, then the server's msg.
    if (m_type == kShareClientTypeQzone) {
        if (hasRetAndMsg && ret == kAlbumGoneRet) return fail(kAlbumGoneText);
        if (isAccessTokenInvalid(json["ret"])) return reportExpiredLogin();
        m_resultInfo = json["msg"].toText().value_or("");
        return fail(m_resultInfo);
    }
    // For Weibo, ret 3 also counts as an expired login.
    if (isAccessTokenInvalid(json["ret"]) || ret == kExpiredWeiboRet) return reportExpiredLogin();
    m_resultInfo = resultErrorInfoWith(static_cast<int>(ret), static_cast<int>(json["errcode"].toInteger()));
    // Pairs with no fixed text fall back to the server's own msg.
    if (m_resultInfo.empty()) m_resultInfo = json["msg"].toText().value_or("");
    fail(m_resultInfo);
}

// Texts.

bool PXShareToTencentClient::isAccessTokenInvalid(const Value& code) {
    // Any listed code counts as an expired login, wherever the answer came from.
    static const int64_t kCodes[] = {41001, 41003, 41004, 41005, 100013, 100014, 100015, 100016, 100030, 9016,
        9017, 9018, 9094, -20, -21, -22, -23, -24};
    // The value is compared as an integer against each listed code in turn.
    const int64_t value = code.toInteger();
    for (int64_t candidate : kCodes)
        if (value == candidate) return true;
    return false;
}

std::string PXShareToTencentClient::asciiDecode(const std::string& text) {
    static const std::pair<const char*, const char*> kEntities[]
        = {{"&#39;", "'"}, {"&quot;", "\""}, {"&#37;", "%"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    std::string decoded = text;
    for (const auto& [entity, plain] : kEntities) {
        const std::string from = entity;
        // The search resumes one past each replacement, so a replacement's own text is not matched
        // again by the same entity.
        for (size_t at = decoded.find(from); at != std::string::npos; at = decoded.find(from, at + 1))
            decoded.replace(at, from.size(), plain);
    }
    return decoded;
}

std::string PXShareToTencentClient::resultErrorInfoWith(int ret, int errcode) {
    static const std::map<std::pair<int, int>, const char*> kTexts = {
        {{1, 1}, "IP地址出错"},
        {{1, 2}, "微博内容超出长度限制或为空，建议缩减要发表内容。"},
        {{1, 3}, "经度值错误，请仔细检查后重新填写。"},
        {{1, 4}, "纬度值错误，请仔细检查后重新填写。"},
        {{1, 9}, "图片大小超出限制或为0，请确认图片是否正确。"},
        {{1, 10}, "图片格式错误，目前仅支持gif、jpeg、jpg、png、bmp及ico格式。"},
        {{4, 3}, "格式错误、用户无效（非微博用户）等，请确定用户是否是微博用户。"},
        {{4, 4}, "表示有过多脏话，请认真检查content内容。"},
        {{4, 5}, "禁止访问，如城市，uin黑名单限制等。"},
        {{4, 9}, "内容包含垃圾信息：广告，恶意链接、黑名单号码等，请认真检查。"},
        {{4, 10}, "发表太快，被频率限制，请控制发表频率。"},
        {{4, 12}, "源消息审核中。"},
        {{4, 13}, "重复发表，请不要连续发表重复内容。"},
        {{4, 14}, "未实名认证，用户未进行实名认证，请先进行实名认证。"},
        {{4, 16}, "服务器内部错误导致发表失败，请联系企业QQ（800013811）反馈问题。"},
        {{4, 1472}, "服务器内部错误导致发表失败，请联系企业QQ（800013811）反馈问题。"},
        {{4, 22}, "表示好友人数已达到最大值"},
        {{4, 23}, "表示收听对象的听众达到上限。"},
        {{4, 49}, "添加好友个数为0。"},
        {{4, 65}, "收听列表中，有人在登录用户的黑名单中。"},
        {{4, 66}, "收听列表中，有人没有开通腾讯微博"},
        {{4, 67}, "重复发表带图微博，图片及内容均相同，请不要连续发表重复图片和内容。"},
        {{4, 70}, "上传图片失败。"},
        {{4, 1001}, "公共uin黑名单限制。"},
        {{4, 1002}, "公共IP黑名单限制。"},
        {{4, 1003}, "微博黑名单限制。"},
        {{4, 1004}, "单uin访问微博过快。"},
    };
    // These ret values have one text whatever the errcode; for example, ret 2 with any errcode
    // gives the rate-limit text.
    switch (ret) {
    case 2:
        return "发表太快，被频率限制，请控制发表频率。";
    case 5:
        return "分享失败。";
    case 6:
        return "您还没有开通腾讯微博";
    case 7:
        return "您未进行实名认证，请先进行实名认证。";
    default:
        break;
    }
    // Other pairs are looked up whole: (1, 9) gives the picture-size text, while (4, 99) gives an
    // empty string, which uploadFinished replaces by msg.
    auto found = kTexts.find({ret, errcode});
    return found == kTexts.end() ? std::string() : found->second;
}

// Topics and drafts.

std::string PXShareToTencentClient::keyFor(const char* qzone, const char* weibo) const {
    const std::string plain = m_type == kShareClientTypeQzone ? qzone : weibo;
    // For example, Qzone with the nine-cut topic type turns "qzone_draft" into
    // "qzone_draft_nineCut".
    return m_topicType == kNineCutTopicType ? plain + kNineCutSuffix : plain;
}

std::string PXShareToTencentClient::defaultTopic() const {
    if (m_type != kShareClientTypeQzone && m_type != kShareClientTypeTencentWeibo) return {};
    auto stored = NSUserDefaults::standardUserDefaults()->stringForKey(
        keyFor("Qzone_default_topic", "qq_default_topic"));
    // A stored topic wins, then the nine-cut topic, then the per-type default.
    if (stored) return *stored;
    if (m_topicType == kNineCutTopicType) return kNineCutTopic;
    return m_type == kShareClientTypeQzone ? kQzoneTopic
                                           : LocalizedStrings::text("GUI_TEXT_SHARE_TO_SINA_TEXT");
}

void PXShareToTencentClient::setDefaultTopic(const std::optional<std::string>& topic, int clientType) {
    // A client type other than these two stores nothing.
    if (clientType == kShareClientTypeTencentWeibo) storeOrRemove("qq_default_topic", topic);
    if (clientType == kShareClientTypeQzone) storeOrRemove("Qzone_default_topic", topic);
}

void PXShareToTencentClient::setDefaultTopic(
    const std::optional<std::string>& topic, int clientType, int topicType) {
    // Any topic type but nine-cut uses the plain keys.
    if (topicType != kNineCutTopicType) return setDefaultTopic(topic, clientType);
    if (clientType == kShareClientTypeTencentWeibo) storeOrRemove("qq_default_topic_nineCut", topic);
    if (clientType == kShareClientTypeQzone) storeOrRemove("Qzone_default_topic_nineCut", topic);
}

std::optional<ShareDraftStore> PXShareToTencentClient::draftStore() const {
    // Only Qzone and Tencent Weibo keep drafts; each type and topic type has its own text and
    // cursor keys.
    if (m_type != kShareClientTypeQzone && m_type != kShareClientTypeTencentWeibo) return std::nullopt;
    return ShareDraftStore(
        keyFor("qzone_draft", "qq_draft"), keyFor("qzone_draft_cursor", "qq_draft_cursor"));
}
