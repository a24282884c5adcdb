/*
 * Runs the push-and-update checks and shows their notices. checkAll answers through
 * checkAllFinished, which records the check time, picks the first push message still due for this
 * app, OS and device, posts notifications for it or for an update, and stores the share topics.
 * Observers then call the show methods, which read m_currentSingleInfoDic. The manual
 * checkVersionUpdate answers with an update alert, a no-new-version alert or a failure alert. Each
 * alert carries its own notice, and the button handler records the answered push id, counts the
 * click and may open a link.
 */
#include "services/PXPushAndUpdateController.h"

#include "Utilities/ClickCount.h"
#include "Utilities/NSString+VersionUtil.h"
#include "Utilities/UIDevice+CurrentDeviceType.h"
#include "content/ContentServer.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/CachedDocument.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/StoreLink.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/DesktopStore.h"
#include "kit/uikit/UIApplication.h"
#include "services/DeviceVersion.h"
#include "services/PushDocumentFields.h"
#include "sharing/PXShareClientRenRen.h"
#include "sharing/PXShareClientSina.h"
#include "sharing/PXShareToTencentClient.h"

#include <algorithm>

namespace F = PushDocumentFields;
namespace V = NSStringVersionUtil;

namespace {

constexpr const char* kDomain = "push";

// Click ids of the notices' buttons.
constexpr const char* kClickPushOnlyButton = "2220110201";
constexpr const char* kClickPushLeftButton = "2220110202";
constexpr const char* kClickPushRightButton = "2220110203";
constexpr const char* kClickManualDownload = "40301";
constexpr const char* kClickManualCancel = "40302";
constexpr const char* kClickPeriodicDownload = "40303";
constexpr const char* kClickPeriodicCancel = "40304";

// "open_type" of a push message's link.
constexpr int kOpenInApp = 1;
constexpr int kOpenBySystem = 2;
constexpr int kOpenBySystemToo = 3;

// Targeting types.
constexpr int kOnlyAbove = 1;
constexpr int kOnlyBelow = 2;
constexpr int kOnlyListed = 1;
constexpr int kAllButListed = 2;

// checkAllFinished announces an update of this type at once; other types only raise the
// new-version notification.
constexpr int kUpdateTypeAnnounce = 1;

std::shared_ptr<NSUserDefaults> defaults() {
    return NSUserDefaults::standardUserDefaults();
}

// Wall-clock seconds since 1970, the same unit that is stored as the last check date.
double now() {
    return Clock::current().wallNow();
}

// Version targeting: type 1 only above the version, type 2 only below; other types target all.
bool versionTargetHolds(
    const Value& info, const char* typeKey, const char* versionKey, const std::string& mine) {
    // Example, with 3.0 as the target version: type 2 holds for app 2.9 but not for 3.0; type 1
    // holds only above 3.0.
    const auto type = F::integerField(info, typeKey);
    const auto version = F::textField(info, versionKey);
    // If either key is missing the rule does not apply and the message holds. If both keys exist
    // but either has the wrong type, the message is held back.
    if (!type || !version) return info.find(typeKey) == nullptr || info.find(versionKey) == nullptr;
    if (*type == kOnlyBelow) return V::isLessThan(mine, *version);
    if (*type == kOnlyAbove) return V::isGreaterThan(mine, *version);
    return true;
}

bool deviceTargetHolds(const Value& info) {
    const auto type = F::integerField(info, "devicetype");
    const Value* list = info.find("device");
    // If either key is missing there is no device targeting.
    if (!info.find("devicetype") || !list) return true;
    // Present but of the wrong type: the message is aimed at nobody we can tell, so not here.
    if (!type || !list->isArray()) return false;
    const auto devices = F::textsField(info, "device");
    // Devices are matched by exact name against this device's type name.
    const bool listed
        = std::find(devices.begin(), devices.end(), PXPushAndUpdateController::currentDeviceType())
        != devices.end();
    if (*type == kAllButListed) return !listed;
    if (*type == kOnlyListed) return listed;
    // Any other type targets every device.
    return true;
}

// Holds the lazily created instance; resetForTesting empties it, so the next shareController
// builds a fresh one that reloads the answered ids.
std::shared_ptr<PXPushAndUpdateController>& instance() {
    static std::shared_ptr<PXPushAndUpdateController> controller;
    return controller;
}

} // namespace

