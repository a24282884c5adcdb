/*
 * Runs a settings screen whose table comes from the bundled "SettingViewController" property list:
 * an array of sections, each with a "Title" and a "Cells" array whose rows give "Class" (the reuse
 * identifier), "Title" and "Type". The row type chooses both what a cell shows and what a tap
 * does: logging in or out of the two share clients, the camera auto-save switch, feedback, the
 * update check, tips or about. loadView builds the top bar and table, viewDidLoad registers the
 * cell factories and makes the screen the table's data source and delegate, and viewWillAppear
 * refreshes the account and switch rows. An update check keeps a notification observer in
 * m_checkObserver until its finish notification arrives or the screen goes away.
 */
#include "services/SettingViewController.h"

#include "Utilities/ClickCount.h"
#include "Utilities/LocalizedStrings.h"
#include "Utilities/SettingManager.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/PropertyList.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UISwitch.h"
#include "services/AboutViewController.h"
#include "services/AccountCell.h"
#include "services/FeedbackViewController.h"
#include "services/NetworkCheck.h"
#include "services/NormalCell.h"
#include "services/PXAuthoriedAccessAlbum.h"
#include "services/PXPushAndUpdateController.h"
#include "services/PushDocumentFields.h"
#include "services/ServicesScreenStyle.h"
#include "services/SwitchCell.h"
#include "ui/PXActionButton.h"
#include "ui/PXWebViewController.h"
#include "ui/ZEPAAlertView.h"

namespace Style = ServicesScreenStyle;

namespace {

// Keys counted by ClickCount: auto save turned on, turned off, update check and about.
constexpr const char* kClickAutoSaveOn = "2220401";
constexpr const char* kClickAutoSaveOff = "2220402";
constexpr const char* kClickUpdateCheck = "2220403";
constexpr const char* kClickAbout = "2220404";

// Types passed to PXShareBaseClient::clientFromType; logoutForClient also compares a client's type
// with kClientSinaWeibo to choose the name it shows.
constexpr int kClientTencentWeibo = 1;
constexpr int kClientSinaWeibo = 2;
// The first section's header is taller, and its label sits at y 22 instead of 10 (see
// tableViewViewForHeaderInSection).
constexpr double kFirstHeaderHeight = 48;
constexpr double kHeaderHeight = 36;
constexpr double kRowHeight = 48;

std::string text(const char* key) {
    return LocalizedStrings::text(key);
}

// One factory shared by every settings screen, set through setTipsPageFactory; while it is empty,
// presentTips falls back to defaultTipsPage.
SettingViewController::TipsPageFactory& tipsFactory() {
    static SettingViewController::TipsPageFactory factory;
    return factory;
}

std::shared_ptr<UIViewController> defaultTipsPage() {
    const Value record = PXAdSystem::system()->requestAdAt(AdPlacementTips);
    const std::string link = record["linkurl"].toText().value_or("");
    std::string url;
    if (link.starts_with('/'))
        url = "file://" + link;
    else if (PushDocumentFields::isWebLink(link))
        url = link;
    // No usable link means no page, and presentTips then shows nothing.
    if (url.empty()) return nullptr;
    auto navigation = UINavigationController::create(PXWebViewController::initWithUrl(url));
    navigation->setNavigationBarHidden(true);
    return navigation;
}

Value readSections() {
    auto path = NSBundle::mainBundle()->pathForResource("SettingViewController", "plist");
    // A missing resource gives an empty table as well.
    if (!path) return Value::array();
    auto list = PropertyList::readFile(*path);
    // A missing or broken list gives an empty table.
    if (!list || !list->isArray()) return Value::array();
    return *list;
}

} // namespace

SettingViewController::SettingViewController()
    : UIViewController("SettingViewController")
    , m_sectionArray(readSections())
    , m_tencentClient(PXShareBaseClient::clientFromType(kClientTencentWeibo))
    , m_sinaClient(PXShareBaseClient::clientFromType(kClientSinaWeibo)) {
    // Either client may be null; every use goes through clientForType and checks it.
    if (m_tencentClient) m_tencentClient->setActOn(0);
}

