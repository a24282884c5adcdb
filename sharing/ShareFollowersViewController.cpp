/*
 * Lets the user pick an account name to mention from two tables: recently recorded names read from
 * a per-account contacts file, and search results that replace that list while the user types.
 * Each edit of the search field runs filterContentForSearchText, which puts the typed text first
 * and asks the client for suggestions; getFollowersSuccessWithClient appends them when they
 * arrive. Choosing a row records the name, gives the delegate the mention text and closes through
 * actionBack, which m_closing limits to one run. When the client's authorization expires, it is
 * cleared, and after kRelogDelay seconds a single sign-on login starts; the user info is then read
 * before closeIfStillLoggedOut decides whether the picker stays open.
 */
#include "sharing/ShareFollowersViewController.h"

#include "Utilities/Net_Interface.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UITableViewCell.h"
#include "kit/uikit/UITextField.h"
#include "sharing/PXSkin.h"
#include "sharing/ShareLoginViewController.h"
#include "sharing/ShareScreenStyle.h"

#include <algorithm>

namespace {

// Grey level used for each of the three colour channels of the background in viewDidLoad.
constexpr double kBackgroundWhite = 0.98039216;
constexpr double kFieldInset = 8;

// True when the text holds only spaces and tabs. It is also true for an empty string, because
// all_of over no characters is true, so chooseText then sends a bare "@".
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

} // namespace

ShareFollowersViewController::ShareFollowersViewController(std::shared_ptr<PXShareBaseClient> client)
    : UIViewController("ShareFollowersViewController")
    , m_shareClient(std::move(client)) { }

// Registers the new picker as both the general and the followers delegate of the client. The
// aliasing shared_ptrs point at the base subobjects but share the picker's own ownership count.
// With a null client no delegate is set.
std::shared_ptr<ShareFollowersViewController> ShareFollowersViewController::initWithShareClient(
    std::shared_ptr<PXShareBaseClient> client) {
    auto picker = std::make_shared<ShareFollowersViewController>(client);
    if (client) {
        client->setDelegate(std::shared_ptr<PXShareBaseClientDelegate>(picker, picker.get()));
        client->setFollowersDelegate(
            std::shared_ptr<PXShareBaseClientFollowersDelegate>(picker, picker.get()));
    }
    return picker;
}

// Cancels a pending relogin timer and any share request still running on the client.
ShareFollowersViewController::~ShareFollowersViewController() {
    if (m_relogTimer) m_relogTimer->cancel();
    if (m_shareClient) m_shareClient->cancelShareRequest();
}

// Splices userId into the first "%s" of kContactFileFormat: the text before the placeholder, then
// userId, then the text after its two characters. This relies on the format containing "%s".
std::string ShareFollowersViewController::contactFileName(const std::string& userId) {
    const std::string_view format = kContactFileFormat;
    const auto at = format.find("%s");
    return std::string(format.substr(0, at)) + userId + std::string(format.substr(at + 2));
}

// Builds the view by hand: a top bar with a centred title and a cancel button on the right, a
// search bar under it, and two tables stacked on the same frame below both bars.
void ShareFollowersViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double width = screen.size.width;
    auto root = UIView::create(screen);
    auto bar = ShareScreenStyle::makeBar(width);
    auto cancel
        = PXSkin::barButtonItemTitle(kCancelTitle, [weak = std::weak_ptr(self())](UIControl&, UIEvent*) {
              if (auto picker = weak.lock()) picker->actionBack();
          });
    // Right-aligns the button with an 8-point margin: its centre x is the width minus 8 minus half
    // its own width.
    cancel->setCenter(
        CGPointMake(width - 8 - cancel->bounds().size.width / 2, ShareScreenStyle::kBarHeight / 2));
    bar->addSubview(cancel);
    // The title leaves 70 points free at each side; on a 320-wide screen it spans x 70 to 250.
    auto title = UILabel::create(CGRectMake(70, 0, width - 140, ShareScreenStyle::kBarHeight));
    title->setText(kTitle);
    title->setTextColor(UIColor::whiteColor());
    title->setBackgroundColor(UIColor::clearColor());
    title->setTextAlignment(UITextAlignment::Center);
    bar->addSubview(title);
    auto searchBar = UIView::create(CGRectMake(0, ShareScreenStyle::kBarHeight, width, kSearchBarHeight));
    searchBar->setBackgroundColor(ShareScreenStyle::cloud());
    m_searchField = std::make_shared<UITextField>(
        CGRectMake(kFieldInset, kFieldInset, width - 2 * kFieldInset, kSearchBarHeight - 2 * kFieldInset));
    m_searchField->setBorderStyle(UITextBorderStyle::RoundedRect);
    m_searchField->setPlaceholder("搜索");
    m_searchField->addTarget(
        this,
        [weak = std::weak_ptr(self())](UIControl&, UIEvent*) {
            // Every edit reruns the search with the field's full current text.
            if (auto picker = weak.lock()) picker->filterContentForSearchText(picker->m_searchField->text());
        },
        UIControlEventEditingChanged);
    searchBar->addSubview(m_searchField);
    const double top = ShareScreenStyle::kBarHeight + kSearchBarHeight;
    const CGRect tableFrame = CGRectMake(0, top, width, screen.size.height - top);
    // Aliasing pointers that share the controller's ownership, handed to both tables. The table
    // callbacks tell the two tables apart by comparing addresses.
    auto dataSource
        = std::shared_ptr<UITableViewDataSource>(self(), static_cast<UITableViewDataSource*>(this));
    auto tableDelegate
        = std::shared_ptr<UITableViewDelegate>(self(), static_cast<UITableViewDelegate*>(this));
    // Both tables share one frame, data source and delegate; showResults keeps exactly one of them
    // visible.
    for (auto* table : {&m_followersTableView, &m_resultsTableView}) {
        *table = std::make_shared<UITableView>(tableFrame);
        (*table)->setDataSource(dataSource);
        (*table)->setDelegate(tableDelegate);
        root->addSubview(*table);
    }
    // The picker starts on the recent-contacts table; the results table appears once a search
    // runs.
    m_resultsTableView->setHidden(true);
    // The bars are added after the tables so they sit above them.
    root->addSubview(searchBar);
    root->addSubview(bar);
    setView(root);
}