PXPushAndUpdateController& PXPushAndUpdateController::shareController() {
    auto& controller = instance();
    // The instance is owned by a shared_ptr, which the weak_from_this delegates and the
    // shared_from_this in the button handler require.
    if (!controller) controller.reset(new PXPushAndUpdateController());
    return *controller;
}

void PXPushAndUpdateController::resetForTesting() {
    instance().reset();
}

PXPushAndUpdateController::PXPushAndUpdateController() {
    // Reserves room for the capped list; stored entries that are not text are dropped on load.
    m_showedPushInfoIDArray.reserve(kMaxAnsweredIds);
    if (auto ids = defaults()->arrayForKey(kAnsweredIdsKey))
        for (const Value& id : *ids)
            if (auto text = id.toText()) m_showedPushInfoIDArray.push_back(*text);
}

std::string PXPushAndUpdateController::currentDeviceType() {
    return UIDeviceCurrentDeviceType::deviceTypeName(DeviceVersion::modelIdentifier());
}

std::optional<double> PXPushAndUpdateController::lastCheckDate() {
    auto store = defaults();
    // A date kept under the older key is moved to the current key once, before the read.
    if (store->objectForKey(kLastCheckKey).isNull()) {
        const Value old = store->objectForKey(kOldLastCheckKey);
        if (!old.isNull()) {
            store->setObject(old, kLastCheckKey);
            store->removeObjectForKey(kOldLastCheckKey);
            store->synchronize();
        }
    }
    const Value date = store->objectForKey(kLastCheckKey);
    // A missing or non-date value counts as never checked.
    if (!date.isDate()) return std::nullopt;
    return date.asDate().secondsSince1970;
}

void PXPushAndUpdateController::setLastCheckDate(double secondsSince1970) {
    defaults()->setObject(Value(Value::Date {secondsSince1970}), kLastCheckKey);
    defaults()->synchronize();
}

bool PXPushAndUpdateController::isNeedToCheck() {
    const auto last = lastCheckDate();
    if (!last) return true;
    // For a period of P hours the age is compared with P·3600 seconds, so a check exactly P hours
    // old is already due.
    const double age = now() - *last;
    // A date ahead of the clock (a clock set back, a hand-edited store) counts as stale.
    return age < 0 || age >= kCheckPeriodHours * 3600;
}

void PXPushAndUpdateController::checkAll() {
    // Clears the current notice, so the show methods do nothing until the new answer picks one.
    m_currentSingleInfoDic = Value();
    // A fresh request is made each time; it reports back through a weak delegate and so does not
    // keep this controller alive.
    m_request = PXPushAndUpdateRequest::create();
    m_request->setDelegate(weak_from_this());
    m_request->checkAll();
}

void PXPushAndUpdateController::checkVersionUpdate() {
    m_currentSingleInfoDic = Value();
    if (ContentServer::baseUrlForKey(PXPushAndUpdateRequest::kServerBaseUrlKey).empty()) {
        // Nothing to ask: say so rather than blame the network.
        NSNotificationCenter::defaultCenter().postNotificationName(kCheckFinishedNotification);
        PXPushAlertView::initWithMainTitle(
            std::string("提示"), std::nullopt, std::string(kNoUpdateServerText), {}, "确定")
            ->show();
        return;
    }
    m_versionUpdateRequest = PXPushAndUpdateRequest::create();
    m_versionUpdateRequest->setDelegate(weak_from_this());
    m_versionUpdateRequest->checkVersionUpdate();
}

bool PXPushAndUpdateController::judgeNeedToShow(const Value& info) const {
    // A value that is not a dictionary never shows.
    if (!info.isDict()) return false;
    const auto id = F::integerField(info, "id");
    // The id is compared with each answered id parsed from text; a message without an integer id
    // is never filtered out as answered.
    if (id) {
        for (const auto& answered : m_showedPushInfoIDArray)
            if (F::integerFromText(answered) == id) return false;
    }
    const std::string appVersion = V::appVersion();
    // All three targets must hold: app version, OS version and device.
    return versionTargetHolds(info, "vertype", "version", appVersion)
        && versionTargetHolds(info, "ostype", "osversion", DeviceVersion::systemVersion())
        && deviceTargetHolds(info);
}

