#pragma once

#include "Utilities/PXImageCache.h"
#include "creation/StickerFrameSource.h"
#include "creation/UserStickerModel.h"
#include "kit/foundation/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSManagedObjectContext;
class UIImage;

/// The saved-sticker store: one record per saved sticker and its first frame and GIF file in
/// Documents/StickerGIF. Files are written before their record, and a record is deleted before
/// its files, so a listed record always has its GIF. Main queue only; every instance shares
/// the main thread's context and folder.
class UserStickerManager {
public:
    static constexpr const char* kImageKeyPrefix = "UserStickerImage_";
    static constexpr const char* kNameSpace = "StickerGIF";

    UserStickerManager();
    /// Only a store made with a frame source can save.
    explicit UserStickerManager(std::weak_ptr<StickerFrameSource> stickerMakerManager);

    /// Records a sticker whose GIF is written: stores its first frame, then the record. Fails
    /// (and leaves nothing behind) without a GIF key or its file, without a first frame, or
    /// when the file or the record cannot be written.
    [[nodiscard]] Result<UserStickerModel> saveUserSticker(const Sticker& sticker);
    /// Newest first; records whose GIF file is gone are left out.
    std::vector<UserStickerModel> findUserStickerModel();
    /// The same list; fails when the store cannot be read.
    [[nodiscard]] Result<std::vector<UserStickerModel>> fetchUserStickerModels();
    /// The last record with the sticker's GIF key in the newest-first list, so the oldest of
    /// them; none for a sticker without one.
    std::optional<UserStickerModel> findUserStickerModelBySticker(const Sticker& sticker);

    std::shared_ptr<UIImage> imageForUserStickerModel(const UserStickerModel& model);
    std::shared_ptr<UIImage> imageForKey(const std::string& key);
    PXImageCache::DataPtr gifForUserStickerModel(const UserStickerModel& model);
    /// Read from the file every time, never kept in memory.
    PXImageCache::DataPtr gifForKey(const std::string& key);

    [[nodiscard]] Result<void> deleteUserStickerModel(const UserStickerModel& model);
    /// Deletes the records in one save, then their files; on a failed save nothing is removed.
    [[nodiscard]] Result<void> deleteUserStickerModels(const std::vector<UserStickerModel>& models);
    void deleteImageByModel(const UserStickerModel& model);
    /// Saves the caller's change to the record.
    [[nodiscard]] Result<void> updateDataByStickerModel(const UserStickerModel& model);

    void clearMemory() { m_imageCache->clearMemory(); }
    static std::string createKeyStr(double secondsSince1970);

    const std::shared_ptr<NSManagedObjectContext>& context() const { return m_context; }
    const std::shared_ptr<PXImageCache>& imageCache() const { return m_imageCache; }
    std::shared_ptr<StickerFrameSource> stickerMakerManager() const { return m_stickerMakerManager.lock(); }
    void setStickerMakerManager(std::weak_ptr<StickerFrameSource> manager) {
        m_stickerMakerManager = std::move(manager);
    }

private:
    bool hasFile(const std::string& key) const;
    bool keyTaken(const std::string& key);

    std::shared_ptr<NSManagedObjectContext> m_context;
    std::shared_ptr<PXImageCache> m_imageCache;
    std::weak_ptr<StickerFrameSource> m_stickerMakerManager;
};