SettingViewController::~SettingViewController() {
    // An update check that never finished leaves its observer registered; it is removed here.
    if (m_checkObserver) NSNotificationCenter::defaultCenter().removeObserver(m_checkObserver);
}

// The nib name is ignored. The source manager is made here with the screen as its view controller;
// login makes one too if the screen was built without this function.
std::shared_ptr<SettingViewController> SettingViewController::initWithNibName(const std::string&) {
    auto screen = std::make_shared<SettingViewController>();
    screen->m_sourceManager = PXShareDataSourceManager::create();
    screen->m_sourceManager->setViewController(std::static_pointer_cast<UIViewController>(screen));
    return screen;
}

void SettingViewController::setTipsPageFactory(TipsPageFactory factory) {
    tipsFactory() = std::move(factory);
}

void SettingViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = UIView::create(screen);
    root->setBackgroundColor(Style::cloud());
    // The pattern shows through the table, as on the about screen.
    if (auto pattern = UIImage::imageNamed("bg_tableView")) {
        auto background = UIImageView::create(root->bounds());
        background->setImage(pattern);
        background->setContentMode(UIViewContentMode::ScaleAspectFill);
        background->setClipsToBounds(true);
        root->addSubview(background);
    }
    // The back handler holds the screen weakly, because the screen owns the view and the bar's
    // button owns the handler.
    std::weak_ptr<SettingViewController> weak = sharedFrom(this);
    root->addSubview(Style::topBar(
        screen.size.width, "设置",
        [weak] {
            if (auto self = weak.lock()) self->actionBack();
        },
        &m_backButton));
    // The table fills the screen below the 44-point bar, and its clear background lets the pattern
    // show through.
    m_tableView = std::make_shared<UITableView>(
        CGRectMake(0, Style::kBarHeight, screen.size.width, screen.size.height - Style::kBarHeight),
        UITableViewStyle::Grouped);
    m_tableView->setBackgroundColor(UIColor::clearColor());
    m_tableView->setRowHeight(kRowHeight);
    m_tableView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(m_tableView);
    setView(root);
}

void SettingViewController::viewDidLoad() {
    auto self = sharedFrom(this);
    m_tableView->registerCellFactory(
        AccountCell::kReuseIdentifier, [](const std::string&) { return AccountCell::create(); });
    m_tableView->registerCellFactory(
        SwitchCell::kReuseIdentifier, [](const std::string&) { return SwitchCell::create(); });
    m_tableView->registerCellFactory(
        NormalCell::kReuseIdentifier, [](const std::string&) { return NormalCell::create(); });
    // Both pointers are aliases: they share ownership with the screen but point at its data-source
    // and delegate bases.
    m_tableView->setDataSource(
        std::shared_ptr<UITableViewDataSource>(self, static_cast<UITableViewDataSource*>(this)));
    m_tableView->setDelegate(
        std::shared_ptr<UITableViewDelegate>(self, static_cast<UITableViewDelegate*>(this)));
}

void SettingViewController::viewWillAppear(bool) {
    // A login made elsewhere, or an album permission changed meanwhile, shows at once.
    std::vector<NSIndexPath> rows;
    // Only the types the list contains are refreshed; a missing type is skipped.
    for (int type : {kRowQQ, kRowSinaWeibo, kRowAutoSave})
        if (auto path = indexPathOfType(type)) rows.push_back(*path);
    m_tableView->reloadRowsAtIndexPaths(rows);
}

