#pragma once

#include "kit/foundation/Result.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TencentOAuth;

/// What the QQ login SDK reports; held weakly.
class TencentSessionDelegate {
public:
    virtual ~TencentSessionDelegate() = default;
    virtual void tencentDidLogin() { }
    virtual void tencentDidNotLogin(bool cancelled) { }
    virtual void tencentDidNotNetWork() { }
    virtual void tencentDidLogout() { }
};

/// The QQ and Tencent login SDK stand-in. authorize() asks the QQ app through the URL broker
/// ("mqqopensdkapi://auth?..."), carrying a random state; the answer arrives as a URL of a
/// Tencent login scheme with the host "login" or "qzapp" and must bring that state back. One
/// object per account client; the one that asked last receives the answer. Tokens are never
/// logged. Main queue only.
class TencentOAuth : public std::enable_shared_from_this<TencentOAuth> {
public:
    static constexpr const char* kAppScheme = "mqqopensdkapi";

    static std::shared_ptr<TencentOAuth> create(
        std::string appId, std::weak_ptr<TencentSessionDelegate> delegate);
    /// Takes the answer to the login request in flight; refuses, saying why, anything else (a
    /// forged or stale answer among them).
    [[nodiscard]] static Result<void> HandleOpenURL(std::string_view url);
    static const std::map<std::string, std::string>& lastLoginAnswer();

    void setRedirectURI(std::string uri) { m_redirectURI = std::move(uri); }
    void setSessionDelegate(std::weak_ptr<TencentSessionDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    /// Asks the QQ app; false when no app takes the request.
    bool authorize(const std::vector<std::string>& permissions);
    void logout();

    const std::string& appId() const { return m_appId; }
    const std::string& accessToken() const { return m_accessToken; }
    const std::string& openId() const { return m_openId; }
    /// Seconds since 1970; 0 for none.
    double expirationDate() const { return m_expirationDate; }
    void setAccessToken(std::string token) { m_accessToken = std::move(token); }
    void setOpenId(std::string id) { m_openId = std::move(id); }
    void setExpirationDate(double date) { m_expirationDate = date; }

private:
    TencentOAuth() = default;
    void answer(const std::map<std::string, std::string>& fields);

    std::weak_ptr<TencentSessionDelegate> m_delegate;
    std::string m_appId;
    std::string m_redirectURI;
    std::string m_accessToken;
    std::string m_openId;
    double m_expirationDate {0};
    std::string m_pendingState;
};
