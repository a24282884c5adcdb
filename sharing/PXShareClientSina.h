#pragma once

#include "kit/sdk/SinaWeibo.h"
#include "sharing/PXShareBaseClient.h"

#include <functional>
#include <map>

/// The Sina Weibo account client, one for the process: logs in through the Weibo app (login
/// SDK) or the web authorization page, reads the screen name, posts a text with one image and
/// an optional location, searches accounts to mention, keeps drafts and default topics, and
/// follows accounts. The login lives in the secure store only. Every address, the app key and
/// secret, the redirect address and the official account are settings. Main queue only.
class PXShareClientSina : public PXShareBaseClient, public SinaWeiboDelegate {
public:
    // Settings.
    static constexpr const char* kAPIBaseURLKey = "SinaWeiboAPIBaseURL";
    static constexpr const char* kAppKeyKey = "SinaWeiboAppKey";
    static constexpr const char* kAppSecretKey = "SinaWeiboAppSecret";
    static constexpr const char* kRedirectURIKey = "SinaWeiboRedirectURI";
    static constexpr const char* kOfficialAccountKey = "SinaWeiboOfficialAccountId";
    static constexpr const char* kSSOCallbackScheme = "sinaweibosso.zepa";
    // Stored login.
    static constexpr const char* kUserIdKey = "OAUTH_WEIBO_USER_ID";
    static constexpr const char* kTokenKey = "OAUTH_WEIBO_KEY";
    static constexpr const char* kScreenNameKey = "sina_screenname";
    static constexpr const char* kMethodKey = "OAUTH_WEIBO_METHOD";
    static constexpr const char* kExpiryKey = "OAUTH_WEIBO_EXPIRATION_DATE";
    static constexpr const char* kAtSearchMarker = "pxvb_at_search_list";
    static constexpr const char* kInvalidStatusText = "分享图片";
    static constexpr int kAlreadyFollowingCode = 20506;
    static constexpr double kPostTimeout = 300;

    using FollowCheckBlock = std::function<void(bool followed)>;
    using FollowBlock = std::function<void(bool success, const Value& answer)>;

    /// The one shared client, whatever the argument.
    static std::shared_ptr<PXShareClientSina> clientFromType(int type);
    ~PXShareClientSina() override;

    bool isAuthorized() override;
    void saveAuthentication() override;
    void cleanAuthentication() override;
    int authorizedMethod() const override;
    void setAuthorizedMethod(int method) override;
    void loginBySSO() override;
    void logOutSSO() override;
    std::string oauthURLRequest() const override;
    std::string sinaOauthUrl() const;
    /// Takes the web login's redirect: only from the configured redirect address and with the
    /// state of our authorization page. Hands a code to requestAccessTokenWith(); answers
    /// whether the URL was the redirect (the page is then not loaded).
    bool handleOAuthRedirect(const std::string& url);
    void requestAccessTokenWith(const std::string& code) override;
    void getCurrentUserInfo() override;
    void shareWithStatusImage(const std::string& status, const UIImage& image) override;
    void shareWithStatusImageData(const std::string& status, const std::vector<uint8_t>& imageData) override;
    void getAtSearchSuggestionWithKeyword(const std::string& keyword) override;
    void checkNeedFollowPexilo(FollowCheckBlock block);
    void followByPexilo(FollowBlock block);
    void followByUserId(const std::string& userId, FollowBlock complete);

    static bool isAccessTokenInvalid(const std::string& code);
    static std::optional<std::string> sinaErrorCN(const std::string& code);
    static std::string generateURL(
        const std::string& baseURL, const std::vector<std::pair<std::string, std::string>>& params);

    std::string defaultTopic() const override;
    static void setDefaultTopic(const std::optional<std::string>& topic, int clientType);
    static void setDefaultTopic(const std::optional<std::string>& topic, int clientType, int topicType);

    // SinaWeiboDelegate
    void sinaweiboDidLogIn(SinaWeibo& sdk) override;
    void sinaweiboLogInDidCancel(SinaWeibo& sdk) override;
    void sinaweiboLogInDidFailWithError(SinaWeibo& sdk, const Error& error) override;
    void applicationDidFailedOpenSinaWeiBoClient() override;

private:
    PXShareClientSina() = default;
    void initSina();
    std::string apiURL(const std::string& path) const;
    bool loginHasExpired() const;
    /// The stored login's expiry; nothing for a login stored without one, which lasts.
    static std::optional<double> storedExpiry();
    void reportExpiredLogin();
    void requestLoginFinished(const Result<HttpResponse>& answer);
    void requestUserInfoFinished(const Result<HttpResponse>& answer);
    void requestUploadImageFinished(const Result<HttpResponse>& answer);
    void requestAtSearchSuggestionFinished(const Result<HttpResponse>& answer);
    void reportLoginFailure(const Value& answer);
    std::optional<ShareDraftStore> draftStore() const override;

    std::string m_oauthState;
    std::optional<double> m_expirationDate;
};
