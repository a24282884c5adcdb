/*
 * Keeps the sticker share-unlock state as two dictionaries, both read once when the instance is
 * built: the per-user states from the preferences plist and the id-to-type table from the bundle.
 * A lazily created shared instance, guarded by a mutex, is what install hands to
 * StickerUnlockTables, and reload drops it so the next sharedManager call reads both files again.
 * setUnlockID changes the state dictionary in memory and then rewrites the whole file.
 */
#include "sharing/ShareUnlockManager.h"

#include "content/Sticker.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"

#include <mutex>

namespace {

constexpr const char* kDomain = "share-unlock";

std::mutex s_mutex;
std::shared_ptr<ShareUnlockManager> s_shared;

/// A dictionary property list, or an empty dictionary for anything else.
Value readDictionary(const std::filesystem::path& path) {
    std::error_code ignored;
    // A file that does not exist reads as empty without a warning. Only an existing file that
    // cannot be parsed, or whose root is not a dictionary, is logged.
    if (!std::filesystem::exists(path, ignored)) return Value::dict();
    auto read = PropertyList::readFile(path);
    if (!read || !read->isDict()) {
        logWarning(kDomain, "unreadable table " + path.string());
        return Value::dict();
    }
    return std::move(*read);
}

} // namespace

ShareUnlockManager::ShareUnlockManager()
    : m_unlockDict(readShareUnlockPlist())
    , m_unlockTypeDict(readStickerPacketUnlockPlist()) { }

std::shared_ptr<ShareUnlockManager> ShareUnlockManager::sharedManager() {
    std::lock_guard lock(s_mutex);
    // Built under the lock, so threads that ask at the same moment get one instance. The
    // constructor is private, which is why std::make_shared cannot be used here.
    if (!s_shared) s_shared = std::shared_ptr<ShareUnlockManager>(new ShareUnlockManager());
    return s_shared;
}

void ShareUnlockManager::install() {
    StickerUnlockTables::install(sharedManager());
}

void ShareUnlockManager::reload() {
    std::lock_guard lock(s_mutex);
    // Only later sharedManager calls build a fresh instance. A pointer already handed out keeps
    // its old tables.
    s_shared.reset();
}

std::filesystem::path ShareUnlockManager::storePath() {
    return Sandbox::preferences() / kStoreFileName;
}

Value ShareUnlockManager::readShareUnlockPlist() {
    return readDictionary(storePath());
}

Value ShareUnlockManager::readStickerPacketUnlockPlist() {
    auto path = NSBundle::mainBundle()->pathForResource(kTableResource, "plist");
    return path ? readDictionary(*path) : Value::dict();
}

Result<void> ShareUnlockManager::setUnlockID(const std::string& unlockId, bool unlocked) {
    // The state changes in memory before the write, so isUnlocked reports it even when the write
    // then fails.
    m_unlockDict[unlockId] = unlocked;
    std::error_code ignored;
    // The preferences directory is created first so the write can succeed in an empty home. The
    // error is ignored here because a real failure surfaces as the write's own error.
    std::filesystem::create_directories(storePath().parent_path(), ignored);
    auto written = PropertyList::writeFile(storePath(), m_unlockDict);
    if (!written) logWarning(kDomain, "unlock not stored: " + written.error().message);
    return written;
}

std::string ShareUnlockManager::unlockTypeForId(const std::string& unlockId) const {
    const Value& entry = m_unlockTypeDict.get(unlockId);
    // An entry without a text "Type" gives an empty string, and so does an id with no entry.
    return entry["Type"].toText().value_or(std::string());
}

int ShareUnlockManager::shareTypeForId(const std::string& unlockId) const {
    return int(Sticker::typeForString(unlockTypeForId(unlockId)));
}

std::string ShareUnlockManager::tipImageForId(const std::string& unlockId) const {
    return m_unlockTypeDict.get(unlockId)["TipImage"].toText().value_or(std::string());
}

bool ShareUnlockManager::isUnlocked(const std::string& unlockId) const {
    const Value* state = m_unlockDict.find(unlockId);
    // Only a present entry that converts to true counts as unlocked. An id with no entry is
    // locked.
    return state && state->toBool();
}
