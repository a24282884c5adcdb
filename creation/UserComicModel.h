#pragma once

#include "creation/CreationRecord.h"
#include "kit/coredata/NSEntityDescription.h"

/// A saved comic (entity "UserComicModel"): record key, template name, the cache keys of the
/// comic and its thumbnail, the save instant.
class UserComicModel : public CreationRecord {
public:
    static constexpr const char* kEntityName = "UserComicModel";

    static NSEntityDescription entityDescription();
    /// Declares the entity with the Core Data stack (once per process).
    static void registerEntity();

    using CreationRecord::CreationRecord;

    std::string resourceName() const { return text("resourceName"); }
    std::string imageKey() const { return text("imageKey"); }
    std::string thumbnailKey() const { return text("thumbnailKey"); }
};
