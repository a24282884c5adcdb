/*
 * Reads, writes and removes one draft and its cursor in the standard user defaults under the two
 * keys the store was built with.
 */
#include "sharing/ShareDraftStore.h"

#include "Utilities/NSString+Judging.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Value.h"

ShareDraftStore::ShareDraftStore(std::string draftKey, std::string cursorKey)
    : m_draftKey(std::move(draftKey))
    , m_cursorKey(std::move(cursorKey)) { }

std::optional<std::string> ShareDraftStore::draft() const {
    auto text = NSUserDefaults::standardUserDefaults()->stringForKey(m_draftKey);
    // A kept text of only spaces and line breaks reads as no draft.
    if (!text || NSStringJudging::isAllSpaceAndNewLine(*text)) return std::nullopt;
    return text;
}

NSRange ShareDraftStore::cursor() const {
    auto text = NSUserDefaults::standardUserDefaults()->stringForKey(m_cursorKey);
    // No kept cursor gives the empty range at 0.
    return text ? NSRangeFromString(*text) : NSRange {};
}

void ShareDraftStore::save(const std::string& draft, NSRange cursor) const {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(draft), m_draftKey);
    defaults->setObject(Value(NSStringFromRange(cursor)), m_cursorKey);
    // Both keys are written before one synchronize, which flushes them together.
    defaults->synchronize();
}

void ShareDraftStore::remove() const {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(m_draftKey);
    defaults->removeObjectForKey(m_cursorKey);
    defaults->synchronize();
}
