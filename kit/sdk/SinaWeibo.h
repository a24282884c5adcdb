#pragma once

#include "kit/foundation/Result.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class SinaWeibo;

/// What the login SDK reports; held weakly.
class SinaWeiboDelegate {
public:
    virtual ~SinaWeiboDelegate() = default;
    virtual void sinaweiboDidLogIn(SinaWeibo& sdk) { }
    virtual void sinaweiboDidLogOut(SinaWeibo& sdk) { }
    virtual void sinaweiboLogInDidCancel(SinaWeibo& sdk) { }
    virtual void sinaweiboLogInDidFailWithError(SinaWeibo& sdk, const Error& error) { }
    virtual void sinaweiboAccessTokenInvalidOrExpired(SinaWeibo& sdk, const Error& error) { }
    virtual void applicationDidFailedOpenSinaWeiBoClient() { }
};

/// The Sina Weibo login SDK stand-in (one shared instance). logIn() asks the Weibo app through
/// the URL broker ("sinaweibosso://login?..."); when no app takes the scheme the delegate hears
/// applicationDidFailedOpenSinaWeiBoClient(). The answer arrives as a URL of the callback
/// scheme with the host "login" and carries the request's random state back, which must
/// match. Its own authorization lives in memory only and honours the answer's expiry. Main
/// queue only.
class SinaWeibo {
public:
    static constexpr const char* kAppScheme = "sinaweibosso";
    static constexpr const char* kErrorDomain = "sinaweibo";

    static SinaWeibo& sharedInstance();

    void configure(
        std::string appKey, std::string appSecret, std::string redirectURI, std::string callbackScheme);
    void setDelegate(std::weak_ptr<SinaWeiboDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<SinaWeiboDelegate> delegate() const { return m_delegate.lock(); }

    void logIn();
    void logOut();
    /// A user id, a token and an expiry still ahead on the kit's clock.
    bool isAuthValid() const;
    const std::string& userID() const { return m_userID; }
    const std::string& accessToken() const { return m_accessToken; }
    double expirationDate() const { return m_expirationDate; }

    /// Takes the answer to this app's login request; refuses, saying why, anything else (a forged
    /// or stale answer among them).
    [[nodiscard]] Result<void> handleOpenURL(std::string_view url);
    void applicationDidBecomeActive();
    int activationCount() const { return m_activations; }
    /// The state the login request in flight carries; empty when none runs.
    const std::string& pendingState() const { return m_pendingState; }

private:
    void finishLogIn(const std::map<std::string, std::string>& fields);

    std::weak_ptr<SinaWeiboDelegate> m_delegate;
    std::string m_appKey;
    std::string m_appSecret;
    std::string m_redirectURI;
    std::string m_callbackScheme;
    std::string m_userID;
    std::string m_accessToken;
    double m_expirationDate {0};
    std::string m_pendingState;
    int m_activations {0};
};

/// 32 hexadecimal digits from the system's random source: the state a login request carries.
std::string makeLoginState();
