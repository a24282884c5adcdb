/*
 * Runs QQ login. authorize joins the permissions into a comma-separated scope, opens the QQ app
 * with a fresh state and records this object in s_asking, so only the latest asker can take an
 * answer. The static HandleOpenURL checks the host and matches the state against that object's
 * pending state. It then records the fields, clears the state and hands the fields to answer,
 * which sets the token, openid and expiry or reports that no login happened.
 */
#include "kit/sdk/TencentOAuth.h"

#include "kit/dispatch/Clock.h"
#include "kit/foundation/PercentEncoding.h"
#include "kit/foundation/Value.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SinaWeibo.h"
#include "kit/uikit/UIApplication.h"

namespace {

constexpr const char* kDomain = "tencent-login";
// Holds the fields of the last accepted answer only; refused links never replace it.
std::map<std::string, std::string> s_lastAnswer;
/// The object whose request is out with the QQ app.
std::weak_ptr<TencentOAuth> s_asking;

} // namespace

std::shared_ptr<TencentOAuth> TencentOAuth::create(
    std::string appId, std::weak_ptr<TencentSessionDelegate> delegate) {
    // The constructor is private, so the object is built with new, which also ensures a shared_ptr
    // owns it, as shared_from_this needs.
    std::shared_ptr<TencentOAuth> sdk(new TencentOAuth());
    sdk->m_appId = std::move(appId);
    sdk->m_delegate = std::move(delegate);
    return sdk;
}

bool TencentOAuth::authorize(const std::vector<std::string>& permissions) {
    std::string scope;
    for (const auto& permission : permissions)
        scope += (scope.empty() ? "" : ",") + permission;
    m_pendingState = makeLoginState();
    // The state is appended without encoding because it is hex digits only; the other values are
    // encoded.
    const std::string url = std::string(kAppScheme) + "://auth?client_id=" + PercentEncoding::encode(m_appId)
        + "&scope=" + PercentEncoding::encode(scope)
        + "&redirect_uri=" + PercentEncoding::encode(m_redirectURI) + "&state=" + m_pendingState;
    // A later authorize on another object replaces this, and then an answer carrying this object's
    // state no longer matches.
    s_asking = weak_from_this();
    if (UIApplication::sharedApplication().openURL(url)) return true;
    // s_asking still points here, but with an empty state every answer is refused.
    m_pendingState.clear();
    return false;
}

void TencentOAuth::logout() {
    m_accessToken.clear();
    m_openId.clear();
    m_expirationDate = 0;
    if (auto delegate = m_delegate.lock()) delegate->tencentDidLogout();
}

Result<void> TencentOAuth::HandleOpenURL(std::string_view text) {
    auto url = SDKIncomingURL::parse(text);
    if (!url || (url->host != "login" && url->host != "qzapp"))
        return makeError(kDomain, "the link is not a QQ login answer");
    auto sdk = s_asking.lock();
    // Only the answer to a request of ours counts: another app could send a forged one.
    if (!sdk || sdk->m_pendingState.empty() || url->field("state") != sdk->m_pendingState)
        return makeError(kDomain, "a QQ login answer to no login this app asked for");
    s_lastAnswer = url->fields;
    sdk->m_pendingState.clear();
    sdk->answer(url->fields);
    return {};
}

void TencentOAuth::answer(const std::map<std::string, std::string>& fields) {
    // Holds this object alive while delegate callbacks run, in case a callback drops the last
    // owner.
    auto keepAlive = shared_from_this();
    auto delegate = m_delegate.lock();
    auto field = [&](const char* name) {
        auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    };
    // Only "1" means cancelled; any other value goes on to the field checks.
    if (field("cancelled") == "1") {
        if (delegate) delegate->tencentDidNotLogin(true);
        return;
    }
    const double expiresIn = doubleValueOfText(field("expires_in"));
    if (field("access_token").empty() || field("openid").empty() || expiresIn <= 0) {
        if (delegate) delegate->tencentDidNotLogin(false);
        return;
    }
    m_accessToken = field("access_token");
    m_openId = field("openid");
    // For example, expires_in "7200" read at a clock time of 1000 gives an expiry of 8200.
    m_expirationDate = Clock::current().wallNow() + expiresIn;
    if (delegate) delegate->tencentDidLogin();
}

const std::map<std::string, std::string>& TencentOAuth::lastLoginAnswer() {
    return s_lastAnswer;
}