void SettingViewController::actionBack() {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Any out-of-range section or row, or a section whose "Cells" is not an array, gives one static
// empty value. typeAt then returns 0, which matches no case in the cell or selection code.
const Value& SettingViewController::rowAt(const NSIndexPath& indexPath) const {
    static const Value none;
    if (indexPath.section < 0 || size_t(indexPath.section) >= m_sectionArray.size()) return none;
    const Value& cells = m_sectionArray.at(size_t(indexPath.section))["Cells"];
    if (!cells.isArray() || indexPath.row < 0 || size_t(indexPath.row) >= cells.size()) return none;
    return cells.at(size_t(indexPath.row));
}

int SettingViewController::typeAt(const NSIndexPath& indexPath) const {
    return PushDocumentFields::intField(rowAt(indexPath), "Type").value_or(0);
}

// Rows are searched section by section, then row by row, and the first row with a matching "Type"
// wins, so a duplicate type after it is never found.
std::optional<NSIndexPath> SettingViewController::indexPathOfType(int type) const {
    for (size_t s = 0; s < m_sectionArray.size(); ++s) {
        const Value& cells = m_sectionArray.at(s)["Cells"];
        if (!cells.isArray()) continue;
        for (size_t r = 0; r < cells.size(); ++r)
            if (PushDocumentFields::integerField(cells.at(r), "Type") == type)
                return NSIndexPath::indexPathForRow(int(r), int(s));
    }
    return std::nullopt;
}

std::shared_ptr<PXShareBaseClient> SettingViewController::clientForType(int type) const {
    // Rows of any other type have no client and get null.
    return type == kRowQQ ? m_tencentClient : type == kRowSinaWeibo ? m_sinaClient : nullptr;
}

int SettingViewController::numberOfSectionsInTableView(UITableView&) {
    return static_cast<int>(m_sectionArray.size());
}

int SettingViewController::tableViewNumberOfRowsInSection(UITableView&, int section) {
    const Value& cells = m_sectionArray.at(size_t(section))["Cells"];
    return cells.isArray() ? static_cast<int>(cells.size()) : 0;
}

std::string SettingViewController::tableViewTitleForHeaderInSection(UITableView&, int section) {
    return m_sectionArray.at(size_t(section))["Title"].toText().value_or("");
}

double SettingViewController::tableViewHeightForHeaderInSection(UITableView&, int section) {
    return section == 0 ? kFirstHeaderHeight : kHeaderHeight;
}

std::shared_ptr<UIView> SettingViewController::tableViewViewForHeaderInSection(
    UITableView& tableView, int section) {
    // The header label sits at y 22 in the first section and at y 10 in the others.
    return Style::sectionHeader(tableView.bounds().size.width,
        tableViewTitleForHeaderInSection(tableView, section), section == 0 ? 22 : 10);
}

std::shared_ptr<UITableViewCell> SettingViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
    const Value& row = rowAt(indexPath);
    // A row without "Class" uses NormalCell; a class with no registered factory dequeues nothing
    // and also falls back to NormalCell.
    const std::string identifier
        = PushDocumentFields::textField(row, "Class").value_or(NormalCell::kReuseIdentifier);
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) cell = tableView.dequeueReusableCellWithIdentifier(NormalCell::kReuseIdentifier);
    Style::styleCell(*cell);
    const std::string title = PushDocumentFields::textField(row, "Title").value_or("");
    const int type = typeAt(indexPath);
    // Each branch needs both the cell's class and the row's type to match; on a mismatch the cell
    // is only styled and its title is left as it was.
    if (auto account = std::dynamic_pointer_cast<AccountCell>(cell);
        account && (type == kRowQQ || type == kRowSinaWeibo)) {
        auto client = clientForType(type);
        account->titleLabel()->setText(title);
        const bool qq = type == kRowQQ;
        if (client && client->isAuthorized()) {
            account->detailLabel()->setText(client->userName());
            account->logoImageView()->setImage(
                UIImage::imageNamed(qq ? "img_share_logo_qq_b.png" : "img_share_logo_weibo_b.png"));
        } else {
            account->detailLabel()->setText("未登录");
            account->logoImageView()->setImage(
                UIImage::imageNamed(qq ? "img_share_logo_qq_a.png" : "img_share_logo_weibo_a.png"));
        }
        account->setNeedsLayout();
    } else if (auto switchCell = std::dynamic_pointer_cast<SwitchCell>(cell);
               switchCell && type == kRowAutoSave) {
        switchCell->titleLabel()->setText(title);
        // The album check here passes false and no callback, unlike the check made when the switch
        // is turned on. The switch shows on only when access is allowed and the setting is on.
        const bool allowed = PXAuthoriedAccessAlbum::isAuthoriedAccessAlbumWithAlertView(false, {});
        switchCell->theSwitch()->setOn(allowed && SettingManager::sharedManager()->autoSaveCameraPhoto());
        std::weak_ptr<SettingViewController> weak = sharedFrom(this);
        // Reused cells still carry the handler added for their last row, so it is removed before
        // one is added, keeping a single handler per switch.
        switchCell->theSwitch()->removeTarget(this, UIControlEventValueChanged);
        switchCell->theSwitch()->addTarget(
            this,
            [weak](UIControl& control, UIEvent*) {
                if (auto self = weak.lock()) self->actionAutoSaveCameraPhoto(static_cast<UISwitch&>(control));
            },
            UIControlEventValueChanged);
    } else if (auto normal = std::dynamic_pointer_cast<NormalCell>(cell);
               normal && type >= kRowFeedback && type <= kRowAbout) {
        normal->titleLabel()->setText(title);
    }
    return cell;
}

void SettingViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
    // The row is deselected first, whatever its type does next.
    tableView.deselectRowAtIndexPath(indexPath, true);
    const int type = typeAt(indexPath);
    auto navigation = navigationController();
    switch (type) {
    case kRowQQ:
    case kRowSinaWeibo: {
        auto client = clientForType(type);
        if (!client) return;
        if (client->isAuthorized()) {
            std::weak_ptr<SettingViewController> weak = sharedFrom(this);
            logoutForClient(client, [weak, indexPath] {
                // Once the logout completes, only the row it came from is reloaded, to show "未登录"
                // and the grey logo.
                if (auto self = weak.lock()) self->m_tableView->reloadRowsAtIndexPaths({indexPath});
            });
        } else {
            login(indexPath);
        }
        break;
    }
    case kRowFeedback:
        if (navigation) navigation->pushViewController(std::make_shared<FeedbackViewController>(), true);
        break;
    case kRowUpdateCheck:
        ClickCount::increaseCountForStringIndex(kClickUpdateCheck);
        startUpdateCheck();
        break;
    case kRowTips:
        presentTips();
        break;
    case kRowAbout:
        ClickCount::increaseCountForStringIndex(kClickAbout);
        if (navigation)
            navigation->pushViewController(AboutViewController::initWithNibName("AboutViewController"), true);
        break;
    default:
        break;
    }
}

void SettingViewController::logoutForClient(
    const std::shared_ptr<PXShareBaseClient>& client, std::function<void()> complete) {
    // Any client that is not Sina is named as QQ in the question.
    const std::string name = client->type() == kClientSinaWeibo ? "新浪微博" : "QQ号";
    auto yes = PXActionButton::buttonWithTitle("是");
    // Only the "是" button clears the authentication and runs `complete`; "否" just closes the
    // alert.
    yes->setAction([client, complete = std::move(complete)] {
        client->cleanAuthentication();
        if (complete) complete();
    });
    PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        "已登录" + name + "，是否注销？", std::nullopt, yes, {PXActionButton::buttonWithTitle("否")})
        ->show();
}

