#pragma once

#include "creation/CreationRecord.h"
#include "kit/coredata/NSEntityDescription.h"

#include <cstdint>

/// A used head photo (entity "HistoryHeadImageModel"): record key, the cache keys of the photo
/// and its thumbnail, the head-mask type it was used with, its resource type (1 stickers,
/// 2 comics) and the instant it was last used.
class HistoryHeadImageModel : public CreationRecord {
public:
    static constexpr const char* kEntityName = "HistoryHeadImageModel";

    static NSEntityDescription entityDescription();
    /// Declares the entity with the Core Data stack (once per process).
    static void registerEntity();

    using CreationRecord::CreationRecord;

    std::string imageKey() const { return text("imageKey"); }
    std::string thumbnailKey() const { return text("thumbnailKey"); }
    int headMaskTpye() const { return static_cast<int>(m_object->valueForKey("headMaskTpye").toInteger()); }
    int resourceType() const { return static_cast<int>(m_object->valueForKey("resourceType").toInteger()); }
};
