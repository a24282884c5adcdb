#pragma once

#include "kit/coredata/NSEntityDescription.h"
#include "kit/coredata/NSManagedObject.h"

#include <memory>
#include <string>

/// The stored registration of one downloaded packet (entity "LocalStickerPacketModel"): its id,
/// name, thumbnail URL, folder relative to the home folder, and when it was registered. A typed
/// view of the context's record; used on that context's thread.
class LocalStickerPacketModel {
public:
    static constexpr const char* kEntityName = "LocalStickerPacketModel";

    static NSEntityDescription entityDescription();
    /// Declares the entity with the Core Data stack (once per process).
    static void registerEntity();

    explicit LocalStickerPacketModel(std::shared_ptr<NSManagedObject> object)
        : m_object(std::move(object)) { }

    std::string packerId() const { return text("packerId"); }
    std::string packerName() const { return text("packerName"); }
    std::string packerImageUrl() const { return text("packerImageUrl"); }
    std::string packerPath() const { return text("packerPath"); }
    /// Seconds since 1970.
    double date() const { return m_object->valueForKey("date").asDate().secondsSince1970; }

    const std::shared_ptr<NSManagedObject>& object() const { return m_object; }

private:
    std::string text(const char* key) const {
        return m_object->valueForKey(key).toText().value_or(std::string());
    }

    std::shared_ptr<NSManagedObject> m_object;
};
