/*
 * Typed preferences kept in the standard user defaults under the key constants below, with every
 * setter routed through setObject, which synchronises after each write. The eggs flag and the tips
 * store text, not booleans. The eggs flag keeps the day it was set as "yyyyMMdd" and compares it
 * with today. Each tip keeps kTipsSeenVersion once dismissed and shows while the stored text is
 * missing or compares lower. The shared instance is made once under call_once; the comic tab-bar
 * mode lives only in memory.
 */
#include "Utilities/SettingManager.h"

#include "Utilities/NSString+VersionUtil.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/DateFormat.h"
#include "kit/foundation/NSUserDefaults.h"

#include <mutex>

namespace {

constexpr const char* kHeadMaskLastIndex = "HeadMaskLastIndex";
constexpr const char* kAutoSaveCameraPhoto = "AutoSaveCameraPhoto";
constexpr const char* kHasAddToWeChatAttachmentBar = "HasAddToWeChatAttachmentBar";
constexpr const char* kUnlockWeChatAttachmentBarStickerPachet = "UnlockWeChatAttachmentBarStickerPachet";
constexpr const char* kHasShowStickerViewCanPage = "HasShowStickerViewCanPage";
constexpr const char* kVersionOfWelcomeHadShow = "VersionOfWelcomeHadShow";
constexpr const char* kEggsClickedLastDate = "EggsClickedLastDate";
constexpr const char* kNewTipOfComicFeature = "NewTipOfComicFeature";
constexpr const char* kNewTipOfStickerCameraButton = "NewTipOfStickerCameraButton";
// Both the text written when a tip is dismissed and the threshold tipStillShown compares against,
// so changing it changes which stored texts count as dismissed.
constexpr const char* kTipsSeenVersion = "1.1.0";

std::shared_ptr<NSUserDefaults> defaults() {
    return NSUserDefaults::standardUserDefaults();
}

// Local date on the kit's clock as eight digits, so a tap recorded before local midnight no longer
// matches after it.
std::string today() {
    return formatLocalDate(Clock::current().wallNow(), "yyyyMMdd");
}

// A missing or non-text value means shown; stored "1.1.0" means hidden, and any text isLessThan
// judges lower means shown again.
bool tipStillShown(const Value& stored) {
    auto text = stored.toText();
    return !text || NSStringVersionUtil::isLessThan(*text, kTipsSeenVersion);
}

} // namespace

std::shared_ptr<SettingManager> SettingManager::sharedManager() {
    static std::once_flag s_once;
    static std::shared_ptr<SettingManager> s_shared;
    // The first caller builds the instance and concurrent callers wait for it, so every thread
    // gets the same pointer.
    std::call_once(s_once, [] { s_shared = std::make_shared<SettingManager>(); });
    return s_shared;
}

Value SettingManager::objectForKey(std::string_view key) const {
    return defaults()->objectForKey(key);
}

void SettingManager::setObject(Value value, std::string_view key) {
    auto store = defaults();
    store->setObject(std::move(value), key);
    store->synchronize();
}

void SettingManager::removeObjectForKey(std::string_view key) {
    auto store = defaults();
    store->removeObjectForKey(key);
    store->synchronize();
}

int64_t SettingManager::headMaskLastIndex() const {
    return defaults()->integerForKey(kHeadMaskLastIndex);
}
void SettingManager::setHeadMaskLastIndex(int64_t index) {
    setObject(index, kHeadMaskLastIndex);
}

bool SettingManager::autoSaveCameraPhoto() const {
    return defaults()->boolForKey(kAutoSaveCameraPhoto);
}
void SettingManager::setAutoSaveCameraPhoto(bool on) {
    setObject(on, kAutoSaveCameraPhoto);
}

bool SettingManager::hasAddToWeChatAttachmentBar() const {
    return defaults()->boolForKey(kHasAddToWeChatAttachmentBar);
}
void SettingManager::setHasAddToWeChatAttachmentBar(bool added) {
    setObject(added, kHasAddToWeChatAttachmentBar);
}

bool SettingManager::unlockWeChatAttachmentBarStickerPachet() const {
    return defaults()->boolForKey(kUnlockWeChatAttachmentBarStickerPachet);
}
void SettingManager::setUnlockWeChatAttachmentBarStickerPachet(bool unlocked) {
    setObject(unlocked, kUnlockWeChatAttachmentBarStickerPachet);
}

bool SettingManager::hasShowStickerViewCanPage() const {
    return defaults()->boolForKey(kHasShowStickerViewCanPage);
}
void SettingManager::setHasShowStickerViewCanPage(bool shown) {
    setObject(shown, kHasShowStickerViewCanPage);
}

std::string SettingManager::versionOfWelcomeHadShow() const {
    auto version = objectForKey(kVersionOfWelcomeHadShow).toText();
    // An empty stored string is treated like a missing one, so callers always get a comparable
    // version text.
    if (!version || version->empty()) return "0.0.0";
    return *version;
}
void SettingManager::setVersionOfWelcomeHadShow(std::string version) {
    setObject(std::move(version), kVersionOfWelcomeHadShow);
}

bool SettingManager::isTodayHaveClickEggs() const {
    auto stored = objectForKey(kEggsClickedLastDate).toText();
    return stored && *stored == today();
}
void SettingManager::setIsTodayHaveClickEggs(bool clicked) {
    // Passing false never clears the stored date; the flag reads true only until the local day
    // changes.
    if (clicked) setObject(today(), kEggsClickedLastDate);
}

bool SettingManager::newTipOfComicFeature() const {
    return tipStillShown(objectForKey(kNewTipOfComicFeature));
}
void SettingManager::setNewTipOfComicFeature(bool show) {
    // Passing true never removes the stored version, so once dismissed the tip stays hidden.
    if (!show) setObject(kTipsSeenVersion, kNewTipOfComicFeature);
}

bool SettingManager::newTipOfStickerCameraButton() const {
    return tipStillShown(objectForKey(kNewTipOfStickerCameraButton));
}
void SettingManager::setNewTipOfStickerCameraButton(bool show) {
    if (!show) setObject(kTipsSeenVersion, kNewTipOfStickerCameraButton);
}
