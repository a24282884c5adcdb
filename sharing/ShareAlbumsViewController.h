#pragma once

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/PXShareBaseClient.h"

#include <memory>

class DispatchTimer;

/// Told when the album picker closes. Held weakly; both optional.
class ShareAlbumsViewControllerDelegate {
public:
    virtual ~ShareAlbumsViewControllerDelegate() = default;
    /// Sent with true when the picker closes because no login resulted.
    virtual void closeAblumsViewControllerWithOutLogined(bool withoutLogin) { }
    virtual void didCloseAblumViewController() { }
};

/// The list of the logged-in account's albums (Qzone, RenRen); the chosen one is stored in the
/// client, which uploads the next photo into it. Starts a login of its own when the client
/// has none, and closes when none results. Holds the client weakly (its opener owns it) and
/// clears every delegate slot of the client that still names it when it closes. Presented
/// inside a navigation controller with its bar hidden. Main queue only.
class ShareAlbumsViewController : public UIViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate,
                                  public PXShareBaseClientDelegate,
                                  public PXShareBaseClientLoginDelegate,
                                  public PXShareBaseClientUserInfoDelegate,
                                  public PXShareBaseClientAlbumsDelegate {
public:
    static constexpr const char* kTitle = "选择相册";
    static constexpr const char* kLoadingStatus = "获取相册列表中...";
    static constexpr const char* kReadSuccessKey = "GUI_TEXT_SHARE_TO_REN_READALBUM_SUCCESS";
    static constexpr const char* kReadFailKey = "GUI_TEXT_SHARE_TO_REN_READALBUM_FAIL";
    static constexpr const char* kExpiredText = "授权失效，请重新登录";
    static constexpr const char* kUserInfoStatus = "正在获取个人信息";
    static constexpr const char* kUserInfoFailed = "获取个人信息失败";
    static constexpr const char* kSSOFailed = "SSO登陆授权失败";
    static constexpr const char* kCellIdentifier = "AlbumsCell";
    static constexpr double kRelogDelay = 1.1;

    explicit ShareAlbumsViewController(std::weak_ptr<PXShareBaseClient> client);
    static std::shared_ptr<ShareAlbumsViewController> initWithShareClient(
        const std::shared_ptr<PXShareBaseClient>& client);
    ~ShareAlbumsViewController() override;

    std::shared_ptr<ShareAlbumsViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ShareAlbumsViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void actionBack();
    /// Keeps the client's album only while the list still holds it by id and name.
    void checkLastSelectedAlbum();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void authenticationFailureWithClient(PXShareBaseClient& client, const std::string& errorInfo) override;
    void loginSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void loginFailedWithClient(PXShareBaseClient& client, const std::optional<PXShareError>& error) override;
    void loginCanceledWithClient(PXShareBaseClient& client) override;
    void applicationDidFailedOpenSSOClient(PXShareBaseClient& client) override;
    void getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void getUserInfoFailWithClient(PXShareBaseClient& client, const PXShareError& error) override;
    void getAlbumsSucceed(PXShareBaseClient& client, const Value& albumList) override;
    void getAlbumsFailed(PXShareBaseClient& client, const std::string& errorInfo) override;

    const Value& albumsList() const { return m_albumsList; }
    const std::shared_ptr<UITableView>& albumsTableView() const { return m_albumsTableView; }
    bool hasLoginOpened() const { return m_hasLoginOpened; }

private:
    void refresh();
    void startLogin();
    void closePicker();
    void closeWithoutLogin();
    void clearClientDelegates();
    void applicationDidBecomeActive();
    void presentWebLogin(bool barShown);
    std::shared_ptr<ShareAlbumsViewController> self() { return sharedFrom(this); }

    std::weak_ptr<PXShareBaseClient> m_shareClient;
    std::weak_ptr<ShareAlbumsViewControllerDelegate> m_delegate;
    Value m_albumsList {Value::array()};
    bool m_hasLoginOpened {false};
    bool m_closing {false};
    std::shared_ptr<UITableView> m_albumsTableView;
    std::shared_ptr<DispatchTimer> m_relogTimer;
};
