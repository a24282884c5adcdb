/*
 * Saves comic pictures as a full JPEG plus a fixed-size thumbnail in a documents-folder image
 * cache, each tied to a Core Data record under a free time-based key, and lists, finds and deletes
 * them. Saving writes both files before the record and removes them again if a later step fails.
 * Deleting saves the record's removal before dropping the files. All store calls go through the
 * context taken for the constructing thread.
 */
#include "creation/UserComicManager.h"

#include "creation/CreationStore.h"
#include "creation/RecordKey.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/Log.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

namespace {

constexpr const char* kDomain = "comics";
constexpr double kJpegQuality = 0.9;

// Logs the message under the comics domain and returns it as an error, so each refusal is both
// recorded and reported.
Error refuse(const std::string& message) {
    logError(kDomain, message);
    return makeError(kDomain, message);
}

// The whole picture stretched into the box, at the picture's scale.
std::shared_ptr<UIImage> scaledToFill(const UIImage& image, CGSize box) {
    // Drawing at the picture's scale means a 2x picture gives a thumbnail twice the box size in
    // pixels; the aspect ratio is not kept.
    UIGraphicsBeginImageContextWithOptions(box, false, image.scale());
    image.drawInRect(CGRectMake(0, 0, box.width, box.height));
    auto scaled = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return scaled;
}

} // namespace

UserComicManager::UserComicManager() {
    UserComicModel::registerEntity();
    m_context = CoreDataStack::contextForCurrentThread();
    m_imageCache = std::make_shared<PXImageCache>(PXImageCacheSavePathDocuments, kNameSpace);
}

std::string UserComicManager::createKeyStr(double secondsSince1970) {
    return RecordKey::createKeyStr(secondsSince1970);
}

// A key counts as taken if a record already uses it or either of its files already exists, so a
// new save does not reuse a key that has leftover files.
bool UserComicManager::keyTaken(const std::string& key) {
    return CreationStore::hasRecord(*m_context, UserComicModel::kEntityName, "key", key)
        || CreationStore::hasFile(*m_imageCache, kImageKeyPrefix + key)
        || CreationStore::hasFile(*m_imageCache, kThumbnailKeyPrefix + key);
}

Result<UserComicModel> UserComicManager::saveUserComicImage(
    const UIImage& image, const std::string& resourceName) {
    if (!m_context) return refuse("no store to save the comic in");
    double now = Clock::current().wallNow();
    std::string key = RecordKey::createFreeKeyStr(now, [this](const std::string& k) { return keyTaken(k); });
    if (key.empty()) return refuse("no free record key");
    auto thumbnail = scaledToFill(image, CGSizeMake(kThumbnailWidth, kThumbnailHeight));
    if (!thumbnail) return refuse("the thumbnail could not be drawn");

    std::string imageKey = kImageKeyPrefix + key;
    std::string thumbnailKey = kThumbnailKeyPrefix + key;
    // Captures the keys by reference; it is used to undo the file writes when a later step fails.
    auto removeFiles = [&] {
        m_imageCache->removeDataForKey(imageKey, true);
        m_imageCache->removeDataForKey(thumbnailKey, true);
    };
    // If the full image is refused, the thumbnail is never written, but the rollback still removes
    // both keys.
    if (!CreationStore::storeFile(*m_imageCache, UIImageJPEGRepresentation(image, kJpegQuality), imageKey)
        || !CreationStore::storeFile(
            *m_imageCache, UIImageJPEGRepresentation(*thumbnail, kJpegQuality), thumbnailKey)) {
        removeFiles();
        return refuse("the comic could not be written");
    }

    auto object = m_context->insertNewObjectForEntityForName(UserComicModel::kEntityName);
    if (!object) {
        removeFiles();
        return refuse("no comic record could be made");
    }
    object->setValue(Value(key), "key");
    object->setValue(Value(imageKey), "imageKey");
    object->setValue(Value(thumbnailKey), "thumbnailKey");
    object->setValue(Value(Value::Date {now}), "date");
    object->setValue(Value(resourceName), "resourceName");
    // A failed save removes the inserted object and both files, so this call leaves nothing
    // behind.
    if (auto saved = m_context->save(); !saved) {
        m_context->deleteObject(object);
        removeFiles();
        return refuse("the comic record could not be saved: " + saved.error().description());
    }
    return UserComicModel(object);
}

std::vector<UserComicModel> UserComicManager::findUserComicModel() {
    // Any fetch error becomes an empty list, so callers cannot tell a failed fetch from having no
    // comics.
    return fetchUserComicModels().valueOr({});
}

Result<std::vector<UserComicModel>> UserComicManager::fetchUserComicModels() {
    if (!m_context) return makeError("creation", "no store");
    auto found = CreationStore::fetchNewestFirstChecked(*m_context, UserComicModel::kEntityName);
    if (!found) return found.error();
    std::vector<UserComicModel> models;
    for (auto& object : *found) {
        UserComicModel model(std::move(object));
        // Records whose full image file is missing are left out of the list.
        if (!CreationStore::hasFile(*m_imageCache, model.imageKey())) continue;
        models.push_back(std::move(model));
    }
    return models;
}

std::optional<UserComicModel> UserComicManager::findUserComicModelBySticker(const std::string& key) {
    if (!m_context || key.empty()) return std::nullopt;
    auto found = CreationStore::fetchNewestFirst(
        *m_context, UserComicModel::kEntityName, std::pair {std::string("key"), Value(key)});
    if (found.empty()) return std::nullopt;
    // When several records share the key, the last one in the newest-first list, which is the
    // oldest, is returned.
    return UserComicModel(found.back());
}

Result<void> UserComicManager::deleteUserComicManager(const UserComicModel& model) {
    if (!m_context) return refuse("no store to delete from");
    m_context->deleteObject(model.object());
    // If the save fails, the image files are kept and the error is returned.
    if (auto saved = m_context->save(); !saved)
        return refuse("the comic record could not be deleted: " + saved.error().description());
    deleteImageByModel(model);
    return {};
}

void UserComicManager::deleteImageByModel(const UserComicModel& model) {
    // Empty keys are skipped rather than passed to the cache.
    if (auto key = model.imageKey(); !key.empty()) m_imageCache->removeDataForKey(key, true);
    if (auto key = model.thumbnailKey(); !key.empty()) m_imageCache->removeDataForKey(key, true);
}

std::shared_ptr<UIImage> UserComicManager::imageForKey(const std::string& key) {
    return CreationStore::imageForKey(*m_imageCache, key);
}
