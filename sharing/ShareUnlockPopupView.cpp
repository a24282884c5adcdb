/*
 * Runs a share-to-unlock popup. awakeFromNib builds the views and the share machinery, and
 * setUnlockId reads the share type and tip picture from ShareUnlockManager. share then either
 * sends the unlock page to WeChat Moments through the popup's own PXShareDataSourceManager, or
 * posts the user's Sina token to the content server. A file-wide list together with
 * m_unansweredShares keeps a popup alive while any of its shares is unanswered, even after it
 * closes. Every successful answer ends in unlock, which closes the popup, stores the state, posts
 * kStickerUnlockedNotification and tells the delegate.
 */
#include "sharing/ShareUnlockPopupView.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "Utilities/UIImage+Resize.h"
#include "Utilities/UIImage+Tensile.h"
#include "content/ContentServer.h"
#include "content/Sticker.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/NSURL.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/net/HttpOperation.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/PXDocumentRequest.h"
#include "sharing/ShareUnlockManager.h"
#include "ui/PXPopupView.h"
#include "ui/Palette.h"
#include "ui/ZEPAAlertView.h"

#include <algorithm>

namespace {

constexpr const char* kDomain = "share-unlock";
// m_shareUnlockType holds the int that shareTypeForId returns, so it is compared against these
// ints.
constexpr int kTimeline = int(StickerShareType::Timeline);
constexpr int kWeibo = int(StickerShareType::Weibo);

std::string text(const char* key) {
    return LocalizedStrings::text(key);
}

std::shared_ptr<UIImage> stretched(const char* name) {
    return UIImageTensile::tensileImage(*PlaceholderImages::imageNamed(name));
}

/// Popups whose Moments share WeChat has not answered yet. The unlock belongs to the share, not
/// to the popup on screen: one the person closed still hears its answer. Never destroyed (a
/// popup freed at exit would leave a notification centre that may be gone already).
std::vector<std::shared_ptr<ShareUnlockPopupView>>& awaitingAnswer() {
    static auto* popups = new std::vector<std::shared_ptr<ShareUnlockPopupView>>;
    return *popups;
}

} // namespace

std::shared_ptr<ShareUnlockPopupView> ShareUnlockPopupView::create() {
    auto popup = std::make_shared<ShareUnlockPopupView>();
    // awakeFromNib runs only after make_shared, because its callbacks take a weak pointer from the
    // popup's shared owner. A popup made any other way has no buttons wired and no share
    // machinery.
    popup->awakeFromNib();
    return popup;
}

ShareUnlockPopupView::ShareUnlockPopupView()
    : UIView(CGRectMake(0, 0, kWidth, kHeight)) { }

ShareUnlockPopupView::~ShareUnlockPopupView() {
    // Tearing down clears the façade's delegate and cancels the page fetch and the server request,
    // so none of them calls back into a freed popup.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (m_shareManager) m_shareManager->setDelegate({});
    if (m_documentRequest) m_documentRequest->cancelRequest();
    if (m_serverShare) m_serverShare->cancel();
}

void ShareUnlockPopupView::layOut() {
    setBackgroundColor(UIColor::clearColor());
    m_bgImageView = UIImageView::createWithImage(PlaceholderImages::imageNamed("bg_shareunlock.png"));
    m_bgImageView->setFrame(bounds());
    addSubview(m_bgImageView);
    // Frames are fixed in the 280 by 330 popup. The close button's x is 280 - 44 = 236, which puts
    // it flush with the top right corner.
    m_unlockTipImageView = UIImageView::create(CGRectMake(20, 86, 240, 120));
    addSubview(m_unlockTipImageView);
    m_shareButton = UIButton::buttonWithType(UIButtonType::Custom);
    m_shareButton->setFrame(CGRectMake(40, 246, 200, 48));
    m_shareButton->setTitle("分享解锁", UIControlStateNormal);
    m_shareButton->setTitleColor(Palette::ink(), UIControlStateNormal);
    m_shareButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    addSubview(m_shareButton);
    m_closeButton = UIButton::buttonWithType(UIButtonType::Custom);
    m_closeButton->setImage(PlaceholderImages::imageNamed("btn_popup_close.png"), UIControlStateNormal);
    m_closeButton->setFrame(CGRectMake(kWidth - 44, 0, 44, 44));
    addSubview(m_closeButton);
}

