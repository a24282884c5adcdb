#pragma once

#include <memory>
#include <string>

/// Where stickers learn about share-to-unlock: the unlock type of an unlock id (from the
/// bundle's unlock-type table) and whether a share has unlocked it. The sharing layer installs
/// its store here at start-up; until then every unlock id is locked and has no type.
/// unlockTypeForId may be called from any queue, isUnlocked from the main queue.
class StickerUnlockTables {
public:
    virtual ~StickerUnlockTables() = default;

    /// The "Type" text of the id's entry in the unlock-type table; empty when there is none.
    virtual std::string unlockTypeForId(const std::string& unlockId) const = 0;
    /// True when the unlock-state table holds YES for the id.
    virtual bool isUnlocked(const std::string& unlockId) const = 0;

    static void install(std::shared_ptr<StickerUnlockTables> tables);
    /// The installed tables, or nullptr.
    static std::shared_ptr<StickerUnlockTables> current();
};
