/*
 * Reads a sticker from a manifest entry and answers share-lock questions through the current
 * unlock tables. The constructor takes File and Path as text, with empty text when they are
 * missing. An absent or null UnlockID leaves the lock fields at their defaults. typeForString
 * compares without regard to case, and unknown text gives None.
 */
#include "content/Sticker.h"

#include "content/StickerUnlockTables.h"
#include "kit/foundation/AsciiText.h"

#include <algorithm>
#include <cctype>

namespace {

std::string textOf(const Value& value) {
    return value.toText().value_or(std::string());
}

} // namespace

Sticker::Sticker(const Value& stickerDict)
    : m_stickerFile(textOf(stickerDict["File"]))
    , m_stickerFilePath(textOf(stickerDict["Path"])) {
    const Value* unlockId = stickerDict.find("UnlockID");
    if (!unlockId || unlockId->isNull()) return;
    m_shareUnlockId = textOf(*unlockId);
    // With no current tables, the share type stays None even though the unlock id is set.
    if (auto tables = StickerUnlockTables::current())
        m_shareType = typeForString(tables->unlockTypeForId(m_shareUnlockId));
}

StickerShareType Sticker::typeForString(std::string_view text) {
    const std::string lower = asciiLowercase(text);
    if (lower == "wechat") return StickerShareType::WeChat;
    if (lower == "timeline") return StickerShareType::Timeline;
    if (lower == "weibo") return StickerShareType::Weibo;
    if (lower == "qzone") return StickerShareType::Qzone;
    if (lower == "qq") return StickerShareType::QQ;
    return StickerShareType::None;
}

bool Sticker::hasShareLock() const {
    if (m_shareUnlockId.empty()) return false;
    auto tables = StickerUnlockTables::current();
    // Missing tables count as locked: an id "u1" with no tables gives true.
    return !(tables && tables->isUnlocked(m_shareUnlockId));
}