void ShareUnlockPopupView::awakeFromNib() {
    layOut();
    m_shareButton->setBackgroundImage(stretched("btn_popup_white_a.png"), UIControlStateNormal);
    m_shareButton->setBackgroundImage(stretched("btn_popup_white_b.png"), UIControlStateHighlighted);
    // The button and notification closures hold the popup weakly. The popup owns its buttons, so a
    // strong capture would keep it alive forever.
    std::weak_ptr<ShareUnlockPopupView> weakSelf = sharedFrom(this);
    m_shareButton->addTarget(
        this,
        [weakSelf](UIControl&, UIEvent*) {
            if (auto self = weakSelf.lock()) self->share();
        },
        UIControlEventTouchUpInside);
    m_closeButton->addTarget(
        this,
        [weakSelf](UIControl&, UIEvent*) {
            if (auto self = weakSelf.lock()) self->actionClose();
        },
        UIControlEventTouchUpInside);
    m_documentRequest = PXDocumentRequest::create();
    m_shareManager = PXShareDataSourceManager::create();
    // The Weibo lock is opened through the content server, never by a post of the shared Sina
    // client: that client's post results belong to the compose screen that posted.
    m_client = PXShareBaseClient::clientFromType(kShareClientTypeSina);
    // Another popup's share unlocked this sticker: this one has nothing left to offer.
    NSNotificationCenter::defaultCenter().addObserver(
        this, kStickerUnlockedNotification, nullptr, [weakSelf](const NSNotification& notice) {
            auto self = weakSelf.lock();
            // Notices for other unlock ids are ignored. The popup only dismisses the presenter
            // when it is still the presenter's content, so a closed popup still waiting for an
            // answer never dismisses some other popup.
            if (!self || notice.userInfo["unlockId"].asString() != self->m_unlockId) return;
            if (PXPopupView::sharedView()->contentView().get() == self.get()) PXPopupView::dismiss();
        });
}

std::string ShareUnlockPopupView::analyticsLabel() const {
    // Other types give an empty label. setUnlockId then skips the impression event, and share
    // returns before logging anything.
    if (m_shareUnlockType == kTimeline) return "微信朋友圈";
    if (m_shareUnlockType == kWeibo) return "新浪微博";
    return {};
}

void ShareUnlockPopupView::setUnlockId(const std::string& unlockId) {
    // Setting the same id again neither repeats the lookup nor sends a second impression event.
    if (unlockId == m_unlockId) return;
    m_unlockId = unlockId;
    auto store = ShareUnlockManager::sharedManager();
    setShareUnlockType(store->shareTypeForId(unlockId));
    const std::string tip = store->tipImageForId(unlockId);
    // An id without a tip picture clears the previous picture instead of keeping it.
    m_unlockTipImageView->setImage(tip.empty() ? nullptr : UIImage::imageNamed(tip));
    if (auto label = analyticsLabel(); !label.empty()) UsageAnalytics::event("unlock_ill_impr", label);
}

void ShareUnlockPopupView::setShareUnlockType(int type) {
    // A type that is neither Weibo nor Moments keeps whatever background is showing.
    if (type == m_shareUnlockType) return;
    m_shareUnlockType = type;
    if (type == kWeibo) m_bgImageView->setImage(PlaceholderImages::imageNamed("bg_shareunlock_weibo.png"));
    if (type == kTimeline)
        m_bgImageView->setImage(PlaceholderImages::imageNamed("bg_shareunlock_timeline.png"));
}

void ShareUnlockPopupView::setViewController(std::weak_ptr<UIViewController> controller) {
    m_viewController = controller;
    m_shareManager->setViewController(std::move(controller));
}

void ShareUnlockPopupView::actionClose() {
    PXPopupView::dismiss();
}

void ShareUnlockPopupView::share() {
    // For any other type the button does nothing.
    if (m_shareUnlockType != kTimeline && m_shareUnlockType != kWeibo) return;
    UsageAnalytics::event("unlock_ill_share", analyticsLabel());
    if (m_shareUnlockType == kTimeline) {
        shareToTimeline();
        return;
    }
    // Only the Weibo path checks the network here. A failed Moments page fetch falls back to the
    // built-in page.
    if (!Net_Interface::isNetworkCanUse(true)) return;
    // An authorized Sina client goes straight to the server. Otherwise snsLogin signs in first,
    // and its completion calls shareByServer.
    if (m_client && m_client->isAuthorized())
        shareByServer();
    else
        snsLogin();
}

