#pragma once

#include "kit/uikit/UITableView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/PXShareBaseClient.h"
#include "sharing/PlistManager.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class DispatchTimer;
class UIButton;
class UITextField;

/// Told the mention picked. Held weakly.
class ShareFollowersViewControllerDelegate {
public:
    virtual ~ShareFollowersViewControllerDelegate() = default;
    /// The mention: "@", the name and a blank.
    virtual void finishSelectedFollowerWithName(const std::string& name) = 0;
    /// Sent once the picker has closed.
    virtual void cancelSelectedFollower() { }
    virtual void closeAblumsViewControllerWithOutLogined(bool withoutLogin) { }
};

/// Picks a Sina Weibo account to mention: the recently mentioned names, and the accounts the
/// network suggests as the user types into the search field (whose own text is always the
/// first result). The chosen name is recorded in the account's recent contacts. Owns its
/// client reference; clears every delegate slot that still names it when it goes. Presented
/// inside a navigation controller with its bar hidden. Main queue only.
class ShareFollowersViewController : public UIViewController,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate,
                                     public PXShareBaseClientDelegate,
                                     public PXShareBaseClientLoginDelegate,
                                     public PXShareBaseClientUserInfoDelegate,
                                     public PXShareBaseClientFollowersDelegate {
public:
    static constexpr const char* kTitle = "搜索我关注的人";
    static constexpr const char* kCancelTitle = "取消";
    static constexpr const char* kContactFileFormat = "sina_recent_contact_%s.plist";
    static constexpr const char* kAtSearchMarker = "pxvb_at_search_list";
    static constexpr const char* kCellIdentifier = "FollowersCell";
    static constexpr const char* kExpiredText = "授权失效，请重新登录";
    static constexpr const char* kUserInfoStatus = "正在获取个人信息";
    static constexpr double kRelogDelay = 1.1;
    static constexpr double kSearchBarHeight = 44;

    explicit ShareFollowersViewController(std::shared_ptr<PXShareBaseClient> client);
    static std::shared_ptr<ShareFollowersViewController> initWithShareClient(
        std::shared_ptr<PXShareBaseClient> client);
    ~ShareFollowersViewController() override;

    std::shared_ptr<ShareFollowersViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ShareFollowersViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void actionBack();
    /// Runs the search for the text: the typed text as the first row, the network's
    /// suggestions after it.
    void filterContentForSearchText(const std::string& text);
    /// Picks a row's text as the mention.
    void chooseText(const std::optional<std::string>& text);
    /// The recent-contacts file name of an account.
    static std::string contactFileName(const std::string& userId);

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void authenticationFailureWithClient(PXShareBaseClient& client, const std::string& errorInfo) override;
    void loginSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void loginFailedWithClient(PXShareBaseClient& client, const std::optional<PXShareError>& error) override {
    }
    void loginCanceledWithClient(PXShareBaseClient& client) override;
    void applicationDidFailedOpenSSOClient(PXShareBaseClient& client) override;
    void getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void getUserInfoFailWithClient(PXShareBaseClient& client, const PXShareError& error) override;
    void getFollowersSuccessWithClient(
        PXShareBaseClient& client, const std::vector<std::string>& followers) override;

    const std::vector<std::string>& listContent() const { return m_listContent; }
    const std::vector<std::string>& filteredListContent() const { return m_filteredListContent; }
    const std::shared_ptr<UITextField>& searchField() const { return m_searchField; }
    const std::shared_ptr<UITableView>& followersTableView() const { return m_followersTableView; }
    const std::shared_ptr<UITableView>& resultsTableView() const { return m_resultsTableView; }

private:
    void closeIfStillLoggedOut();
    void clearClientDelegates();
    void showResults(bool shown);
    std::shared_ptr<ShareFollowersViewController> self() { return sharedFrom(this); }

    std::shared_ptr<PXShareBaseClient> m_shareClient;
    std::weak_ptr<ShareFollowersViewControllerDelegate> m_delegate;
    std::vector<std::string> m_listContent;
    std::vector<std::string> m_filteredListContent;
    std::optional<std::string> m_searchText;
    std::optional<PlistManager> m_contactPlist;
    bool m_closing {false};
    std::shared_ptr<UITextField> m_searchField;
    std::shared_ptr<UITableView> m_followersTableView;
    std::shared_ptr<UITableView> m_resultsTableView;
    std::shared_ptr<DispatchTimer> m_relogTimer;
};
