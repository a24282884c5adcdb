/*
 * Builds the About screen as a grouped table of four fixed rows under a header with a drawn app
 * icon and a version label, and routes row taps to the store review link, a replay of the welcome
 * pages, a Sina Weibo follow, or a WeChat popup. The follow is a chain: followPexilo checks,
 * follows and hands off to followResult. On an expired token, hudHide and snsLogin log in again
 * and restart the follow. m_client, m_hudObserver and m_welcomeViewController carry state between
 * these callbacks.
 */
#include "services/AboutViewController.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/NSString+VersionUtil.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/DesktopStore.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "services/NetworkCheck.h"
#include "services/NormalCell.h"
#include "services/ServicesScreenStyle.h"
#include "services/WechatAlertView.h"
#include "sharing/PXShareClientSina.h"
#include "ui/PXPopupView.h"

namespace Style = ServicesScreenStyle;

namespace {

constexpr int kClientSinaWeibo = 2;
constexpr unsigned kPopupMaskType = 3;
constexpr double kHeaderHeight = 150;
constexpr double kFooterHeight = 44;
constexpr double kRowHeight = 48;
constexpr const char* kTokenExpired = "授权失效，请重新登录";

// Indexed by the Row values, so the order here must match the enum, from kRowRate first to
// kRowFollowWechat last.
const char* const kRowTitles[AboutViewController::kRowCount]
    = {"去评分", "欢迎页", "关注泽帕新浪微博", "关注泽帕微信"};

std::string text(const char* key) {
    return LocalizedStrings::text(key);
}

} // namespace

AboutViewController::AboutViewController()
    : UIViewController("AboutViewController") { }

AboutViewController::~AboutViewController() {
    if (m_hudObserver) NSNotificationCenter::defaultCenter().removeObserver(m_hudObserver);
    if (m_welcomeViewController) m_welcomeViewController->setDelegate({});
}

// The nib name is not used. The share manager gets the controller as its view controller right
// after construction; snsLogin recreates the manager if it is ever missing.
std::shared_ptr<AboutViewController> AboutViewController::initWithNibName(const std::string&) {
    auto screen = std::make_shared<AboutViewController>();
    screen->m_shareDataSourceManager = PXShareDataSourceManager::create();
    screen->m_shareDataSourceManager->setViewController(std::static_pointer_cast<UIViewController>(screen));
    return screen;
}

std::string AboutViewController::reviewURL() {
    return DesktopStore::ownPageLink(StorePage::Review);
}

void AboutViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double width = screen.size.width;
    auto root = Style::tablePage(screen);
    std::weak_ptr<AboutViewController> weak = sharedFrom(this);
    root->addSubview(Style::topBar(width, "关于泽帕", [weak] {
        if (auto self = weak.lock()) self->actionBack();
    }));

    // The header is 150 points high: a 72-point coral square centred horizontally at y 24, so at x
    // 124 on a 320-point screen, then the version label at y 104, which viewDidLoad fills in.
    m_headerView = UIView::create(CGRectMake(0, 0, width, kHeaderHeight));
    auto icon = UIView::create(CGRectMake((width - 72) / 2, 24, 72, 72));
    icon->setBackgroundColor(Style::coral());
    icon->layer()->setCornerRadius(16);
    auto iconText = UILabel::create(icon->bounds());
    iconText->setText("泽帕");
    iconText->setFont(UIFont::boldSystemFontOfSize(22));
    iconText->setTextColor(UIColor::whiteColor());
    iconText->setBackgroundColor(UIColor::clearColor());
    iconText->setTextAlignment(UITextAlignment::Center);
    icon->addSubview(iconText);
    m_headerView->addSubview(icon);
    m_versionLabel = UILabel::create(CGRectMake(0, 104, width, 22));
    m_versionLabel->setFont(UIFont::systemFontOfSize(14));
    m_versionLabel->setTextColor(UIColor::colorWithRGB255(140, 140, 140));
    m_versionLabel->setBackgroundColor(UIColor::clearColor());
    m_versionLabel->setTextAlignment(UITextAlignment::Center);
    m_headerView->addSubview(m_versionLabel);

    m_footerView = UIView::create(CGRectMake(0, 0, width, kFooterHeight));
    auto footerText = UILabel::create(CGRectMake(0, 12, width, 20));
    footerText->setText("泽帕 · 把你的脸变成表情");
    footerText->setFont(UIFont::systemFontOfSize(12));
    footerText->setTextColor(UIColor::colorWithRGB255(162, 162, 162));
    footerText->setBackgroundColor(UIColor::clearColor());
    footerText->setTextAlignment(UITextAlignment::Center);
    m_footerView->addSubview(footerText);

    m_tableView = std::make_shared<UITableView>(
        CGRectMake(0, Style::kBarHeight, width, screen.size.height - Style::kBarHeight),
        UITableViewStyle::Grouped);
    m_tableView->setBackgroundColor(UIColor::clearColor());
    m_tableView->setRowHeight(kRowHeight);
    root->addSubview(m_tableView);
    setView(root);
}