bool PXPushAndUpdateController::isExistNewPushInfoNeedToShowInPushInfoArray() {
    // Takes the first due message in array order as the current notice; when none is due, the
    // current notice is cleared.
    for (const Value& info : m_pushInfoArray.asArray()) {
        if (judgeNeedToShow(info)) {
            m_currentSingleInfoDic = info;
            return true;
        }
    }
    m_currentSingleInfoDic = Value();
    return false;
}

bool PXPushAndUpdateController::hasLink(const Value& info) {
    const auto url = F::textField(info, "url");
    // A url that is present but empty counts as no link.
    return url && !url->empty();
}

bool PXPushAndUpdateController::isNewerVersion(const Value& info) {
    const auto version = F::textField(info, "version");
    // A missing version is never newer.
    return version && V::isGreaterThan(*version, V::appVersion());
}

void PXPushAndUpdateController::checkAllFinished(const Value& document) {
    // The check time is recorded before parsing, so a malformed answer still postpones the next
    // periodic check.
    setLastCheckDate(now());
    auto& center = NSNotificationCenter::defaultCenter();
    bool announced = false;
    // A pushdata that is not an array leaves the previous m_pushInfoArray in place.
    if (const Value* push = document.find("pushdata"); push && push->isArray()) {
        m_pushInfoArray = *push;
        if (isExistNewPushInfoNeedToShowInPushInfoArray()) {
            announced = true;
            center.postNotificationName(kPushInfoShowNotification);
        }
    }
    const Value& update = document["updatedata"];
    // Example: server version 2.1 with a url, on app 2.0, passes; the same answer without a url
    // posts nothing about the update.
    if (update.isDict() && isNewerVersion(update) && hasLink(update)) {
        // An announced push message suppresses the announce-type update, so only one notice is
        // current; the new-version notification still goes out.
        if (F::integerField(update, "updatetype") == kUpdateTypeAnnounce && !announced) {
            m_currentSingleInfoDic = update;
            center.postNotificationName(kVersionUpdateShowNotification);
        }
        center.postNotificationName(kCheckNewVersionNotification);
    }
    // This runs even when sharedata is absent, which clears every topic.
    saveShareDefaultTopic(document["sharedata"]);
}

void PXPushAndUpdateController::checkAllFailed(const Value& userInfo) {
    // A missing or non-text reason is logged as empty.
    logInfo(kDomain, "push check failed: " + userInfo["reason"].toText().value_or(""));
}

void PXPushAndUpdateController::checkVersionUpateFinished(const Value& document) {
    // Posted before any alert, so the waiting state ends on every outcome.
    NSNotificationCenter::defaultCenter().postNotificationName(kCheckFinishedNotification);
    const Value& update = document["updatedata"];
    const bool newer = update.isDict() && isNewerVersion(update);
    // A newer version without a link shows nothing here, and because it is newer, no
    // no-new-version alert appears either.
    if (newer && hasLink(update)) {
        m_currentSingleInfoDic = update;
        m_alertType = PushNoticeKind::ManualUpdate;
        showVersionUpdateInfo(update);
    }
    saveShareDefaultTopic(document["sharedata"]);
    // The share topics are already stored at this point in both outcomes.
    if (newer) return;
    m_currentSingleInfoDic = Value();
    auto alert = PXPushAlertView::initWithMainTitle(std::string("暂无新版"),
        std::string("您使用的已经是泽帕最新版啦！"), std::nullopt, weak_from_this(), "确定");
    // NoNewVersion makes the button handler do nothing beyond dropping its reference to the alert.
    alert->setNotice(PushNoticeKind::NoNewVersion, Value());
    showAlert(alert);
}

