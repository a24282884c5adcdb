/*
 * Runs a login through the Weibo app. logIn opens a query URL that carries a fresh random state;
 * handleOpenURL accepts only a "login" answer whose state matches the one in flight; finishLogIn
 * turns the answer's fields into an in-memory user id, token and expiry, or into a delegate
 * callback for cancel or failure. The pending state is used once. It is cleared when the app
 * cannot be opened and again before an accepted answer is handled, so a repeated answer is
 * refused. The delegate is held weakly, and each callback is skipped once it is gone.
 */
#include "kit/sdk/SinaWeibo.h"

#include "kit/dispatch/Clock.h"
#include "kit/foundation/PercentEncoding.h"
#include "kit/foundation/Value.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/uikit/UIApplication.h"

#include <cstdio>
#include <random>

namespace {

constexpr const char* kDomain = "sinaweibo";
/// The user left the Weibo app without deciding.
constexpr int kCancelCode = 21330;

// Names are joined as given and only values are encoded. std::map yields the names in sorted
// order, so the login URL always lists callback_uri, client_id, redirect_uri, then state.
std::string query(const std::map<std::string, std::string>& fields) {
    std::string text;
    for (const auto& [name, value] : fields)
        text += (text.empty() ? "" : "&") + name + "=" + PercentEncoding::encode(value);
    return text;
}

} // namespace

std::string makeLoginState() {
    std::random_device source;
    std::string state;
    // Four draws, each printed as exactly eight zero-padded hex digits (a draw of 0x1a2b gives
    // 00001a2b), make a 32-digit state.
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
        state += part;
    }
    return state;
}

SinaWeibo& SinaWeibo::sharedInstance() {
    static SinaWeibo instance;
    return instance;
}

void SinaWeibo::configure(
    std::string appKey, std::string appSecret, std::string redirectURI, std::string callbackScheme) {
    m_appKey = std::move(appKey);
    m_appSecret = std::move(appSecret);
    m_redirectURI = std::move(redirectURI);
    m_callbackScheme = std::move(callbackScheme);
}

bool SinaWeibo::isAuthValid() const {
    return !m_userID.empty() && !m_accessToken.empty() && m_expirationDate > Clock::current().wallNow();
}

void SinaWeibo::logIn() {
    // A login that is still valid is reported at once, without opening the Weibo app.
    if (isAuthValid()) {
        if (auto delegate = m_delegate.lock()) delegate->sinaweiboDidLogIn(*this);
        return;
    }
    m_pendingState = makeLoginState();
    const std::string url = std::string(kAppScheme) + "://login?"
        + query({{"client_id", m_appKey}, {"redirect_uri", m_redirectURI},
            {"callback_uri", m_callbackScheme + "://"}, {"state", m_pendingState}});
    if (UIApplication::sharedApplication().openURL(url)) return;
    // No app took the URL, so no answer can be expected and none will be accepted.
    m_pendingState.clear();
    if (auto delegate = m_delegate.lock()) delegate->applicationDidFailedOpenSinaWeiBoClient();
}

void SinaWeibo::logOut() {
    m_userID.clear();
    m_accessToken.clear();
    m_expirationDate = 0;
    if (auto delegate = m_delegate.lock()) delegate->sinaweiboDidLogOut(*this);
}

Result<void> SinaWeibo::handleOpenURL(std::string_view text) {
    auto url = SDKIncomingURL::parse(text);
    if (!url || url->host != "login") return makeError(kDomain, "the link is not a Weibo login answer");
    // Only the answer to our own request counts: another app could send a forged one.
    if (m_pendingState.empty() || url->field("state") != m_pendingState)
        return makeError(kDomain, "a Weibo login answer to no login this app asked for");
    // Cleared before the fields are used, so the same answer sent again fails the state check.
    m_pendingState.clear();
    finishLogIn(url->fields);
    return {};
}

void SinaWeibo::finishLogIn(const std::map<std::string, std::string>& fields) {
    auto delegate = m_delegate.lock();
    auto field = [&](const char* name) {
        auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    };
    if (!field("error_code").empty()) {
        // With an error code present, the answer carries no login; only the cancel code becomes a
        // cancel callback.
        const int code = static_cast<int>(integerValueOfText(field("error_code")));
        if (!delegate) return;
        if (code == kCancelCode)
            delegate->sinaweiboLogInDidCancel(*this);
        else
            delegate->sinaweiboLogInDidFailWithError(*this, makeError(kErrorDomain, field("error"), code));
        return;
    }
    const double expiresIn = doubleValueOfText(field("expires_in"));
    // Every field is required, and a zero or negative lifetime counts as an incomplete answer.
    if (field("uid").empty() || field("access_token").empty() || expiresIn <= 0) {
        if (delegate)
            delegate->sinaweiboLogInDidFailWithError(
                *this, makeError(kErrorDomain, "incomplete login answer", -1));
        return;
    }
    m_userID = field("uid");
    m_accessToken = field("access_token");
    // For example, expires_in "3600" read at a clock time of 1000 gives an expiry of 4600;
    // isAuthValid holds until the clock passes that.
    m_expirationDate = Clock::current().wallNow() + expiresIn;
    if (delegate) delegate->sinaweiboDidLogIn(*this);
}

void SinaWeibo::applicationDidBecomeActive() {
    // Only counts activations; login state is not touched.
    ++m_activations;
}