void AboutViewController::viewDidLoad() {
    auto self = sharedFrom(this);
    m_tableView->setTableHeaderView(m_headerView);
    // On a screen whose height equals UIScreen::kTallHeight, the footer grows from 44 to 64 points
    // before it is set as the table footer, so the table reads its final height.
    if (UIScreen::mainScreen().bounds().size.height == UIScreen::kTallHeight) {
        CGRect frame = m_footerView->frame();
        frame.size.height = kTallFooterHeight;
        m_footerView->setFrame(frame);
    }
    m_tableView->setTableFooterView(m_footerView);
    m_tableView->registerCellFactory(
        NormalCell::kReuseIdentifier, [](const std::string&) { return NormalCell::create(); });
    // The aliasing shared_ptr constructor shares the controller's own control block while pointing
    // at the interface base, so no second owner is created that could delete the controller.
    m_tableView->setDataSource(
        std::shared_ptr<UITableViewDataSource>(self, static_cast<UITableViewDataSource*>(this)));
    m_tableView->setDelegate(
        std::shared_ptr<UITableViewDelegate>(self, static_cast<UITableViewDelegate*>(this)));
    // An app version of "1.2" is shown as "v1.2".
    std::string version = NSStringVersionUtil::appVersion();
    version.insert(version.begin(), 'v');
    m_versionLabel->setText(version);
}

void AboutViewController::actionBack() {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

int AboutViewController::tableViewNumberOfRowsInSection(UITableView&, int) {
    return kRowCount;
}

std::shared_ptr<UITableViewCell> AboutViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
    // The cast relies on the factory registered in viewDidLoad, which only makes NormalCell
    // instances.
    auto cell = std::static_pointer_cast<NormalCell>(
        tableView.dequeueReusableCellWithIdentifier(NormalCell::kReuseIdentifier));
    Style::styleCell(*cell);
    if (indexPath.row >= 0 && indexPath.row < kRowCount)
        cell->titleLabel()->setText(kRowTitles[indexPath.row]);
    return cell;
}

void AboutViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
    tableView.deselectRowAtIndexPath(indexPath, true);
    switch (indexPath.row) {
    case kRowRate:
        // A store that is not set is said, not a tap that does nothing.
        if (const std::string url = reviewURL(); !url.empty())
            UIApplication::sharedApplication().openURL(url);
        else
            UIApplication::sharedApplication().noticeCannotOpenURL({});
        break;
    case kRowWelcome:
        replayWelcome();
        break;
    case kRowFollowWeibo: {
        // No account to follow: nothing is sent, and the network is not blamed.
        if (AppSettings::stringForKey(PXShareClientSina::kOfficialAccountKey).empty()) {
            ProgressHUD::showImage(nullptr, kNoOfficialAccountText);
            return;
        }
        if (!NetworkCheck::isNetworkCanUse(true)) return;
        // The client is kept in m_client so followResult and hudHide can reach it after the
        // asynchronous calls return; a client of another type casts to null and the tap does
        // nothing.
        m_client = std::dynamic_pointer_cast<PXShareClientSina>(
            PXShareBaseClient::clientFromType(kClientSinaWeibo));
        if (!m_client) return;
        if (m_client->isAuthorized())
            followPexilo(m_client);
        else
            snsLogin(m_client);
        break;
    }
    case kRowFollowWechat:
        showWechatPopup();
        break;
    default:
        break;
    }
}

void AboutViewController::replayWelcome() {
    // A second tap while the pages show does nothing; the member is cleared only when the pages
    // report their end.
    if (m_welcomeViewController) return;
    m_welcomeViewController = WelcomeViewController::initWithNibName("WelcomeViewController");
    auto pages = m_welcomeViewController->view();
    // The pages cover this controller's view and fade in from transparent over kWelcomeFadeIn
    // (0.3) seconds.
    pages->setFrame(view()->frame());
    m_welcomeViewController->setDelegate(std::static_pointer_cast<AboutViewController>(sharedFrom(this)));
    pages->setAlpha(0);
    view()->addSubview(pages);
    UIView::animateWithDuration(kWelcomeFadeIn, [pages] { pages->setAlpha(1); });
}

void AboutViewController::welcomeViewControllerDidEndAnimate(WelcomeViewController& controller) {
    // Calls from any other welcome controller are ignored. The local copy keeps the controller
    // alive while its view is removed and its delegate cleared, since the reset below drops the
    // member's reference.
    if (&controller != m_welcomeViewController.get()) return;
    auto keep = m_welcomeViewController;
    keep->view()->removeFromSuperview();
    keep->setDelegate({});
    m_welcomeViewController.reset();
}

