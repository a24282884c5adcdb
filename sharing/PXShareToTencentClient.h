#pragma once

#include "kit/sdk/TencentOAuth.h"
#include "sharing/PXShareBaseClient.h"

class UIViewController;

/// The account client of the two Tencent networks that share one QQ login: Qzone (type 0) and
/// Tencent Weibo (type 1). Logs in through the QQ app or the web page (whose token is checked
/// against the open-id service), reads the nickname and avatar, lists Qzone albums, posts a
/// photo to Qzone, a text with an image to Tencent Weibo (with the address from the IP service)
/// and Qzone topics, and keeps drafts and default topics. The login lives in the secure store
/// only, with its expiry. Every address and the app id are settings. Main queue only.
class PXShareToTencentClient : public PXShareBaseClient, public TencentSessionDelegate {
public:
    static constexpr const char* kAppIdKey = "TencentAppId";
    static constexpr const char* kSDKRedirectKey = "TencentRedirectURI";
    static constexpr const char* kOpenAPIBaseURLKey = "QQOpenAPIBaseURL";
    static constexpr const char* kAuthorizeURLKey = "QQAuthorizeURL";
    static constexpr const char* kWebRedirectKey = "QQWebRedirectURI";
    static constexpr const char* kIPServiceURLKey = "IPServiceURL";
    // Stored login of slot 0.
    static constexpr const char* kTokenKey = "tencent_accessToken";
    static constexpr const char* kOpenIdKey = "tencent_openid";
    static constexpr const char* kUserNameKey = "tencent_username";
    static constexpr const char* kExpiryKey = "tencent_accessToken_expirationDate";
    static constexpr const char* kDefaultAlbumName = "手机相册";
    static constexpr int kBusyRet = 10004;
    static constexpr int kMaxBusyRepeats = 3;
    static constexpr double kPostTimeout = 300;
    static constexpr double kAlbumTimeout = 60;

    static std::shared_ptr<PXShareToTencentClient> create();
    ~PXShareToTencentClient() override;

    void setType(int type) override;
    void setActOn(int slot) override;
    int calculateTextNumber(const std::string& text) const override;
    bool isAuthorized() override;
    bool isOauthInfoExist() const;
    void saveAuthentication() override;
    void cleanAuthentication() override;
    void loginBySSO() override;
    void logOutSSO() override;
    std::string oauthURLRequest() const override;
    /// Takes the web login's redirect: only from the configured success page and with the
    /// state of our page; its token and expiry go to loginWithAccessToken(). Answers whether
    /// the URL was the redirect (the page is then not loaded).
    bool handleOAuthRedirect(const std::string& url);
    void loginWithAccessToken(const std::string& accessToken) override;
    void getCurrentUserInfo() override;
    void getAlbums() override;
    bool enableGetAlbums() const override { return m_type == kShareClientTypeQzone; }
    std::optional<std::string> albumId() const override;
    void setAlbumId(std::optional<std::string> id) override;
    std::string albumName() const override;
    void setAlbumName(std::optional<std::string> name) override;
    void shareWithStatusImage(const std::string& status, const UIImage& image) override;
    void shareWithStatusImageData(const std::string& text, const std::vector<uint8_t>& imageData) override;
    /// The Tencent Weibo post without a picture.
    void shareWithStatus(const std::string& text);
    void shareToQzoneTopic(const std::string& status, const Value& imageInfo);
    bool isShareAppClientCanUse() const override;
    /// Sends an image message to QQ and shows the result's alert. QQ's answer carries the
    /// transaction back. Answers whether QQ took the message.
    bool shareImageDataToSSOClient(const std::vector<uint8_t>& imageData,
        const std::vector<uint8_t>& previewImageData, const std::string& title,
        const std::string& description, const std::string& transaction = {});
    /// The install-QQ prompt: "下载" opens QQ's install page (there are no store sheets here).
    /// The view controller would present a store sheet; it may be null.
    static void openAppDownUrl(const std::shared_ptr<UIViewController>& viewController);
    /// Shows the alert of a QQ send result; success and unknown codes show nothing. Answers
    /// whether an alert was shown.
    static bool handleSendResult(int code);

    std::string defaultTopic() const override;
    static void setDefaultTopic(const std::optional<std::string>& topic, int clientType);
    static void setDefaultTopic(const std::optional<std::string>& topic, int clientType, int topicType);

    static bool isAccessTokenInvalid(const Value& code);
    static std::string asciiDecode(const std::string& text);
    static std::string resultErrorInfoWith(int ret, int errcode);
    /// The IP service's answer when it is an IP address, else "127.0.0.1".
    static std::string clientAddress(const std::string& answer);

    const std::string& openid() const { return m_openid; }
    void setOpenid(std::string id) { m_openid = std::move(id); }
    double expirationDate() const { return m_expirationDate; }
    void setExpirationDate(double date);
    const std::string& appID() const { return m_appID; }
    const std::string& headImageUrl() const { return m_headImageUrl; }
    const std::vector<std::string>& permissions() const { return m_permissions; }

    // TencentSessionDelegate
    void tencentDidLogin() override;
    void tencentDidNotLogin(bool cancelled) override;
    void tencentDidNotNetWork() override;

private:
    PXShareToTencentClient() = default;
    void initTencentOAuth(const std::string& appId);
    void initWithLocalInfo(int slot);
    std::string apiURL(const std::string& path) const;
    FormParameters openAPIQuery() const;
    void reportExpiredLogin();
    void requestAlbums();
    void openIdFinished(const std::string& token, const Result<HttpResponse>& answer);
    void userInfoFinished(const Result<HttpResponse>& answer);
    void albumsFinished(const Result<HttpResponse>& answer);
    void postWithClientIP(const std::string& status, const std::optional<std::vector<uint8_t>>& imageData,
        const std::string& clientIP);
    void topicWithClientIP(const std::string& status, const Value& imageInfo, const std::string& clientIP);
    /// Asks the address service, then runs `next` with the checked address; when no answer
    /// comes, the post fails, or with `postsWithoutAnswer` goes on from this machine's address.
    void fetchClientIP(std::function<void(PXShareToTencentClient& self, std::string clientIP)> next,
        bool postsWithoutAnswer = false);
    void uploadFinished(const Result<HttpResponse>& answer);
    void addLocationFields(FormParameters& fields);
    std::string keyFor(const char* qzone, const char* weibo) const;
    std::optional<ShareDraftStore> draftStore() const override;

    std::shared_ptr<TencentOAuth> m_tencentOAuth;
    std::vector<std::string> m_permissions;
    std::string m_openid;
    std::string m_appID;
    std::string m_headImageUrl;
    double m_expirationDate {0};
    std::string m_oauthState;
    int m_busyRepeats {0};
};
