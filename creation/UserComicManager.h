#pragma once

#include "Utilities/PXImageCache.h"
#include "creation/UserComicModel.h"
#include "kit/foundation/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSManagedObjectContext;
class UIImage;

/// The saved-comic store: one record per saved comic and its picture and thumbnail (JPEG) in
/// Documents/UserComic. Files are written before their record and removed after it is deleted.
/// Main queue only; every instance shares the main thread's context and folder.
class UserComicManager {
public:
    static constexpr const char* kImageKeyPrefix = "UserComicImage_";
    static constexpr const char* kThumbnailKeyPrefix = "UserComicThumbnail_";
    static constexpr const char* kNameSpace = "UserComic";
    static constexpr double kThumbnailWidth = 180;
    static constexpr double kThumbnailHeight = 240;

    UserComicManager();

    /// Writes the comic and its 180 x 240 thumbnail, then the record; fails (leaving nothing)
    /// when a file or the record cannot be written.
    [[nodiscard]] Result<UserComicModel> saveUserComicImage(
        const UIImage& image, const std::string& resourceName);
    /// Newest first; records whose picture is gone are left out.
    std::vector<UserComicModel> findUserComicModel();
    /// The same list; fails when the store cannot be read.
    [[nodiscard]] Result<std::vector<UserComicModel>> fetchUserComicModels();
    /// The last record with that record key.
    std::optional<UserComicModel> findUserComicModelBySticker(const std::string& key);
    /// Deletes the record, then its files.
    [[nodiscard]] Result<void> deleteUserComicManager(const UserComicModel& model);
    void deleteImageByModel(const UserComicModel& model);
    std::shared_ptr<UIImage> imageForKey(const std::string& key);

    void clearMemory() { m_imageCache->clearMemory(); }
    static std::string createKeyStr(double secondsSince1970);

    const std::shared_ptr<NSManagedObjectContext>& context() const { return m_context; }
    const std::shared_ptr<PXImageCache>& imageCache() const { return m_imageCache; }

private:
    bool keyTaken(const std::string& key);

    std::shared_ptr<NSManagedObjectContext> m_context;
    std::shared_ptr<PXImageCache> m_imageCache;
};
