/*
 * Keeps the saved stickers. A save takes a sticker whose GIF is already in the image cache, writes
 * its first frame as a file, then inserts and saves a record, and it removes that file again when
 * the record fails. Listing reads records newest first and skips those whose GIF file is gone.
 * Deleting saves the record removals first and removes files only after that. Every method works
 * on the context and cache set up by the constructor, and the first frame comes from a weakly held
 * frame source.
 */
#include "creation/UserStickerManager.h"

#include "creation/CreationStore.h"
#include "creation/RecordKey.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/Log.h"
#include "kit/uikit/UIImage.h"

namespace {

constexpr const char* kDomain = "stickers";

// Logs the message under the sticker domain and returns the same text as the error, so each
// failure below is both logged and reported.
Error refuse(const std::string& message) {
    logError(kDomain, message);
    return makeError(kDomain, message);
}

// The statistics id: the template file name up to its first ".".
std::string resourceNameOf(const std::string& stickerFile) {
    // For "s0.efc" this gives "s0"; with no dot, find returns npos and the whole name is kept.
    return stickerFile.substr(0, stickerFile.find('.'));
}

} // namespace

UserStickerManager::UserStickerManager() {
    // The entity is declared before the context is taken, so its records can be inserted and
    // fetched.
    UserStickerModel::registerEntity();
    m_context = CoreDataStack::contextForCurrentThread();
    m_imageCache = std::make_shared<PXImageCache>(PXImageCacheSavePathDocuments, kNameSpace);
}

UserStickerManager::UserStickerManager(std::weak_ptr<StickerFrameSource> stickerMakerManager)
    : UserStickerManager() {
    // The delegating call sets up the context and cache first; the frame source is held weakly, so
    // the store never keeps it alive.
    m_stickerMakerManager = std::move(stickerMakerManager);
}

std::string UserStickerManager::createKeyStr(double secondsSince1970) {
    return RecordKey::createKeyStr(secondsSince1970);
}

bool UserStickerManager::hasFile(const std::string& key) const {
    return CreationStore::hasFile(*m_imageCache, key);
}

bool UserStickerManager::keyTaken(const std::string& key) {
    // A key counts as taken when a record already has it or a first-frame file is left under the
    // prefixed key, so a new key clashes with neither.
    return CreationStore::hasRecord(*m_context, UserStickerModel::kEntityName, "key", key)
        || hasFile(kImageKeyPrefix + key);
}

Result<UserStickerModel> UserStickerManager::saveUserSticker(const Sticker& sticker) {
    if (!m_context) return refuse("no store to save the sticker in");
    const std::string& gifKey = sticker.stickerGifKey();
    // The GIF must already be in the cache under the sticker's key: the store records that key but
    // never writes the GIF.
    if (gifKey.empty() || !hasFile(gifKey)) return refuse("the sticker's gif is not written");
    // Without its first frame (the making manager gone, or the frame lost) the record is kept
    // without an image: the album shows an empty cell, and the share goes on.
    auto maker = m_stickerMakerManager.lock();
    auto firstFrame = maker ? maker->firstStickerImageDataWithSticker(sticker) : nullptr;
    if (!firstFrame || firstFrame->empty()) {
        logWarning(kDomain, "the sticker has no first frame; its record is kept without an image");
        firstFrame = nullptr;
    }

    double now = Clock::current().wallNow();
    // Each candidate key is checked with keyTaken, against both records and leftover files.
    std::string key = RecordKey::createFreeKeyStr(now, [this](const std::string& k) { return keyTaken(k); });
    if (key.empty()) return refuse("no free record key");
    std::string imageKey = kImageKeyPrefix + key;
    if (firstFrame && !CreationStore::storeFile(*m_imageCache, *firstFrame, imageKey))
        return refuse("the first frame could not be written");

    auto object = m_context->insertNewObjectForEntityForName(UserStickerModel::kEntityName);
    if (!object) {
        // Removes the first frame written above, so a failed insert leaves no file behind.
        m_imageCache->removeDataForKey(imageKey, true);
        return refuse("no sticker record could be made");
    }
    object->setValue(Value(key), "key");
    object->setValue(Value(imageKey), "imageKey");
    object->setValue(Value(gifKey), "gifKey");
    object->setValue(Value(Value::Date {now}), "date");
    object->setValue(Value(resourceNameOf(sticker.stickerFile())), "resourceName");
    if (auto saved = m_context->save(); !saved) {
        // The unsaved object is dropped from the shared context as well, otherwise a later save of
        // that context would store it.
        m_context->deleteObject(object);
        m_imageCache->removeDataForKey(imageKey, true);
        return refuse("the sticker record could not be saved: " + saved.error().description());
    }
    return UserStickerModel(object);
}