void PXPushAndUpdateController::checkVersionUpateFailed(const Value& userInfo) {
    logInfo(kDomain, "update check failed: " + userInfo["reason"].toText().value_or(""));
    NSNotificationCenter::defaultCenter().postNotificationName(kCheckFinishedNotification);
    // With an empty delegate, this alert's button is not routed back to this controller.
    auto alert = PXPushAlertView::initWithMainTitle(
        std::string("提示"), std::nullopt, std::string("当前网络不稳定，检查失败。请稍后再试。"), {}, "确定");
    alert->show();
}

void PXPushAndUpdateController::saveShareDefaultTopic(const Value& shareData) const {
    // A missing key (or a value that is no text) removes that topic.
    auto topic = [&](const char* key) { return F::textField(shareData, key); };
    PXShareClientSina::setDefaultTopic(topic("sina"), 2);
    PXShareClientRenRen::setDefaultTopic(topic("renren"), 3);
    PXShareToTencentClient::setDefaultTopic(topic("qzone"), 0);
    PXShareToTencentClient::setDefaultTopic(topic("tengxunweibo"), 1);
    PXShareClientSina::setDefaultTopic(topic("sina_nine"), 2, 1);
    PXShareClientRenRen::setDefaultTopic(topic("renren_nine"), 3, 1);
    PXShareToTencentClient::setDefaultTopic(topic("qzone_nine"), 0, 1);
    PXShareToTencentClient::setDefaultTopic(topic("tengxunweibo_nine"), 1, 1);
}

std::filesystem::path PXPushAndUpdateController::savedNoticePath(const char* key) {
    auto path = CachedDocument::pathFor(std::string(key) + ".json");
    // Earlier versions kept the notices among the preferences.
    CachedDocument::adoptPreference(key, path, kMaxSavedNoticeBytes);
    return path;
}

Value PXPushAndUpdateController::savedNotice(const char* key) {
    // A failed read yields a null Value, which every caller's dictionary check rejects.
    return CachedDocument::read(savedNoticePath(key), kMaxSavedNoticeBytes).valueOr(Value());
}

bool PXPushAndUpdateController::isExistSavedInfoNeedToShowThenShow() {
    // A saved push message wins over a saved update. Whichever shows is then overwritten with
    // null, so it shows only once.
    const Value push = savedNotice(kSavedPushKey);
    if (push.isDict() && judgeNeedToShow(push)) {
        m_currentSingleInfoDic = push;
        showPushInfo(push);
        CachedDocument::write(savedNoticePath(kSavedPushKey), Value(), kMaxSavedNoticeBytes)
            .ignore("logged when it fails; the saved notice then shows once more at the next launch");
        return true;
    }
    const Value update = savedNotice(kSavedUpdateKey);
    const auto type = F::integerField(update, "updatetype");
    // isNewerVersion already required a text version, so the dereference in the last condition has
    // a value. An update type of 0 or none is never shown from the file. canShowVersion runs last
    // because it stores the version when it passes.
    if (update.isDict() && isNewerVersion(update) && type && *type != 0
        && canShowVersion(*F::textField(update, "version"))) {
        m_currentSingleInfoDic = update;
        m_alertType = PushNoticeKind::PeriodicUpdate;
        showVersionUpdateInfo(update);
        CachedDocument::write(savedNoticePath(kSavedUpdateKey), Value(), kMaxSavedNoticeBytes)
            .ignore("logged when it fails; the saved notice then shows once more at the next launch");
        return true;
    }
    return false;
}

void PXPushAndUpdateController::saveCurrentInfo(int kind) {
    // Nothing is kept when there is no current notice.
    if (!m_currentSingleInfoDic.isDict()) return;
    // Only the two known kinds have a file, and any other kind is ignored.
    const char* key = kind == kSavedVersionUpdate ? kSavedUpdateKey
        : kind == kSavedPushInfo                  ? kSavedPushKey
                                                  : nullptr;
    if (!key) return;
    CachedDocument::write(savedNoticePath(key), m_currentSingleInfoDic, kMaxSavedNoticeBytes)
        .ignore("a refusal (too large) is logged; the notice is then not kept");
}

void PXPushAndUpdateController::showLatestPushInfoWithAlertView() {
    // Skips while a notice is on screen, so a second one does not open over the first.
    if (m_isShowingPushInfo || !m_currentSingleInfoDic.isDict()) return;
    showPushInfo(m_currentSingleInfoDic);
}

