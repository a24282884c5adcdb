#pragma once

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSRange.h"
#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"
#include "kit/media/CLLocationManager.h"
#include "kit/net/HttpOperation.h"
#include "sharing/ShareDraftStore.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIImage;
class PXShareBaseClient;

/// Which network a client serves; shared with the compose screen.
enum ShareClientType : int {
    kShareClientTypeQzone = 0,
    kShareClientTypeTencentWeibo = 1,
    kShareClientTypeSina = 2,
    kShareClientTypeRenRen = 3,
};

/// A login or user-information failure: the user-facing text and the network's code (-1 when
/// it gave none).
struct PXShareError {
    std::string domain;
    int code {-1};
};

class PXShareProgressDelegate {
public:
    virtual ~PXShareProgressDelegate() = default;
    /// The fraction of a post sent so far, 0 to 1.
    virtual void setProgress(float progress) = 0;
};

class PXShareBaseClientDelegate {
public:
    virtual ~PXShareBaseClientDelegate() = default;
    virtual void authenticationFailureWithClient(PXShareBaseClient& client, const std::string& errorInfo) = 0;
    virtual void locationManagerDidFailWithError(CLLocationManager& manager, const Error& error) { }
    virtual void locationManagerDidUpdateToLocation(CLLocationManager& manager, const CLLocation& location) {
    }
};

class PXShareBaseClientLoginDelegate {
public:
    virtual ~PXShareBaseClientLoginDelegate() = default;
    virtual void loginSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) = 0;
    virtual void loginFailedWithClient(PXShareBaseClient& client, const std::optional<PXShareError>& error)
        = 0;
    virtual void loginCanceledWithClient(PXShareBaseClient& client) { }
    virtual void applicationDidFailedOpenSSOClient(PXShareBaseClient& client) { }
};

class PXShareBaseClientUserInfoDelegate {
public:
    virtual ~PXShareBaseClientUserInfoDelegate() = default;
    virtual void getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) = 0;
    virtual void getUserInfoFailWithClient(PXShareBaseClient& client, const PXShareError& error) = 0;
};

class PXShareBaseClientAlbumsDelegate {
public:
    virtual ~PXShareBaseClientAlbumsDelegate() = default;
    virtual void getAlbumsSucceed(PXShareBaseClient& client, const Value& albumList) = 0;
    virtual void getAlbumsFailed(PXShareBaseClient& client, const std::string& errorInfo) = 0;
};

class PXShareBaseClientFollowersDelegate {
public:
    virtual ~PXShareBaseClientFollowersDelegate() = default;
    virtual void getFollowersSuccessWithClient(
        PXShareBaseClient& client, const std::vector<std::string>& followers) { }
    virtual void getFollowersFailedWithClient(PXShareBaseClient& client, const std::string& errorInfo) { }
};

class PXShareBaseClientVipInfoDelegate {
public:
    virtual ~PXShareBaseClientVipInfoDelegate() = default;
    virtual void getVipInfoSucceedWithClient(PXShareBaseClient& client, const Value& vipInfo) = 0;
    virtual void getVipInfoFailedWithClient(PXShareBaseClient& client, const std::string& errorInfo) = 0;
};

class PXShareBaseClientUploadImageDelegate {
public:
    virtual ~PXShareBaseClientUploadImageDelegate() = default;
    virtual void shareSuccessWithClient(PXShareBaseClient& client, const std::string& info) = 0;
    virtual void shareFailedWithClient(PXShareBaseClient& client, const std::string& errorInfo) = 0;
    virtual void shareSuccessWithClientStatusInfo(PXShareBaseClient& client, const Value& statusInfo) { }
};