void ShareUnlockPopupView::shareToTimeline() {
    // When the façade refuses Moments, no waiting HUD is ever shown.
    if (!m_shareManager->checkSupportTimeLine()) return;
    ProgressHUD::showWithStatus(text("GUI_TEXT_SHARE_UNLOCK_LOADING"), ProgressHUDMaskType::Clear);
    std::weak_ptr<ShareUnlockPopupView> weakSelf = sharedFrom(this);
    m_documentRequest->requestDocument([weakSelf](bool success, const Value& fetched) {
        auto self = weakSelf.lock();
        // A popup closed during the fetch sends nothing, and sendsOn also ends the HUD.
        if (!sendsOn(self.get())) return;
        if (success) {
            self->sendTimelineMessage(fetched);
            return;
        }
        // The fallback document uses the same keys as a fetched one: "title", "link" and
        // "thumbnail".
        Value document = Value::dict();
        document["title"] = text("GUI_TEXT_SHARE_UNLOCK_TIMELINE");
        document["link"] = AppSettings::stringForKey(kFallbackPageSetting);
        auto picture = UIImage::imageNamed(text("GUI_TEXT_SHARE_UNLOCK_IMAGE_TIMELINE"));
        // A missing picture stores empty data, which the later decode turns into an empty
        // thumbnail. The message still goes.
        document["thumbnail"] = Value(picture ? UIImagePNGRepresentation(*picture) : Value::Data {});
        self->sendTimelineMessage(document);
    });
}

void ShareUnlockPopupView::sendTimelineMessage(const Value& document) {
    // The thumbnail may be a server's large picture: it is shrunk away from the window.
    std::weak_ptr<ShareUnlockPopupView> weakSelf = sharedFrom(this);
    DispatchQueue::global()->runThenOnMain(
        [picture = document["thumbnail"].asData()] {
            std::vector<uint8_t> thumb;
            if (auto image = UIImage::imageWithData(picture))
                if (auto small = UIImageResize::scaleWithPixlNum(image, kThumbnailPixels))
                    thumb = UIImagePNGRepresentation(*small);
            return thumb;
        },
        [weakSelf, document](std::vector<uint8_t> thumb) {
            auto self = weakSelf.lock();
            // Checked again because the popup may have closed while the picture was scaled.
            if (sendsOn(self.get())) self->sendTimelineMessageWithThumbnail(document, std::move(thumb));
        });
}

void ShareUnlockPopupView::sendTimelineMessageWithThumbnail(
    const Value& document, std::vector<uint8_t> thumb) {
    auto message = WXMediaMessage::webpage(
        document["link"].toText().value_or(""), document["title"].toText().value_or(""), std::move(thumb));
    ShareRecord record;
    record.content = ShareRecord::Content::UnlockPage;
    record.unlockId = m_unlockId;
    // The record names this popup, weakly, as the share's sender. The awaitingAnswer list, not
    // this record, keeps the popup alive until the answer comes.
    record.sender = std::weak_ptr<PXShareDataSourceManagerDelegate>(sharedFrom(this));
    if (!m_shareManager->customMessageShareToTimeLine(message, false, std::move(record))) {
        // WeChat did not take it: the result would never come.
        ProgressHUD::showErrorWithStatus(text("GUI_TEXT_SHARE_UNLOCK_FAILD"));
        return;
    }
    // Registered only after WeChat took the message, so a refused message leaves no list entry
    // that would never be removed.
    awaitAnswer();
    ProgressHUD::dismiss();
}

void ShareUnlockPopupView::awaitAnswer() {
    // Only the first pending share puts the popup in the list. With two Moments shares the count
    // goes 0 to 1 (pushed), then 1 to 2 (not pushed), and both answers are needed to leave the
    // list.
    if (m_unansweredShares++ == 0) awaitingAnswer().push_back(sharedFrom(this));
}

void ShareUnlockPopupView::shareAnswered() {
    // An answer that arrives with the count at 0 does nothing. Going from 2 to 1 keeps the entry,
    // and going from 1 to 0 erases it, which may drop the popup's last owner.
    if (m_unansweredShares == 0 || --m_unansweredShares > 0) return;
    std::erase(awaitingAnswer(), sharedFrom(this));
}

void ShareUnlockPopupView::shareSuccess(int) {
    // keepAlive holds the popup through shareAnswered's erase, which may release the list's
    // reference, so unlock runs on a live object.
    auto keepAlive = sharedFrom(this);
    shareAnswered();
    unlock();
}

