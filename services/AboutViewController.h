#pragma once

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UIViewController.h"
#include "services/WelcomeViewController.h"
#include "sharing/PXShareBaseClient.h"
#include "sharing/PXShareDataSourceManager.h"

#include <memory>
#include <string>

class PXShareClientSina;

/// The About screen: the app's version and four rows: rate the app in the store, replay the
/// welcome pages, follow the official Sina Weibo account (logging in first when needed), and
/// the follow-us-on-WeChat popup. Owns its login and the welcome pages while they replay.
/// Main queue only.
class AboutViewController : public UIViewController,
                            public UITableViewDataSource,
                            public UITableViewDelegate,
                            public WelcomeViewControllerDelegate {
public:
    enum Row : int {
        kRowRate = 0,
        kRowWelcome = 1,
        kRowFollowWeibo = 2,
        kRowFollowWechat = 3,
        kRowCount = 4
    };
    static constexpr const char* kNoOfficialAccountText = "没有设置要关注的官方微博帐号";
    static constexpr double kWelcomeFadeIn = 0.3;
    static constexpr double kTallFooterHeight = 64;

    AboutViewController();
    ~AboutViewController() override;
    static std::shared_ptr<AboutViewController> initWithNibName(const std::string& nibName);
    /// This app's review page in the store (StorePage::Review), or "" without a host or a numeric id.
    static std::string reviewURL();

    void loadView() override;
    void viewDidLoad() override;
    void actionBack();
    void followPexilo(const std::shared_ptr<PXShareClientSina>& client);
    void snsLogin(const std::shared_ptr<PXShareClientSina>& client);
    void welcomeViewControllerDidEndAnimate(WelcomeViewController& controller) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    const std::shared_ptr<UITableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<UIView>& headerView() const { return m_headerView; }
    const std::shared_ptr<UIView>& footerView() const { return m_footerView; }
    const std::shared_ptr<UILabel>& versionLabel() const { return m_versionLabel; }
    const std::shared_ptr<WelcomeViewController>& welcomeViewController() const {
        return m_welcomeViewController;
    }

private:
    void followResult(bool success, const Value& error);
    void hudHide(const NSNotification& notification);
    void replayWelcome();
    void showWechatPopup();

    std::shared_ptr<UITableView> m_tableView;
    std::shared_ptr<UIView> m_headerView;
    std::shared_ptr<UIView> m_footerView;
    std::shared_ptr<UILabel> m_versionLabel;
    std::shared_ptr<WelcomeViewController> m_welcomeViewController;
    std::shared_ptr<PXShareDataSourceManager> m_shareDataSourceManager;
    std::shared_ptr<PXShareClientSina> m_client;
    NSNotificationCenter::ObserverId m_hudObserver {0};
};
