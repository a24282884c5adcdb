/*
 * Reads and writes a handful of app preferences as keys in the standard user defaults. Every
 * setter goes through store, which writes the value and synchronises at once. Getters that need a
 * default first test for a missing key with isMissing, because a typed bool or integer read cannot
 * tell a missing key from a stored false or 0.
 */
#include "Utilities/PXBaseParameter.h"

#include "kit/foundation/NSUserDefaults.h"

#include <string>

namespace {

constexpr const char* kNeedShowCommentPrompt = "needShowCommentPrompt";
constexpr const char* kAttentionAccount = "PX_ATTENTION_PXVBACCOUNT";
constexpr const char* kSaveSize = "saveSize";
constexpr const char* kAutoSavePhoto = "AutoSavePhoto";
constexpr const char* kVibrationOn = "vibrationOn";
constexpr const char* kFirstTimeUseSplice = "PX_ISFIRSTTIME_USESPLICE";

// Each setter's value is synchronised before the setter returns.
void store(Value value, const char* key) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(std::move(value), key);
    defaults->synchronize();
}

// A missing key reads as a null object. The getters rely on this to apply their own default in
// place of the false or 0 that a typed read gives.
bool isMissing(const char* key) {
    return NSUserDefaults::standardUserDefaults()->objectForKey(key).isNull();
}

} // namespace

void PXBaseParameter::setShowCommentPromptState(bool show) {
    // When show is true, any stored value, true or false, is left as it is. So once false is
    // stored, a later true does not turn the prompt back on.
    if (show && !isMissing(kNeedShowCommentPrompt)) return;
    store(show, kNeedShowCommentPrompt);
}

bool PXBaseParameter::isNeedToShowCommentprompt() {
    return NSUserDefaults::standardUserDefaults()->boolForKey(kNeedShowCommentPrompt);
}

void PXBaseParameter::setNeedAttentionPXVB(bool follow) {
    store(follow, kAttentionAccount);
}

int64_t PXBaseParameter::saveSize() {
    // The first read fixes the default: 1 is written, so later reads take the stored value.
    if (isMissing(kSaveSize)) {
        store(1, kSaveSize);
        return 1;
    }
    return NSUserDefaults::standardUserDefaults()->integerForKey(kSaveSize);
}

void PXBaseParameter::setSaveSize(int64_t size) {
    store(size, kSaveSize);
}

bool PXBaseParameter::autoSavePhoto() {
    if (isMissing(kAutoSavePhoto)) return true;
    return NSUserDefaults::standardUserDefaults()->integerForKey(kAutoSavePhoto) != 0;
}

void PXBaseParameter::saveAutoSavePhoto(bool on) {
    // Stored as the text "1" or "0", which autoSavePhoto reads back through integerForKey; the
    // same holds for the vibration key.
    store(std::to_string(on ? 1 : 0), kAutoSavePhoto);
}

bool PXBaseParameter::isVibrationOnForShakePuzzle() {
    if (isMissing(kVibrationOn)) return true;
    return NSUserDefaults::standardUserDefaults()->integerForKey(kVibrationOn) != 0;
}

void PXBaseParameter::setIsVibrationOnForShakePuzzle(bool on) {
    store(std::to_string(on ? 1 : 0), kVibrationOn);
}

bool PXBaseParameter::isFirstUseSplice() {
    if (isMissing(kFirstTimeUseSplice)) return true;
    return NSUserDefaults::standardUserDefaults()->boolForKey(kFirstTimeUseSplice);
}

void PXBaseParameter::setFirstUseSplice(bool first) {
    store(first, kFirstTimeUseSplice);
}