void ShareUnlockPopupView::shareCancel(int) {
    auto keepAlive = sharedFrom(this);
    // Same as shareSuccess: the erase may drop the last other owner.
    shareAnswered();
}

void ShareUnlockPopupView::snsLogin() {
    if (!m_client) return;
    std::weak_ptr<ShareUnlockPopupView> weakSelf = sharedFrom(this);
    m_shareManager->loginToClient(
        m_client,
        [](const std::optional<PXShareError>& error, bool webLogin) {
            // When webLogin is true the façade shows its own login screen, so no HUD is shown
            // here.
            if (webLogin) return;
            if (error)
                ProgressHUD::showErrorWithStatus(text("GUI_TEXT_SHARE_LOGIN_FAILD"));
            else
                ProgressHUD::showWithStatus(text("GUI_TEXT_SHARE_LOGIN_READING"), ProgressHUDMaskType::Clear);
        },
        [weakSelf](const std::optional<PXShareError>& error) {
            // A failed login only shows the message. After a successful one the server share runs
            // if anything still owns the popup, even when it has been closed.
            if (error) {
                ProgressHUD::showErrorWithStatus(text("GUI_TEXT_SHARE_LOGIN_READFAILD"));
                return;
            }
            if (auto self = weakSelf.lock()) self->shareByServer();
        },
        [] { ProgressHUD::dismiss(); });
}

bool ShareUnlockPopupView::isSafeTokenURL(const std::string& url) {
    auto parsed = NSURL::URLWithString(url);
    if (!parsed) return false;
    // Any https address passes. Plain http passes only for loopback hosts, with both the bare and
    // the bracketed IPv6 form accepted. An address that cannot be parsed fails.
    if (parsed->scheme() == "https") return true;
    const std::string host = parsed->host();
    return parsed->scheme() == "http"
        && (host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]");
}

void ShareUnlockPopupView::shareByServer() {
    if (!m_client) return;
    ProgressHUD::showWithStatus(text("GUI_TEXT_SHARE_UNLOCK_LOADING"), ProgressHUDMaskType::Clear);
    // The check happens before the request is built, so a refused address never receives the
    // token.
    const std::string url = ContentServer::urlForPath(kServerSharePath);
    // The user's Sina token goes to the product's server only over an encrypted connection.
    if (!isSafeTokenURL(url)) {
        logWarning(kDomain, "server share refused: the content server is not https");
        ProgressHUD::showErrorWithStatus(text("GUI_TEXT_SHARE_UNLOCK_FAILD"));
        return;
    }
    HttpRequest request
        = HttpRequest::postForm(url, {{"id", "1"}, {"access_token", m_client->accessToken()}});
    // Every status from 100 through 599 is accepted, so a non-200 answer still arrives with its
    // body and serverShareAnswered can read the server's error JSON.
    request.acceptedStatusCodes = HttpStatusCodes();
    request.acceptedStatusCodes.addRange(100, 599);
    std::weak_ptr<ShareUnlockPopupView> weakSelf = sharedFrom(this);
    // A request still running is cancelled and its pending count released here. Its callback then
    // returns on the cancelled error, so the count is not released twice.
    if (m_serverShare) {
        m_serverShare->cancel();
        shareAnswered();
    }
    // Like a Moments share, the server's answer unlocks though the popup was closed meanwhile.
    awaitAnswer();
    m_serverShare = HttpOperation::create(std::move(request), [weakSelf](Result<HttpResponse> answer) {
        auto self = weakSelf.lock();
        // A cancelled request was already counted as answered by the code that cancelled it.
        if (!self || (!answer && answer.error().code == kHttpErrorCancelled)) return;
        // Cleared before the answer is handled, so a later shareByServer does not cancel a
        // finished operation and release its count a second time.
        self->m_serverShare.reset();
        self->shareAnswered();
        self->serverShareAnswered(answer);
    });
    m_serverShare->start();
}

