#pragma once

#include "kit/dispatch/DispatchQueue.h"
#include "sharing/PXShareBaseClient.h"

#include <map>

/// The RenRen account client: logs in through RenRen's web page only (its token is traded for
/// a session key), reads the account name, lists the photo albums and posts a photo with a
/// caption into one through the signed REST interface. The login lives in the secure store;
/// the chosen album, drafts and default topics in the defaults. Every address, key and the
/// secret are settings. Main queue only.
class PXShareClientRenRen : public PXShareBaseClient {
public:
    static constexpr const char* kAppKeyKey = "RenRenAppKey";
    static constexpr const char* kAppSecretKey = "RenRenAppSecret";
    static constexpr const char* kAppIdKey = "RenRenAppId";
    static constexpr const char* kRedirectURIKey = "RenRenRedirectURI";
    static constexpr const char* kAuthorizeURLKey = "RenRenAuthorizeURL";
    static constexpr const char* kSessionKeyURLKey = "RenRenSessionKeyURL";
    static constexpr const char* kRESTURLKey = "RenRenRESTURL";
    // Stored login.
    static constexpr const char* kUidKey = "renren_uid";
    static constexpr const char* kSessionKeyKey = "renren_sessionKey";
    static constexpr const char* kScreenNameKey = "renren_screenname";
    static constexpr const char* kExpiresKey = "renren_expiresDate";
    static constexpr const char* kDefaultAlbumName = "应用相册";
    static constexpr const char* kAvatarAlbumName = "头像相册";
    static constexpr double kSessionKeyDelay = 0.1;
    static constexpr double kPostTimeout = 300;

    static std::shared_ptr<PXShareClientRenRen> create();

    int calculateTextNumber(const std::string& text) const override;
    void loginBySSO() override;
    std::string oauthURLRequest() const override;
    /// Takes the web login's redirect: only from the configured redirect address and with the
    /// state of our page; a token goes to loginWithAccessToken(). Answers whether the URL was
    /// the redirect (the page is then not loaded).
    bool handleOAuthRedirect(const std::string& url);
    void loginWithAccessToken(const std::string& accessToken) override;
    void getSessionKey(const std::string& oauthToken);
    void getCurrentUserInfo() override;
    void getAlbums() override;
    void shareWithStatusImage(const std::string& status, const UIImage& image) override;
    void shareWithStatusImageData(const std::string& status, const std::vector<uint8_t>& imageData) override;
    bool isAuthorized() override;
    void cleanAuthentication() override;
    void saveAuthentication() override;
    bool enableGetAlbums() const override { return true; }
    std::optional<std::string> albumId() const override;
    void setAlbumId(std::optional<std::string> id) override;
    std::string albumName() const override;
    void setAlbumName(std::optional<std::string> name) override;

    std::string defaultTopic() const override;
    static void setDefaultTopic(const std::optional<std::string>& topic, int clientType);
    static void setDefaultTopic(const std::optional<std::string>& topic, int clientType, int topicType);

    /// Seconds since 1970 when the session key ends; 0 for none.
    double expirationDate() const { return m_expirationDate; }
    void setExpirationDate(double date) { m_expirationDate = date; }

    /// The signature base string of REST parameters: "name=value" pairs by name, then the secret.
    static std::string signatureBase(
        const std::map<std::string, std::string>& params, const std::string& secret);

private:
    PXShareClientRenRen() = default;
    void initRenRen();
    std::map<std::string, std::string> restParameters(const std::string& method) const;
    static FormParameters signedFields(const std::map<std::string, std::string>& params);
    void sessionKeyFinished(const Result<HttpResponse>& answer);
    void userInfoFinished(const Result<HttpResponse>& answer);
    void albumsFinished(const Result<HttpResponse>& answer);
    void uploadFinished(const Result<HttpResponse>& answer);
    void uploadFailed(const Value& body);
    void reportExpiredLogin();
    std::string key(const char* plain) const;
    std::optional<ShareDraftStore> draftStore() const override;

    double m_expirationDate {0};
    std::string m_oauthState;
    std::shared_ptr<DispatchTimer> m_sessionKeyTimer;
};
