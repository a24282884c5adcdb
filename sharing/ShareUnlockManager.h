#pragma once

#include "content/StickerUnlockTables.h"
#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <filesystem>
#include <memory>
#include <string>

/// Which stickers a share has unlocked, and what share unlocks each unlock id. The unlock
/// states live in Library/Preferences/ShareUnlock.plist (id -> YES), read once and rewritten
/// whole and atomically after every change; the unlock types come from the bundle's
/// "StickerPacketUnlock" table (id -> {"Type", "TipImage"}). A missing or unreadable file reads
/// as an empty table. It serves the stickers as their unlock tables once installed. Created once
/// on first use from any thread; the type table may then be read from any thread, the states
/// are read and written on the main queue.
class ShareUnlockManager : public StickerUnlockTables {
public:
    static constexpr const char* kStoreFileName = "ShareUnlock.plist";
    static constexpr const char* kTableResource = "StickerPacketUnlock";

    static std::shared_ptr<ShareUnlockManager> sharedManager();
    /// Makes the shared store the stickers' unlock tables.
    static void install();
    /// Forgets the shared store, so the next use reads the files of the current home again.
    static void reload();
    static std::filesystem::path storePath();

    const Value& unlockTypeDict() const { return m_unlockTypeDict; }
    const Value& unlockDict() const { return m_unlockDict; }
    /// Stores the state and writes the whole store; the failure of the write is passed on (the
    /// state stays in memory for this run).
    [[nodiscard]] Result<void> setUnlockID(const std::string& unlockId, bool unlocked);
    /// The StickerShareType of the id's "Type" (any letter case); 0 without an entry.
    int shareTypeForId(const std::string& unlockId) const;
    /// The "TipImage" of the id's entry; empty without one.
    std::string tipImageForId(const std::string& unlockId) const;

    // StickerUnlockTables
    std::string unlockTypeForId(const std::string& unlockId) const override;
    bool isUnlocked(const std::string& unlockId) const override;

private:
    ShareUnlockManager();
    static Value readShareUnlockPlist();
    static Value readStickerPacketUnlockPlist();

    Value m_unlockDict;
    Value m_unlockTypeDict;
};