void ShareUnlockPopupView::serverShareAnswered(const Result<HttpResponse>& answer) {
    if (!answer) {
        ProgressHUD::showErrorWithStatus(text("GUI_TEXT_SHARE_UNLOCK_FAILD"));
        return;
    }
    auto reply = JSON::parse(answer->body);
    // An answer that is not a JSON dictionary, or that lacks a numeric "error_code", gets -1. That
    // value matches neither an expired token nor success.
    const Value* code = reply && reply->isDict() ? reply->find("error_code") : nullptr;
    const bool numeric = code && code->isNumber();
    const int64_t errorCode = numeric ? code->toInteger() : -1;
    // Codes 2001 and 2003 mean the token has expired. The stored authentication is cleared, and
    // once this HUD disappears the popup signs in again.
    if (std::find(std::begin(kExpiredTokenCodes), std::end(kExpiredTokenCodes), errorCode)
        != std::end(kExpiredTokenCodes)) {
        watchForExpiredLoginNotice();
        ProgressHUD::showErrorWithStatus(kExpiredLoginText);
        if (m_client) m_client->cleanAuthentication();
        return;
    }
    // Only an explicit success of a 200 answer unlocks.
    if (answer->statusCode == 200 && numeric && errorCode == 0) {
        ProgressHUD::dismiss();
        unlock();
        return;
    }
    // The server's "error" text is shown when it has one; otherwise the generic failure text is
    // shown.
    const std::string error = reply && reply->isDict() ? (*reply)["error"].toText().value_or("") : "";
    ProgressHUD::showErrorWithStatus(error.empty() ? text("GUI_TEXT_SHARE_UNLOCK_FAILD") : error);
}

void ShareUnlockPopupView::watchForExpiredLoginNotice() {
    // At most one observer at a time, so repeated expiries do not stack sign-ins.
    if (m_watchingHud) return;
    m_watchingHud = true;
    std::weak_ptr<ShareUnlockPopupView> weakSelf = sharedFrom(this);
    NSNotificationCenter::defaultCenter().addObserver(
        this, ProgressHUDDidDisappearNotification, nullptr, [weakSelf](const NSNotification& notice) {
            auto self = weakSelf.lock();
            if (!self) return;
            // One-shot: the observer is removed on the first disappearance of any HUD, and the
            // flag is cleared so a later expiry can watch again. Only a HUD whose status was the
            // expiry text leads to a new sign-in.
            NSNotificationCenter::defaultCenter().removeObserver(
                self.get(), ProgressHUDDidDisappearNotification, nullptr);
            self->m_watchingHud = false;
            // Signing in again is for a popup still showing, not one closed under the notice.
            if (notice.userInfo[ProgressHUDStatusUserInfoKey].asString() == kExpiredLoginText
                && self->isShown())
                self->snsLogin();
        });
}

bool ShareUnlockPopupView::isShown() const {
    return PXPopupView::sharedView()->isShowing(*this);
}

bool ShareUnlockPopupView::sendsOn(const ShareUnlockPopupView* popup) {
    // A null popup also stops the send and ends the HUD.
    if (popup && popup->isShown()) return true;
    // Closed while the page was fetched (the wait takes no touches, so by another app's
    // request): nothing goes, and the wait it showed ends.
    ProgressHUD::dismiss();
    return false;
}

void ShareUnlockPopupView::unlock() {
    // Guards against a second success from the same popup, for example a Moments answer and a
    // server answer both arriving.
    if (m_unlocked) return;
    m_unlocked = true;
    // The dismiss below may release the presenter's reference to this popup.
    auto keepAlive = sharedFrom(this);
    // Closed before the answer came, the popup leaves whatever shows now alone.
    if (PXPopupView::sharedView()->contentView().get() == this) PXPopupView::dismiss();
    // Once per sticker: the success of another popup's share of it already said all there is.
    auto store = ShareUnlockManager::sharedManager();
    // The check comes after the dismiss, so a popup whose sticker another share already unlocked
    // still closes. It then skips the event, the store, the alert and the delegate.
    if (store->isUnlocked(m_unlockId)) return;
    UsageAnalytics::event("unlock_ill_success", analyticsLabel());
    // An unlock that cannot be stored holds for this run only: the person is told so.
    auto stored = store->setUnlockID(m_unlockId, true);
    Value unlocked = Value::dict();
    unlocked["unlockId"] = m_unlockId;
    NSNotificationCenter::defaultCenter().postNotificationName(
        kStickerUnlockedNotification, nullptr, unlocked);
    std::optional<std::string> message;
    // A successful store shows the alert with no message. A failed one adds
    // kUnlockNotStoredMessage.
    if (!stored) message = kUnlockNotStoredMessage;
    ZEPAAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles<ZEPAAlertView>(
        std::string(kUnlockedTitle), message, std::weak_ptr<PXAlertViewDelegate>(), "确定")
        ->show();
    // The delegate is told last, after the alert is already showing.
    if (auto listener = delegate()) listener->shareUnlockSuccess(*this, m_unlockId);
}
