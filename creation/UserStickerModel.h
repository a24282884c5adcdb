#pragma once

#include "creation/CreationRecord.h"
#include "kit/coredata/NSEntityDescription.h"

/// A saved sticker (entity "UserStickerModel"): record key, statistics id, the cache keys of
/// its first frame and GIF file, the link of its uploaded GIF, the save instant.
class UserStickerModel : public CreationRecord {
public:
    static constexpr const char* kEntityName = "UserStickerModel";

    static NSEntityDescription entityDescription();
    /// Declares the entity with the Core Data stack (once per process).
    static void registerEntity();

    using CreationRecord::CreationRecord;

    std::string resourceName() const { return text("resourceName"); }
    std::string imageKey() const { return text("imageKey"); }
    std::string gifKey() const { return text("gifKey"); }
    std::string gifHtmlUrl() const { return text("gifHtmlUrl"); }
    void setGifHtmlUrl(const std::string& url) { setText("gifHtmlUrl", url); }
};
