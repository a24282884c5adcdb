/*
 * Shows the albums of the share client's account in a table under a custom bar and stores the
 * picked one back in the client. Each appearance calls refresh(), which loads albums when the
 * client is authorized, and otherwise starts one login and closes if it comes back still
 * unauthorized. Login success fetches user info, whose success refreshes again; failures and
 * cancels close through closeWithoutLogin(). Once closing starts, m_closing stops every later
 * refresh and any second dismissal.
 */
#include "sharing/ShareAlbumsViewController.h"

#include "Utilities/LocalizedStrings.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UITableViewCell.h"
#include "sharing/PXShareToTencentClient.h"
#include "sharing/PXSkin.h"
#include "sharing/ShareLoginViewController.h"
#include "sharing/ShareScreenStyle.h"

namespace {

constexpr double kBackgroundWhite = 0.98039216;
constexpr const char* kQzoneDefaultAlbum = "手机相册";
constexpr const char* kOtherDefaultAlbum = "应用相册";

} // namespace

ShareAlbumsViewController::ShareAlbumsViewController(std::weak_ptr<PXShareBaseClient> client)
    : UIViewController("ShareAlbumsViewController")
    , m_shareClient(std::move(client)) { }

std::shared_ptr<ShareAlbumsViewController> ShareAlbumsViewController::initWithShareClient(
    const std::shared_ptr<PXShareBaseClient>& client) {
    auto picker = std::make_shared<ShareAlbumsViewController>(client);
    if (client) {
        // Aliasing pointers: they share the picker's ownership while pointing at its delegate
        // bases.
        client->setDelegate(std::shared_ptr<PXShareBaseClientDelegate>(picker, picker.get()));
        client->setAlbumsDelegate(std::shared_ptr<PXShareBaseClientAlbumsDelegate>(picker, picker.get()));
    }
    std::weak_ptr<ShareAlbumsViewController> weak = picker;
    // The block holds the picker weakly so the notification center does not keep it alive; the
    // destructor removes the observer.
    NSNotificationCenter::defaultCenter().addObserver(
        picker.get(), UIApplicationDidBecomeActiveNotification, nullptr, [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->applicationDidBecomeActive();
        });
    return picker;
}

ShareAlbumsViewController::~ShareAlbumsViewController() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void ShareAlbumsViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = UIView::create(screen);
    auto bar = ShareScreenStyle::makeBar(screen.size.width);
    auto back = PXSkin::barButtonItemTitle(
        ShareScreenStyle::kBackTitle, [weak = std::weak_ptr(self())](UIControl&, UIEvent*) {
            if (auto picker = weak.lock()) picker->actionBack();
        });
    // Centres the back button so its left edge sits 8 points in.
    back->setCenter(CGPointMake(8 + back->bounds().size.width / 2, ShareScreenStyle::kBarHeight / 2));
    bar->addSubview(back);
    auto title = UILabel::create(CGRectMake(80, 0, screen.size.width - 160, ShareScreenStyle::kBarHeight));
    title->setText(kTitle);
    title->setTextColor(UIColor::whiteColor());
    title->setBackgroundColor(UIColor::clearColor());
    title->setTextAlignment(UITextAlignment::Center);
    bar->addSubview(title);
    m_albumsTableView = std::make_shared<UITableView>(CGRectMake(0, ShareScreenStyle::kBarHeight,
        screen.size.width, screen.size.height - ShareScreenStyle::kBarHeight));
    m_albumsTableView->setDataSource(
        std::shared_ptr<UITableViewDataSource>(self(), static_cast<UITableViewDataSource*>(this)));
    m_albumsTableView->setDelegate(
        std::shared_ptr<UITableViewDelegate>(self(), static_cast<UITableViewDelegate*>(this)));
    root->addSubview(m_albumsTableView);
    // The bar is added after the table so it draws above it.
    root->addSubview(bar);
    setView(root);
}

void ShareAlbumsViewController::viewDidLoad() {
    setTitle(kTitle);
    view()->setBackgroundColor(
        UIColor::colorWithRGBA(kBackgroundWhite, kBackgroundWhite, kBackgroundWhite, 1));
}

void ShareAlbumsViewController::viewDidAppear(bool) {
    refresh();
}

