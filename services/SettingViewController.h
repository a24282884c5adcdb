#pragma once

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/Value.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/PXShareBaseClient.h"
#include "sharing/PXShareDataSourceManager.h"

#include <functional>
#include <memory>

class UIButton;
class UISwitch;

/// The settings screen: a table built from the bundle list "SettingViewController" whose row
/// types log the QQ and Sina Weibo accounts in and out, switch the camera-photo auto-save, and
/// open feedback, the manual update check, the tips page and the About screen. Owns its two
/// account clients and its login. Main queue only.
class SettingViewController : public UIViewController,
                              public UITableViewDataSource,
                              public UITableViewDelegate {
public:
    enum RowType : int {
        kRowQQ = 101,
        kRowSinaWeibo = 102,
        kRowAutoSave = 201,
        kRowFeedback = 301,
        kRowUpdateCheck = 302,
        kRowTips = 303,
        kRowAbout = 304,
    };
    /// Makes the tips page; by default the in-app browser on the tips ad's link.
    using TipsPageFactory = std::function<std::shared_ptr<UIViewController>()>;

    SettingViewController();
    ~SettingViewController() override;
    static std::shared_ptr<SettingViewController> initWithNibName(const std::string& nibName);
    static void setTipsPageFactory(TipsPageFactory factory);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void actionBack();
    void actionAutoSaveCameraPhoto(UISwitch& theSwitch);
    void versionCheckDidFinish();
    void logoutForClient(const std::shared_ptr<PXShareBaseClient>& client, std::function<void()> complete);

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    std::string tableViewTitleForHeaderInSection(UITableView& tableView, int section) override;
    double tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    const std::shared_ptr<UITableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<UIButton>& backButton() const { return m_backButton; }
    const Value& sectionArray() const { return m_sectionArray; }
    const std::shared_ptr<PXShareBaseClient>& tencentClient() const { return m_tencentClient; }
    const std::shared_ptr<PXShareBaseClient>& sinaClient() const { return m_sinaClient; }
    /// The index path of the first row of the type, if the list has one.
    std::optional<NSIndexPath> indexPathOfType(int type) const;

private:
    const Value& rowAt(const NSIndexPath& indexPath) const;
    int typeAt(const NSIndexPath& indexPath) const;
    std::shared_ptr<PXShareBaseClient> clientForType(int type) const;
    void login(const NSIndexPath& indexPath);
    void startUpdateCheck();
    void presentTips();

    std::shared_ptr<UITableView> m_tableView;
    std::shared_ptr<UIButton> m_backButton;
    Value m_sectionArray {Value::array()};
    std::shared_ptr<PXShareDataSourceManager> m_sourceManager;
    std::shared_ptr<PXShareBaseClient> m_tencentClient;
    std::shared_ptr<PXShareBaseClient> m_sinaClient;
    NSNotificationCenter::ObserverId m_checkObserver {0};
};