void PXPushAndUpdateController::showUpdateInfoWithAlert() {
    if (m_isShowingPushInfo || !m_currentSingleInfoDic.isDict()) return;
    m_alertType = PushNoticeKind::PeriodicUpdate;
    showVersionUpdateInfo(m_currentSingleInfoDic);
}

bool PXPushAndUpdateController::canShowNewVersion() {
    // Applies the version rule of saved notices to the current one.
    const auto version = F::textField(m_currentSingleInfoDic, "version");
    return version && canShowVersion(*version);
}

bool PXPushAndUpdateController::canShowVersion(const std::string& version) {
    // With nothing stored this passes without storing anything. Example: with 2.0 stored, 2.1
    // passes and replaces it, while 2.0 or 1.9 is refused.
    const auto stored = defaults()->stringForKey(kUpdateVersionKey);
    if (!stored) return true;
    if (!V::isLessThan(*stored, version)) return false;
    defaults()->setObject(Value(version), kUpdateVersionKey);
    defaults()->synchronize();
    return true;
}

void PXPushAndUpdateController::recordPushInfoID(int64_t pushId) {
    // Keeps at most kMaxAnsweredIds ids by dropping the oldest first; the whole list is rewritten
    // to defaults on every call.
    if (m_showedPushInfoIDArray.size() >= kMaxAnsweredIds)
        m_showedPushInfoIDArray.erase(m_showedPushInfoIDArray.begin());
    m_showedPushInfoIDArray.push_back(std::to_string(pushId));
    Value::Array stored;
    for (const auto& id : m_showedPushInfoIDArray)
        stored.emplace_back(id);
    defaults()->setObject(Value(std::move(stored)), kAnsweredIdsKey);
    defaults()->synchronize();
}

void PXPushAndUpdateController::showPushInfo(const Value& info) {
    m_isShowingPushInfo = true;
    m_alertType = PushNoticeKind::PushMessage;
    // The button titles decide the layout. None gives a cancel/download pair, one gives a single
    // button, and two or more use the first two with swapped looks.
    const auto titles = F::textsField(info, "button");
    std::shared_ptr<PXPushAlertView> alert;
    const auto title = F::textField(info, "title");
    const auto subtitle = F::textField(info, "subtitle");
    const std::string message = F::numberedMessage(F::textField(info, "content").value_or(""));
    if (titles.empty()) {
        alert = PXPushAlertView::initWithMainTitle(
            title, subtitle, message, weak_from_this(), "取消", std::string("下载"));
    } else if (titles.size() == 1) {
        alert = PXPushAlertView::initWithMainTitle(title, subtitle, message, weak_from_this(), titles[0]);
    } else {
        alert = PXPushAlertView::initWithMainTitle(
            title, subtitle, message, weak_from_this(), titles[0], titles[1]);
        alert->setNeedChangeButtonStyle(true);
    }
    alert->setNotice(PushNoticeKind::PushMessage, info);
    // The tag carries the id to the button handler; 0, which is also used when the id is missing,
    // records nothing.
    alert->setTag(F::intField(info, "id").value_or(0));
    showAlert(alert);
}

void PXPushAndUpdateController::showVersionUpdateInfo(const Value& info) {
    m_isShowingPushInfo = true;
    // Storing the version when it shows makes canShowVersion refuse that version later.
    if (auto version = F::textField(info, "version")) {
        defaults()->setObject(Value(*version), kUpdateVersionKey);
        defaults()->synchronize();
    }
    auto alert = PXPushAlertView::initWithMainTitle(F::textField(info, "title"),
        F::textField(info, "subtitle"), F::numberedMessage(F::textField(info, "content").value_or("")),
        weak_from_this(), "取消", std::string("下载"));
    // Every kind other than ManualUpdate is shown as periodic.
    const auto kind = m_alertType == PushNoticeKind::ManualUpdate ? PushNoticeKind::ManualUpdate
                                                                  : PushNoticeKind::PeriodicUpdate;
    alert->setNotice(kind, info);
    showAlert(alert);
}