void ShareAlbumsViewController::refresh() {
    auto client = m_shareClient.lock();
    if (!client || m_closing) return;
    if (client->isAuthorized()) {
        // Clearing the flag here lets a later expired login start a fresh login instead of
        // closing.
        m_hasLoginOpened = false;
        // The spinner shows only when the client has no albums yet; with a list at hand the fetch
        // runs quietly.
        if (client->albumsList().size() == 0)
            ProgressHUD::showWithStatus(LocalizedStrings::text(kLoadingStatus));
        client->setAlbumsDelegate(std::shared_ptr<PXShareBaseClientAlbumsDelegate>(self(), this));
        client->getAlbums();
        return;
    }
    // A login was already tried and the client is still unauthorized, so the picker closes rather
    // than starting another login.
    if (m_hasLoginOpened) {
        closeWithoutLogin();
        return;
    }
    startLogin();
}

void ShareAlbumsViewController::startLogin() {
    auto client = m_shareClient.lock();
    if (!client) return;
    // The stored login is cleared first and the flag set before loginBySSO, so the refresh after
    // returning from the login sees the attempt.
    client->cleanAuthentication();
    m_hasLoginOpened = true;
    client->setLoginDelegate(std::shared_ptr<PXShareBaseClientLoginDelegate>(self(), this));
    client->loginBySSO();
}

void ShareAlbumsViewController::closeWithoutLogin() {
    // Holds the picker while the delegate runs, since the delegate may drop its last strong
    // reference.
    auto keepAlive = self();
    if (auto d = delegate()) d->closeAblumsViewControllerWithOutLogined(true);
    closePicker();
}

void ShareAlbumsViewController::clearClientDelegates() {
    auto client = m_shareClient.lock();
    if (!client) return;
    // Only the slots that still name this picker: another screen may have taken one since.
    auto keepAlive = self();
    client->clearDelegatesOwnedBy(keepAlive);
}

void ShareAlbumsViewController::closePicker() {
    if (m_closing) return;
    m_closing = true;
    // Cancelling the timer keeps a pending relogin from firing on a closing picker.
    if (m_relogTimer) m_relogTimer->cancel();
    clearClientDelegates();
    std::weak_ptr<ShareAlbumsViewController> weak = self();
    // The delegate hears of the close only after the dismissal animation ends, and not at all if
    // the picker is gone by then.
    dismissViewControllerAnimated(true, [weak] {
        auto picker = weak.lock();
        if (!picker) return;
        if (auto d = picker->delegate()) d->didCloseAblumViewController();
    });
}

void ShareAlbumsViewController::actionBack() {
    // Cancels any album request in flight before closing.
    if (auto client = m_shareClient.lock()) client->cancelShareRequest();
    ProgressHUD::dismiss();
    closePicker();
}

void ShareAlbumsViewController::checkLastSelectedAlbum() {
    auto client = m_shareClient.lock();
    if (!client) return;
    const std::string id = client->albumId().value_or("");
    const std::string name = client->albumName();
    // Matching compares id and name as text, with a missing field as empty; the client's album
    // stays only when one entry matches both. Otherwise it falls back to an empty id and the
    // type's default album name.
    for (const auto& entry : m_albumsList.asArray())
        if (entry["albumid"].toText().value_or("") == id && entry["albumname"].toText().value_or("") == name)
            return;
    client->setAlbumId(std::string());
    client->setAlbumName(
        std::string(client->type() == kShareClientTypeQzone ? kQzoneDefaultAlbum : kOtherDefaultAlbum));
}

int ShareAlbumsViewController::tableViewNumberOfRowsInSection(UITableView&, int) {
    return int(m_albumsList.size());
}

std::shared_ptr<UITableViewCell> ShareAlbumsViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = UITableViewCell::create(UITableViewCellStyle::Default, kCellIdentifier);
    // The table reports as many rows as the list holds, so the row indexes the list directly.
    cell->textLabel()->setText(
        m_albumsList.asArray()[size_t(indexPath.row)]["albumname"].toText().value_or(""));
    return cell;
}