void ShareFollowersViewController::viewDidLoad() {
    setTitle(kTitle);
    view()->setBackgroundColor(
        UIColor::colorWithRGBA(kBackgroundWhite, kBackgroundWhite, kBackgroundWhite, 1));
    m_listContent.clear();
    m_filteredListContent.clear();
    // The contacts file is opened once, named after the client's user id (an empty id without a
    // client). A missing or unreadable file gives an empty list.
    if (!m_contactPlist) {
        m_contactPlist.emplace(contactFileName(m_shareClient ? m_shareClient->userId() : std::string()));
        m_listContent = m_contactPlist->readContacts().value_or(std::vector<std::string> {});
        m_followersTableView->reloadData();
    }
}

// If the client is no longer authorized, the delegate is told and the picker closes at once;
// otherwise the search field takes focus.
void ShareFollowersViewController::viewDidAppear(bool) {
    if (m_shareClient && !m_shareClient->isAuthorized()) {
        if (auto d = delegate()) d->closeAblumsViewControllerWithOutLogined(true);
        actionBack();
        return;
    }
    m_searchField->becomeFirstResponder();
}

void ShareFollowersViewController::showResults(bool shown) {
    m_resultsTableView->setHidden(!shown);
    m_followersTableView->setHidden(shown);
}

// Repeating the same text retries the network query only when the network can be used, and
// otherwise returns with the current results untouched. New text resets the results and queries
// only when online. Whenever the method runs to the end, the text prefixed with "@" becomes the
// first row: typing ab gives ["@ab"] until suggestions arrive.
void ShareFollowersViewController::filterContentForSearchText(const std::string& text) {
    if (m_searchText && *m_searchText == text) {
        if (!Net_Interface::isNetworkCanUse(false)) return;
        m_filteredListContent.clear();
        m_shareClient->getAtSearchSuggestionWithKeyword(text);
    } else {
        m_filteredListContent.clear();
        m_searchText = text;
        if (Net_Interface::isNetworkCanUse(true)) m_shareClient->getAtSearchSuggestionWithKeyword(text);
    }
    m_filteredListContent.insert(m_filteredListContent.begin(), "@" + *m_searchText);
    showResults(true);
    m_resultsTableView->reloadData();
}

// Suggestions are appended after the typed row only when the list ends with kAtSearchMarker and
// has at least one other entry, and the marker is dropped: [a, b, marker] appends a and b. Any
// other non-empty list just reloads the table.
void ShareFollowersViewController::getFollowersSuccessWithClient(
    PXShareBaseClient&, const std::vector<std::string>& followers) {
    if (followers.empty()) return;
    if (followers.back() == kAtSearchMarker && followers.size() > 1)
        m_filteredListContent.insert(m_filteredListContent.end(), followers.begin(), followers.end() - 1);
    m_resultsTableView->reloadData();
}

// The results table counts the filtered list; any other table counts the recent contacts.
int ShareFollowersViewController::tableViewNumberOfRowsInSection(UITableView& tableView, int) {
    return int(&tableView == m_resultsTableView.get() ? m_filteredListContent.size() : m_listContent.size());
}

std::shared_ptr<UITableViewCell> ShareFollowersViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = UITableViewCell::create(UITableViewCellStyle::Default, kCellIdentifier);
    const auto& rows = &tableView == m_resultsTableView.get() ? m_filteredListContent : m_listContent;
    // A row past the end of the list shows an empty label instead of reading out of range.
    cell->textLabel()->setText(
        size_t(indexPath.row) < rows.size() ? rows[size_t(indexPath.row)] : std::string());
    return cell;
}

void ShareFollowersViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
    tableView.deselectRowAtIndexPath(indexPath, true);
    const auto& rows = &tableView == m_resultsTableView.get() ? m_filteredListContent : m_listContent;
    // A row past the end picks nothing, which still closes the picker with a bare "@".
    chooseText(
        size_t(indexPath.row) < rows.size() ? std::optional(rows[size_t(indexPath.row)]) : std::nullopt);
}

// Turns the row text into the mention and the name to record. "@ab" gives the mention "@ab " and
// records "ab"; "ab" gives "@ab " and also records "ab". Blank or absent text gives "@" and
// records nothing.
void ShareFollowersViewController::chooseText(const std::optional<std::string>& text) {
    // Keeps the controller alive until the method returns, even if a callback releases the other
    // references.
    auto keepAlive = self();
    std::string mention = "@";
    std::optional<std::string> recorded;
    if (text && !isBlank(*text)) {
        if (text->front() == '@') {
            mention = *text + " ";
            recorded = text->substr(1);
        } else {
            mention = "@" + *text + " ";
            recorded = *text;
        }
    }
    if (recorded && m_contactPlist) {
        // A failed write is only logged; the mention is still delivered.
        if (auto written = m_contactPlist->write(*recorded); !written)
            logWarning("contacts", written.error().message);
    }
    if (auto d = delegate()) d->finishSelectedFollowerWithName(mention);
    actionBack();
}

void ShareFollowersViewController::clearClientDelegates() {
    if (m_shareClient) m_shareClient->clearDelegatesOwnedBy(self());
}

// Runs at most once, so a second tap returns at once. The timer and the client delegates are
// dropped before the dismissal. The delegate hears cancelSelectedFollower after the animation,
// even after a choice was made.
void ShareFollowersViewController::actionBack() {
    if (m_closing) return;
    m_closing = true;
    if (m_relogTimer) m_relogTimer->cancel();
    m_searchField->resignFirstResponder();
    clearClientDelegates();
    std::weak_ptr<ShareFollowersViewController> weak = self();
    dismissViewControllerAnimated(true, [weak] {
        auto picker = weak.lock();
        if (!picker) return;
        if (auto d = picker->delegate()) d->cancelSelectedFollower();
    });
}

// Reports the expired authorization and clears it on the client. After kRelogDelay seconds, single
// sign-on starts with this controller as login delegate, unless the picker has closed or been
// destroyed by then.
void ShareFollowersViewController::authenticationFailureWithClient(
    PXShareBaseClient& client, const std::string&) {
    ProgressHUD::showErrorWithStatus(kExpiredText);
    client.cleanAuthentication();
    std::weak_ptr<ShareFollowersViewController> weak = self();
    m_relogTimer = DispatchQueue::main()->after(kRelogDelay, [weak] {
        auto picker = weak.lock();
        if (!picker || picker->m_closing) return;
        ProgressHUD::dismiss();
        picker->m_shareClient->setLoginDelegate(
            std::shared_ptr<PXShareBaseClientLoginDelegate>(picker, picker.get()));
        picker->m_shareClient->loginBySSO();
    });
}

// After login the account info is read; both its success and failure callbacks end in
// closeIfStillLoggedOut.
void ShareFollowersViewController::loginSuccessWithClient(PXShareBaseClient& client, const Value&) {
    ProgressHUD::showWithStatus(kUserInfoStatus);
    client.setUserInfoDelgate(std::shared_ptr<PXShareBaseClientUserInfoDelegate>(self(), this));
    client.getCurrentUserInfo();
}

// Shared end of the login paths. If the client is still unauthorized, the delegate is told and the
// picker closes; if it is authorized, focus returns to the search field.
void ShareFollowersViewController::closeIfStillLoggedOut() {
    if (!m_shareClient->isAuthorized()) {
        if (auto d = delegate()) d->closeAblumsViewControllerWithOutLogined(true);
        actionBack();
        return;
    }
    m_searchField->becomeFirstResponder();
}

void ShareFollowersViewController::loginCanceledWithClient(PXShareBaseClient&) {
    closeIfStillLoggedOut();
}

void ShareFollowersViewController::getUserInfoSuccessWithClient(PXShareBaseClient&, const Value&) {
    ProgressHUD::dismiss();
    closeIfStillLoggedOut();
}

void ShareFollowersViewController::getUserInfoFailWithClient(PXShareBaseClient&, const PXShareError&) {
    ProgressHUD::dismiss();
    closeIfStillLoggedOut();
}

// When single sign-on cannot open, the web login screen for the same client is presented over the
// picker.
void ShareFollowersViewController::applicationDidFailedOpenSSOClient(PXShareBaseClient& client) {
    presentViewController(ShareLoginViewController::initWithShareClient(sharedFrom(&client)), true);
}