std::vector<UserStickerModel> UserStickerManager::findUserStickerModel() {
    return fetchUserStickerModels().valueOr({});
}

Result<std::vector<UserStickerModel>> UserStickerManager::fetchUserStickerModels() {
    if (!m_context) return makeError("creation", "no store");
    // The checked fetch reports a read failure instead of an empty list; findUserStickerModel
    // turns that failure into an empty vector.
    auto found = CreationStore::fetchNewestFirstChecked(*m_context, UserStickerModel::kEntityName);
    if (!found) return found.error();
    std::vector<UserStickerModel> models;
    for (auto& object : *found) {
        UserStickerModel model(std::move(object));
        // A record whose GIF is gone has nothing to show or share.
        if (!hasFile(model.gifKey())) continue;
        models.push_back(std::move(model));
    }
    return models;
}

std::optional<UserStickerModel> UserStickerManager::findUserStickerModelBySticker(const Sticker& sticker) {
    // A sticker without a GIF was never saved; an empty key must not match a record without one.
    if (!m_context || sticker.stickerGifKey().empty()) return std::nullopt;
    auto found = CreationStore::fetchNewestFirst(*m_context, UserStickerModel::kEntityName,
        std::pair {std::string("gifKey"), Value(sticker.stickerGifKey())});
    if (found.empty()) return std::nullopt;
    return UserStickerModel(found.back());
}

std::shared_ptr<UIImage> UserStickerManager::imageForUserStickerModel(const UserStickerModel& model) {
    return imageForKey(model.imageKey());
}

std::shared_ptr<UIImage> UserStickerManager::imageForKey(const std::string& key) {
    return CreationStore::imageForKey(*m_imageCache, key);
}

PXImageCache::DataPtr UserStickerManager::gifForUserStickerModel(const UserStickerModel& model) {
    return gifForKey(model.gifKey());
}

PXImageCache::DataPtr UserStickerManager::gifForKey(const std::string& key) {
    // An empty key returns nothing without touching the disk.
    if (key.empty()) return nullptr;
    return m_imageCache->diskDataForKey(key);
}

Result<void> UserStickerManager::deleteUserStickerModel(const UserStickerModel& model) {
    return deleteUserStickerModels({model});
}

Result<void> UserStickerManager::deleteUserStickerModels(const std::vector<UserStickerModel>& models) {
    if (!m_context) return refuse("no store to delete from");
    // All removals go into one save, and files are removed only after it succeeds, so a failed
    // save leaves every file in place. An empty list still saves and succeeds.
    for (const auto& model : models)
        m_context->deleteObject(model.object());
    if (auto saved = m_context->save(); !saved)
        return refuse("the sticker records could not be deleted: " + saved.error().description());
    for (const auto& model : models)
        deleteImageByModel(model);
    return {};
}

void UserStickerManager::deleteImageByModel(const UserStickerModel& model) {
    if (auto key = model.imageKey(); !key.empty()) m_imageCache->removeDataForKey(key, true);
    if (auto key = model.gifKey(); !key.empty()) m_imageCache->removeDataForKey(key, true);
}

Result<void> UserStickerManager::updateDataByStickerModel(const UserStickerModel&) {
    // The model is not read: the whole shared context is saved, so any pending change is written,
    // such as one made with setGifHtmlUrl.
    if (!m_context) return refuse("no store to save");
    if (auto saved = m_context->save(); !saved)
        return refuse("the sticker record could not be saved: " + saved.error().description());
    return {};
}