/// The common base of the social-network account clients: the factory, the account fields,
/// the delegates every result goes to (all held weakly, so a client never keeps a screen
/// alive), the post-text length rule, the location a post may carry and the one request in
/// flight. Most operations do nothing here; a screen may send any of them to any client.
/// Main queue only: requests complete there.
class PXShareBaseClient : public CLLocationManagerDelegate,
                          public std::enable_shared_from_this<PXShareBaseClient> {
public:
    /// What an answer of the network may cost: every answer here is a small JSON document, so a
    /// server that sends more, or trickles it, fails the request instead of holding a screen.
    struct AnswerBounds {
        uint64_t maxBytes;
        /// Seconds, on the app's clock, from the start to the whole answer.
        double deadline;
    };
    /// Logins, account information, mention searches and post answers.
    static constexpr AnswerBounds kAnswerBounds {256u << 10, 30};
    /// Album lists, which may name hundreds of albums.
    static constexpr AnswerBounds kAlbumListBounds {2u << 20, 60};
    /// Posts, whose picture goes up before the answer comes.
    static constexpr AnswerBounds kPostBounds {256u << 10, 600};
    static constexpr double kLocationMaxAge = 10;
    static constexpr double kLocationMaxAccuracy = 100;
    /// Settings that place this machine ("39.9" and "116.4"); empty for no known place.
    static constexpr const char* kFixedLatitudeKey = "FixedLocationLatitude";
    static constexpr const char* kFixedLongitudeKey = "FixedLocationLongitude";

    /// Sina gives its one shared client; Qzone, Tencent Weibo and RenRen a new one each call;
    /// other values nothing.
    static std::shared_ptr<PXShareBaseClient> clientFromType(int type);
    /// A plain base client (tests, and subclasses' creation through init()).
    static std::shared_ptr<PXShareBaseClient> create();
    ~PXShareBaseClient() override;

    virtual int calculateTextNumber(const std::string& text) const;

    virtual void loginBySSO() { }
    virtual void logOutSSO() { }
    virtual void getCurrentUserInfo() { }
    virtual bool needCheckVipInfo() const { return true; }
    virtual void getCurrentUserVipInfo() { }
    virtual void shareWithStatusImage(const std::string& status, const UIImage& image);
    virtual void shareWithStatusImageData(const std::string& status, const std::vector<uint8_t>& imageData);
    virtual void getAlbums() { }
    virtual void loginWithAccessToken(const std::string& accessToken) { }
    virtual void getAtSearchSuggestionWithKeyword(const std::string& keyword) { }
    virtual void requestAccessTokenWith(const std::string& code) { }
    virtual bool needCheckFollowerPexilo() const { return false; }
    virtual bool needsRemindToFollowingPXVB() const { return false; }
    void removeDraftAndCursor();
    void saveDraft(const std::string& draft, NSRange cursor);
    virtual bool isShareAppClientCanUse() const { return false; }
    virtual bool isAuthorized();
    void cancelShareRequest();
    virtual void cleanAuthentication();
    virtual void saveAuthentication() { }
    /// Starts the location manager from the place the settings give, if any.
    void startUpdatingLocation();
    void stopUpdatingLocation();

    /// The kept draft; the default topic when none is kept; "" for a network without drafts.
    std::string lastDraft() const;
    NSRange lastCursor() const;
    virtual std::string defaultTopic() const { return {}; }
    /// The web login page; empty when the network has none here.
    virtual std::string oauthURLRequest() const { return {}; }
    virtual bool enableGetAlbums() const { return false; }
    /// The chosen album; nothing when none is chosen.
    virtual std::optional<std::string> albumId() const { return m_albumId; }
    virtual void setAlbumId(std::optional<std::string> id) { m_albumId = std::move(id); }
    virtual std::string albumName() const { return m_albumName; }
    virtual void setAlbumName(std::optional<std::string> name) { m_albumName = name.value_or(""); }
    /// The albums of the last album-list answer: {"albumid", "albumname"} records.
    const Value& albumsList() const { return m_albumsList; }

    // CLLocationManagerDelegate
    void locationManagerDidUpdateToLocation(CLLocationManager& manager, const CLLocation& newLocation,
        const std::optional<CLLocation>& oldLocation) override;
    void locationManagerDidFailWithError(CLLocationManager& manager, const Error& error) override;

    int type() const { return m_type; }
    virtual void setType(int type) { m_type = type; }
    int actOn() const { return m_actOn; }
    virtual void setActOn(int actOn) { m_actOn = actOn; }
    bool userInfoSave() const { return m_userInfoSave; }
    void setUserInfoSave(bool save) { m_userInfoSave = save; }
    bool statusValid() const { return m_statusValid; }
    virtual int authorizedMethod() const { return m_authorizedMethod; }
    virtual void setAuthorizedMethod(int method) { m_authorizedMethod = method; }
    const std::string& userId() const { return m_userId; }
    void setUserId(std::string id) { m_userId = std::move(id); }
    const std::string& userName() const { return m_userName; }
    void setUserName(std::string name) { m_userName = std::move(name); }
    const std::string& accessToken() const { return m_accessToken; }
    void setAccessToken(std::string token) { m_accessToken = std::move(token); }
    const std::string& resultInfo() const { return m_resultInfo; }
    void setResultInfo(std::string info) { m_resultInfo = std::move(info); }
    const std::string& platformName() const { return m_platformName; }
    const std::string& logoImageName() const { return m_logoImageName; }
    /// Where the next post says it was made; nothing for none.
    std::optional<CLLocationCoordinate2D> location() const { return m_location; }
    void setLocation(std::optional<CLLocationCoordinate2D> location) { m_location = location; }
    int topicType() const { return m_topicType; }
    void setTopicType(int topicType) { m_topicType = topicType; }
    const std::shared_ptr<HttpOperation>& shareRequest() const { return m_shareRequest; }
    const std::shared_ptr<CLLocationManager>& locationManager() const { return m_locationManager; }

    void setDelegate(std::weak_ptr<PXShareBaseClientDelegate> d) { m_delegate = std::move(d); }
    void setLoginDelegate(std::weak_ptr<PXShareBaseClientLoginDelegate> d) { m_loginDelegate = std::move(d); }
    void setUserInfoDelgate(std::weak_ptr<PXShareBaseClientUserInfoDelegate> d) {
        m_userInfoDelegate = std::move(d);
    }
    void setAlbumsDelegate(std::weak_ptr<PXShareBaseClientAlbumsDelegate> d) {
        m_albumsDelegate = std::move(d);
    }
    void setUpLoadImageDelegate(std::weak_ptr<PXShareBaseClientUploadImageDelegate> d) {
        m_uploadImageDelegate = std::move(d);
    }
    void setFollowersDelegate(std::weak_ptr<PXShareBaseClientFollowersDelegate> d) {
        m_followersDelegate = std::move(d);
    }
    void setVipInfoDelegate(std::weak_ptr<PXShareBaseClientVipInfoDelegate> d) {
        m_vipInfoDelegate = std::move(d);
    }
    void setProgressDelegate(std::weak_ptr<PXShareProgressDelegate> d) { m_progressDelegate = std::move(d); }
    /// Clears every delegate slot that names this object, whichever of its interfaces it was
    /// set as; slots another object holds stay. Also from the owner's destructor (a weak
    /// pointer of it still names it).
    void clearDelegatesOwnedBy(const std::weak_ptr<const void>& owner);

protected:
    PXShareBaseClient() = default;
    /// A setting of the app (hosts, app keys), empty when unset.
    static std::string setting(const char* key);
    /// Any HTTP answer is the network's word; only a transfer failure is a failure.
    static HttpStatusCodes everyStatus();
    /// The answer's body as JSON, null when it is not.
    static Value parseJSON(const std::string& body);
    /// The longest a login is kept: a network's longer lifetime is cut to it.
    static constexpr double kMaxLoginLifetime = 5 * 365 * 24 * 3600.0;
    /// Seconds a login lasts from a network's "expires_in": a number, or a text that is wholly
    /// one, above 0 and finite; longer than kMaxLoginLifetime is cut to it. Missing, zero,
    /// negative, "nan", "inf" and any other text give nothing: such a login is refused.
    static std::optional<double> loginLifetime(const Value& expiresIn);
    /// Whether a login that ends at `expiry` (seconds since 1970) still holds: a finite date
    /// after now and at most kMaxLoginLifetime ahead, the longest any login is kept. Any other
    /// expiry (not a number, infinite, zero, year 1, years ahead) is a login that is gone. The
    /// one rule of every client.
    static bool loginIsLive(double expiry);
    /// A stored login's expiry in seconds since 1970; not a number when the stored value is no
    /// date, so that loginIsLive() refuses it.
    static double storedLoginExpiry(const Value& stored);
    /// Makes the location manager; every factory calls it once the client is shared.
    void init();
    /// The base's validity test of a post text.
    void updateStatusValid(const std::string& status);
    /// Where the network keeps the compose screen's draft; nothing for a network without drafts.
    virtual std::optional<ShareDraftStore> draftStore() const { return std::nullopt; }

    using ShareResponseHandler = std::function<void(PXShareBaseClient& self, Result<HttpResponse> answer)>;
    /// Replaces the request in flight with this one and starts it. The handler runs once on the
    /// main queue unless the request is replaced or cancelled first, or the client is gone; an
    /// answer past the bounds reaches it as a failure (timed out, or too long). Without bounds
    /// given, an upload has kPostBounds and any other request kAnswerBounds.
    enum class Progress { None, Upload, Download };
    void startShareRequest(HttpRequest request, ShareResponseHandler handler,
        Progress progress = Progress::None, std::optional<AnswerBounds> bounds = std::nullopt);

    std::shared_ptr<PXShareBaseClientDelegate> delegate() const { return m_delegate.lock(); }
    std::shared_ptr<PXShareBaseClientLoginDelegate> loginDelegate() const { return m_loginDelegate.lock(); }
    std::shared_ptr<PXShareBaseClientUserInfoDelegate> userInfoDelgate() const {
        return m_userInfoDelegate.lock();
    }
    std::shared_ptr<PXShareBaseClientUploadImageDelegate> upLoadImageDelegate() const {
        return m_uploadImageDelegate.lock();
    }
    std::shared_ptr<PXShareBaseClientFollowersDelegate> followersDelegate() const {
        return m_followersDelegate.lock();
    }
    std::shared_ptr<PXShareBaseClientAlbumsDelegate> albumsDelegate() const {
        return m_albumsDelegate.lock();
    }
    std::shared_ptr<PXShareProgressDelegate> progressDelegate() const { return m_progressDelegate.lock(); }

    int m_type {0};
    int m_actOn {0};
    bool m_userInfoSave {false};
    bool m_statusValid {false};
    int m_authorizedMethod {0};
    std::string m_userId;
    std::string m_userName;
    std::string m_accessToken;
    std::string m_resultInfo;
    std::string m_platformName;
    std::string m_logoImageName;
    std::optional<CLLocationCoordinate2D> m_location;
    int m_topicType {0};
    std::optional<std::string> m_albumId;
    std::string m_albumName;
    Value m_albumsList;

private:
    void dropShareRequest();

    std::weak_ptr<PXShareBaseClientDelegate> m_delegate;
    std::weak_ptr<PXShareBaseClientLoginDelegate> m_loginDelegate;
    std::weak_ptr<PXShareBaseClientUserInfoDelegate> m_userInfoDelegate;
    std::weak_ptr<PXShareBaseClientAlbumsDelegate> m_albumsDelegate;
    std::weak_ptr<PXShareBaseClientUploadImageDelegate> m_uploadImageDelegate;
    std::weak_ptr<PXShareBaseClientFollowersDelegate> m_followersDelegate;
    std::weak_ptr<PXShareBaseClientVipInfoDelegate> m_vipInfoDelegate;
    std::weak_ptr<PXShareProgressDelegate> m_progressDelegate;
    std::shared_ptr<HttpOperation> m_shareRequest;
    std::shared_ptr<DispatchTimer> m_shareRequestDeadline;
    uint64_t m_shareRequestSerial {0};
    std::shared_ptr<CLLocationManager> m_locationManager;
};