void SettingViewController::login(const NSIndexPath& indexPath) {
    // Offline, nothing happens beyond what isNetworkCanUse(true) itself does.
    if (!NetworkCheck::isNetworkCanUse(true)) return;
    if (!m_sourceManager) {
        m_sourceManager = PXShareDataSourceManager::create();
        m_sourceManager->setViewController(sharedFrom(static_cast<UIViewController*>(this)));
    }
    // The first callback records in webLogin whether the login went through the web; the
    // completion reads it to choose its messages. For example, a failed web login shows
    // GUI_TEXT_SHARE_LOGIN_FAILD, and a failed non-web one shows GUI_TEXT_SHARE_LOGIN_READFAILD.
    auto webLogin = std::make_shared<bool>(false);
    std::weak_ptr<SettingViewController> weak = sharedFrom(this);
    m_sourceManager->loginToClient(
        clientForType(typeAt(indexPath)),
        [webLogin](const std::optional<PXShareError>& error, bool web) {
            *webLogin = web;
            if (web) return;
            if (error)
                ProgressHUD::showErrorWithStatus(text("GUI_TEXT_SHARE_LOGIN_FAILD"));
            else
                ProgressHUD::showWithStatus(text("GUI_TEXT_SHARE_LOGIN_READING"), ProgressHUDMaskType::Clear);
        },
        [webLogin, weak, indexPath](const std::optional<PXShareError>& error) {
            if (error) {
                ProgressHUD::showErrorWithStatus(
                    text(*webLogin ? "GUI_TEXT_SHARE_LOGIN_FAILD" : "GUI_TEXT_SHARE_LOGIN_READFAILD"));
                return;
            }
            if (auto self = weak.lock()) self->m_tableView->reloadRowsAtIndexPaths({indexPath});
            ProgressHUD::showSuccessWithStatus(
                text(*webLogin ? "GUI_TEXT_SHARE_LOGIN_SUCCESS" : "GUI_TEXT_SHARE_LOGIN_READSUCCESS"));
        });
}

void SettingViewController::startUpdateCheck() {
    if (!NetworkCheck::isNetworkCanUse(true)) return;
    auto& center = NSNotificationCenter::defaultCenter();
    // A check already waiting loses its observer, so a single observer is ever registered.
    if (m_checkObserver) center.removeObserver(m_checkObserver);
    std::weak_ptr<SettingViewController> weak = sharedFrom(this);
    // The observer is registered before the check starts, so a finish notification posted during
    // checkVersionUpdate is not missed.
    m_checkObserver = center.addObserverForName(
        PXPushAndUpdateController::kCheckFinishedNotification, nullptr, [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->versionCheckDidFinish();
        });
    ProgressHUD::showWithStatus(text("GUI_TEXT_SETTING_UPDATE"), ProgressHUDMaskType::Clear);
    PXPushAndUpdateController::shareController().checkVersionUpdate();
}

void SettingViewController::versionCheckDidFinish() {
    ProgressHUD::dismiss();
    NSNotificationCenter::defaultCenter().removeObserver(m_checkObserver);
    // Cleared so that the destructor and the next check do not remove the observer a second time.
    m_checkObserver = 0;
}

void SettingViewController::presentTips() {
    // A set factory always wins over the ad link, even when it returns null, in which case nothing
    // is presented.
    auto page = tipsFactory() ? tipsFactory()() : defaultTipsPage();
    if (page) presentViewController(page, true);
}

void SettingViewController::actionAutoSaveCameraPhoto(UISwitch& theSwitch) {
    auto settings = SettingManager::sharedManager();
    // Turning the switch off stores false at once, with no album check.
    if (!theSwitch.isOn()) {
        ClickCount::increaseCountForStringIndex(kClickAutoSaveOff);
        settings->setAutoSaveCameraPhoto(false);
        return;
    }
    std::weak_ptr<UISwitch> weakSwitch = sharedFrom(&theSwitch);
    // If access is refused later, the callback turns the switch back off and stores false; the
    // weak pointer leaves the switch alone if it is gone by then.
    const bool allowed = PXAuthoriedAccessAlbum::isAuthoriedAccessAlbumWithAlertView(true, [weakSwitch] {
        if (auto control = weakSwitch.lock()) control->setOn(false, true);
        SettingManager::sharedManager()->setAutoSaveCameraPhoto(false);
    });
    // Turning auto save on is counted only when album access is allowed.
    if (allowed) ClickCount::increaseCountForStringIndex(kClickAutoSaveOn);
    // A refused album never stores YES, even before the alert is answered.
    settings->setAutoSaveCameraPhoto(allowed);
}
