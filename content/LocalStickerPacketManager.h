#pragma once

#include "content/LocalStickerPacketModel.h"
#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSManagedObjectContext;

/// The local packet store: registrations of downloaded packets and their manifests. Works on
/// the Core Data context of the thread that created it (the screens and the download manager
/// on the main queue, the sticker making manager on its work queue); every write is saved
/// through to the store before the call returns. Not shared: make one where needed.
class LocalStickerPacketManager {
public:
    LocalStickerPacketManager();

    /// Registers the packet, replacing any earlier registration of the same id.
    void saveStickerPacketWithId(const std::string& packetId, const std::string& name,
        const std::string& imageUrl, const std::string& packerPath);
    std::optional<LocalStickerPacketModel> findLocalStickerPacketModelByPacketId(const std::string& packetId);
    /// Newest registration first.
    std::vector<LocalStickerPacketModel> findAllLocalStickerPacketModel();
    /// The same list; fails (logged) when the store cannot be read, which an empty list would
    /// hide.
    [[nodiscard]] Result<std::vector<LocalStickerPacketModel>> fetchAllLocalStickerPacketModels();
    /// The manifests of the registered packets whose folders hold a readable manifest, newest
    /// first, each with "ID" set to the registered id, "Path" to its folder and "Name" to the
    /// registered name (when it has one).
    Value::Array findAllLocalStickerPacketDict();
    /// One registered packet's manifest with "Path" and the registered "Name" added.
    std::optional<Value> findLocalStickerPacketDictByPackerId(const std::string& packetId);
    /// True when the packet is registered and its folder still holds a readable manifest; a
    /// packet whose files are gone can be downloaded again.
    bool checkLocalStickerPacketByPackerId(const std::string& packetId);
    void deleteLocalStickerPacketModel(const LocalStickerPacketModel& model);

    const std::shared_ptr<NSManagedObjectContext>& context() const { return m_context; }

private:
    std::optional<Value> manifestFor(const LocalStickerPacketModel& model) const;
    void save();

    std::shared_ptr<NSManagedObjectContext> m_context;
};