void PXPushAndUpdateController::showAlert(std::shared_ptr<PXPushAlertView> alert) {
    // Only a weak reference is kept; the handler uses it to tell whether the tapped alert is the
    // latest one.
    m_alert = alert;
    alert->show();
}

void PXPushAndUpdateController::pxAlertViewClickedButtonAtIndex(PXAlertView& alertView, int buttonIndex) {
    auto* alert = dynamic_cast<PXPushAlertView*>(&alertView);
    if (!alert) return;
    // The handler works on members throughout, so a strong reference is held until it returns.
    auto keepAlive = shared_from_this();
    if (m_alert.lock().get() == alert) m_alert.reset();
    // Acts on the notice the alert carries, not on m_alertType, which a later check may have
    // changed.
    switch (alert->noticeKind()) {
    case PushNoticeKind::PushMessage:
        m_isShowingPushInfo = false;
        pushMessageButton(*alert, buttonIndex);
        break;
    case PushNoticeKind::PeriodicUpdate:
    case PushNoticeKind::ManualUpdate:
        m_isShowingPushInfo = false;
        updateNoticeButton(*alert, buttonIndex);
        break;
    case PushNoticeKind::NoNewVersion:
    case PushNoticeKind::None:
        break;
    }
}

void PXPushAndUpdateController::pushMessageButton(const PXPushAlertView& alert, int buttonIndex) {
    // The id is recorded whichever button is pressed, so an answered message does not show again.
    if (alert.tag() != 0) recordPushInfoID(alert.tag());
    // Index 1 only counts the click; only index 0 can open a link.
    if (buttonIndex == 1) {
        ClickCount::increaseCountForStringIndex(kClickPushRightButton);
        return;
    }
    ClickCount::increaseCountForStringIndex(
        alert.buttons().size() == 1 ? kClickPushOnlyButton : kClickPushLeftButton);
    const Value& info = alert.notice();
    // Only a message with two or more titles opens its link, from the first button; otherwise the
    // kept link is cleared, so the default pair's download button opens nothing.
    if (F::textsField(info, "button").size() >= 2) {
        m_openUrlMode = F::intField(info, "open_type").value_or(0);
        m_jumpUrl = F::textField(info, "url");
    } else {
        m_openUrlMode = 0;
        m_jumpUrl.reset();
    }
    if (m_jumpUrl) openLink(*m_jumpUrl, m_openUrlMode);
}

void PXPushAndUpdateController::updateNoticeButton(const PXPushAlertView& alert, int buttonIndex) {
    const bool periodic = alert.noticeKind() == PushNoticeKind::PeriodicUpdate;
    // Index 1 is the download button, and its link always opens through the system.
    if (buttonIndex == 1) {
        ClickCount::increaseCountForStringIndex(periodic ? kClickPeriodicDownload : kClickManualDownload);
        if (auto url = F::textField(alert.notice(), "url"); url && !url->empty())
            openLink(*url, kOpenBySystem);
    } else {
        ClickCount::increaseCountForStringIndex(periodic ? kClickPeriodicCancel : kClickManualCancel);
    }
}

void PXPushAndUpdateController::openLink(std::string url, int mode) const {
    // Unknown modes, including 0 for a message without open_type, open nothing.
    if (mode != kOpenInApp && mode != kOpenBySystem && mode != kOpenBySystemToo) return;
    // A store link has no handler here: it opens the store's web page, or this app's page.
    const bool storeLink = isStoreLink(url);
    if (storeLink) url = DesktopStore::webPageFor(url);
    // Links come from the server: only web pages open, never another scheme's handler; the
    // person is told when nothing does (a store page that is not set is said as such).
    auto link = F::webLink(url);
    if (!link) {
        logWarning(kDomain, "notice link refused: " + link.error().message);
        UIApplication::sharedApplication().noticeCannotOpenURL(storeLink ? std::string() : url);
        return;
    }
    if (mode == kOpenInApp) {
        // In-app links go to the delegate's web view; with no delegate left, nothing opens.
        if (auto delegate = m_delegate.lock()) delegate->openUrlWithPXWebViewController(*link);
        return;
    }
    // Modes 2 and 3 both hand the link to the system.
    UIApplication::sharedApplication().openURL(*link);
}