void AboutViewController::followPexilo(const std::shared_ptr<PXShareClientSina>& client) {
    ProgressHUD::show(ProgressHUDMaskType::Clear);
    std::weak_ptr<AboutViewController> weak = std::static_pointer_cast<AboutViewController>(sharedFrom(this));
    // The closures hold the client strongly and the controller weakly, so a follow result that
    // arrives after the screen is gone is dropped.
    client->checkNeedFollowPexilo([weak, client](bool followed) {
        if (followed) {
            ProgressHUD::showImage(nullptr, "你已经关注啦！");
            return;
        }
        client->followByPexilo([weak](bool success, const Value& error) {
            if (auto self = weak.lock()) self->followResult(success, error);
        });
    });
}

void AboutViewController::followResult(bool success, const Value& error) {
    // Success needs both the flag and an error value that is not a dictionary; anything else goes
    // on to read error_code, which is "" when absent.
    if (success && !error.isDict()) {
        ProgressHUD::showSuccessWithStatus("关注成功");
        return;
    }
    const std::string code = error["error_code"].toText().value_or("");
    // The observer is registered before the notice is shown so the notice's will-disappear
    // notification is not missed. Any earlier observer is removed first, so only one exists. The
    // client's authentication is cleared after the notice is up.
    if (m_client && PXShareClientSina::isAccessTokenInvalid(code)) {
        auto& center = NSNotificationCenter::defaultCenter();
        if (m_hudObserver) center.removeObserver(m_hudObserver);
        std::weak_ptr<AboutViewController> weak
            = std::static_pointer_cast<AboutViewController>(sharedFrom(this));
        m_hudObserver = center.addObserverForName(
            ProgressHUDWillDisappearNotification, nullptr, [weak](const NSNotification& note) {
                if (auto self = weak.lock()) self->hudHide(note);
            });
        ProgressHUD::showErrorWithStatus(kTokenExpired);
        m_client->cleanAuthentication();
        return;
    }
    ProgressHUD::showErrorWithStatus("当前网络不稳定，关注失败");
}

// The observer is dropped on the first notification, whatever its status. A new login starts only
// when the disappearing notice carries the expired-token text and a client is kept.
void AboutViewController::hudHide(const NSNotification& notification) {
    NSNotificationCenter::defaultCenter().removeObserver(m_hudObserver);
    m_hudObserver = 0;
    if (notification.userInfo[ProgressHUDStatusUserInfoKey].toText() == kTokenExpired && m_client)
        snsLogin(m_client);
}

void AboutViewController::snsLogin(const std::shared_ptr<PXShareClientSina>& client) {
    if (!m_shareDataSourceManager) {
        m_shareDataSourceManager = PXShareDataSourceManager::create();
        m_shareDataSourceManager->setViewController(sharedFrom(static_cast<UIViewController*>(this)));
    }
    // Shared by both completions: the login completion records whether the web login ran, and the
    // user-info completion reads it. A single sign-on follows from the login completion, and a web
    // login follows from the user-info completion. After a web login an error reads as a login
    // failure, otherwise as a failure to read the account.
    auto webLogin = std::make_shared<bool>(false);
    std::weak_ptr<AboutViewController> weak = std::static_pointer_cast<AboutViewController>(sharedFrom(this));
    m_shareDataSourceManager->loginToClient(
        client,
        [webLogin, weak, client](const std::optional<PXShareError>& error, bool web) {
            *webLogin = web;
            if (web) return;
            if (error)
                ProgressHUD::showErrorWithStatus(text("GUI_TEXT_SHARE_LOGIN_FAILD"));
            else if (auto self = weak.lock())
                self->followPexilo(client);
        },
        [webLogin, weak, client](const std::optional<PXShareError>& error) {
            if (error) {
                ProgressHUD::showErrorWithStatus(
                    text(*webLogin ? "GUI_TEXT_SHARE_LOGIN_FAILD" : "GUI_TEXT_SHARE_LOGIN_READFAILD"));
                return;
            }
            // After a single sign-on the follow has already started.
            if (*webLogin)
                if (auto self = weak.lock()) self->followPexilo(client);
        });
}

// The popup is centred in this view and shown with mask type kPopupMaskType; the shared popup view
// is then added to this view.
void AboutViewController::showWechatPopup() {
    auto popup = WechatAlertView::create();
    const CGRect bounds = view()->bounds();
    popup->setCenter(CGPointMake(bounds.size.width / 2, bounds.size.height / 2));
    PXPopupView::showPopupView(popup, kPopupMaskType);
    view()->addSubview(PXPopupView::sharedView());
}