void ShareAlbumsViewController::tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    auto client = m_shareClient.lock();
    if (!client || size_t(indexPath.row) >= m_albumsList.size()) return;
    const Value& entry = m_albumsList.asArray()[size_t(indexPath.row)];
    client->setAlbumName(entry["albumname"].toText().value_or(""));
    client->setAlbumId(entry["albumid"].toText().value_or(""));
    // The request is cancelled and the albums slot cleared so a late album answer cannot reach the
    // closing picker.
    client->cancelShareRequest();
    client->setAlbumsDelegate({});
    closePicker();
}

void ShareAlbumsViewController::getAlbumsSucceed(PXShareBaseClient&, const Value& albumList) {
    // A non-list or empty answer counts as a failure and keeps the list already shown.
    if (!albumList.isArray() || albumList.size() == 0) {
        ProgressHUD::showErrorWithStatus(LocalizedStrings::text(kReadFailKey));
        return;
    }
    m_albumsList = albumList;
    m_albumsTableView->reloadData();
    // Runs after the new list is in place, so the stored album is checked against this answer.
    checkLastSelectedAlbum();
    ProgressHUD::showSuccessWithStatus(LocalizedStrings::text(kReadSuccessKey));
}

void ShareAlbumsViewController::getAlbumsFailed(PXShareBaseClient&, const std::string&) {
    ProgressHUD::showErrorWithStatus(LocalizedStrings::text(kReadFailKey));
}

void ShareAlbumsViewController::authenticationFailureWithClient(PXShareBaseClient&, const std::string&) {
    ProgressHUD::showErrorWithStatus(kExpiredText);
    std::weak_ptr<ShareAlbumsViewController> weak = self();
    // After kRelogDelay (1.1 s) a new login starts; the timer is kept so closePicker() can cancel
    // it, and it holds the picker weakly.
    m_relogTimer = DispatchQueue::main()->after(kRelogDelay, [weak] {
        if (auto picker = weak.lock()) picker->startLogin();
    });
}

void ShareAlbumsViewController::loginSuccessWithClient(PXShareBaseClient& client, const Value&) {
    ProgressHUD::showWithStatus(kUserInfoStatus);
    client.setUserInfoDelgate(std::shared_ptr<PXShareBaseClientUserInfoDelegate>(self(), this));
    // User info success calls refresh(), which now finds the client authorized and loads the
    // albums.
    client.getCurrentUserInfo();
}

void ShareAlbumsViewController::getUserInfoSuccessWithClient(PXShareBaseClient&, const Value&) {
    refresh();
}

void ShareAlbumsViewController::getUserInfoFailWithClient(PXShareBaseClient&, const PXShareError&) {
    ProgressHUD::showErrorWithStatus(kUserInfoFailed);
    closeWithoutLogin();
}

void ShareAlbumsViewController::loginCanceledWithClient(PXShareBaseClient&) {
    closeWithoutLogin();
}

void ShareAlbumsViewController::loginFailedWithClient(
    PXShareBaseClient& client, const std::optional<PXShareError>&) {
    // Only the kShareClientTypeSina client falls back to the web login page here; other types
    // ignore the failure.
    if (client.type() != kShareClientTypeSina) return;
    ProgressHUD::showErrorWithStatus(kSSOFailed);
    presentWebLogin(true);
}

void ShareAlbumsViewController::applicationDidFailedOpenSSOClient(PXShareBaseClient&) {
    presentWebLogin(true);
}

void ShareAlbumsViewController::presentWebLogin(bool barShown) {
    auto client = m_shareClient.lock();
    if (!client) return;
    auto login = ShareLoginViewController::initWithShareClient(client);
    auto navigation = UINavigationController::create(login);
    navigation->setNavigationBarHidden(!barShown);
    presentViewController(navigation, true);
}

void ShareAlbumsViewController::applicationDidBecomeActive() {
    auto client = m_shareClient.lock();
    // Runs when the app returns to the foreground. For the Qzone type with a login started here,
    // no stored login info closes the picker; a client that is not a PXShareToTencentClient is
    // left alone.
    if (!client || client->type() != kShareClientTypeQzone || !m_hasLoginOpened) return;
    auto* tencent = dynamic_cast<PXShareToTencentClient*>(client.get());
    if (tencent && !tencent->isOauthInfoExist()) closeWithoutLogin();
}
