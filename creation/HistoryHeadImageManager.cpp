/*
 * Stores head photos of one resource type and reads, dates and deletes them. Each photo is kept as
 * a scaled photo and a thumbnail in an image cache, plus a record in a data context. Saving draws
 * both sizes, claims a key that no record or file uses, writes the files and then the record, and
 * undoes earlier steps if a later one fails. Deleting removes the records first and removes the
 * files only after the save succeeds.
 */
#include "creation/HistoryHeadImageManager.h"

#include "creation/CreationStore.h"
#include "creation/RecordKey.h"
#include "creation/StickerMakerManager.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/Log.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <cmath>

namespace {

constexpr const char* kDomain = "history";

// Logs the message and returns it as an error, so each failure path is a single return.
Error refuse(const std::string& message) {
    logError(kDomain, message);
    return makeError(kDomain, message);
}

} // namespace

HistoryHeadImageManager::HistoryHeadImageManager(int resourceType)
    : m_resourceType(resourceType) {
    HistoryHeadImageModel::registerEntity();
    // The context and cache are both made here. If the context is null, every method that needs it
    // refuses or returns nothing.
    m_context = CoreDataStack::contextForCurrentThread();
    m_imageCache = std::make_shared<PXImageCache>(PXImageCacheSavePathLibrary, kNameSpace);
}

std::string HistoryHeadImageManager::createKeyStr(double secondsSince1970) {
    return RecordKey::createKeyStr(secondsSince1970);
}

// Fits size into box by the longer side, floors both sides, then clamps any side that still
// exceeds the box. For example, a 100 by 100 square in a 50 by 80 box first gives 80 by 80, then
// clamps to 50 by 50. Non-positive sizes give zero.
CGSize HistoryHeadImageManager::fittedSize(CGSize size, CGSize box) {
    if (size.width <= 0 || size.height <= 0) return CGSizeZero;
    double width = size.width > size.height ? box.width : box.height * size.width / size.height;
    double height = size.width > size.height ? box.width * size.height / size.width : box.height;
    width = std::floor(width);
    height = std::floor(height);
    if (width > box.width) {
        width = box.width;
        height = box.width * size.height / size.width;
    }
    if (height > box.height) {
        width = box.height * size.width / size.height;
        height = box.height;
    }
    return CGSizeMake(width, height);
}

std::shared_ptr<UIImage> HistoryHeadImageManager::scaleToFitBox(const UIImage& image, CGSize box) {
    CGSize size = fittedSize(image.size(), box);
    // If either fitted side is under 1 point, the result is null, which the save treats as a
    // drawing failure.
    if (size.width < 1 || size.height < 1) return nullptr;
    // Drawn at the source image's scale, so the pixel density is kept.
    UIGraphicsBeginImageContextWithOptions(size, false, image.scale());
    image.drawInRect(CGRectMake(0, 0, size.width, size.height));
    auto scaled = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return scaled;
}

bool HistoryHeadImageManager::keyTaken(const std::string& key) {
    // A key is taken if a record already has it or either cached file exists under its prefixed
    // name.
    return CreationStore::hasRecord(*m_context, HistoryHeadImageModel::kEntityName, "key", key)
        || CreationStore::hasFile(*m_imageCache, kImageKeyPrefix + key)
        || CreationStore::hasFile(*m_imageCache, kThumbnailKeyPrefix + key);
}

Result<HistoryHeadImageModel> HistoryHeadImageManager::saveHistoryHeadImage(
    const UIImage& image, int headMaskType) {
    if (!m_context) return refuse("no store to save the photo in");
    // The comic type is accepted separately from the head-mask list.
    if (headMaskType != HeadMaskTypeComic && !StickerMakerManager::isHeadMaskType(headMaskType))
        return refuse("head-mask type " + std::to_string(headMaskType) + " is not in the list");
    auto photo = scaleToFitBox(image, kImageBox);
    auto thumbnail = scaleToFitBox(image, kThumbnailBox);
    if (!photo || !thumbnail) return refuse("the photo could not be drawn");

    double now = Clock::current().wallNow();
    // Starts from the current time and asks keyTaken() until it finds a free key; an empty key
    // means none was found.
    std::string key = RecordKey::createFreeKeyStr(now, [this](const std::string& k) { return keyTaken(k); });
    if (key.empty()) return refuse("no free record key");
    std::string imageKey = kImageKeyPrefix + key;
    std::string thumbnailKey = kThumbnailKeyPrefix + key;
    // Removes both files whichever of them was written, so a failed step leaves no files behind.
    auto removeFiles = [&] {
        m_imageCache->removeDataForKey(imageKey, true);
        m_imageCache->removeDataForKey(thumbnailKey, true);
    };
    if (!CreationStore::storeFile(*m_imageCache, UIImagePNGRepresentation(*photo), imageKey)
        || !CreationStore::storeFile(*m_imageCache, UIImagePNGRepresentation(*thumbnail), thumbnailKey)) {
        removeFiles();
        return refuse("the photo could not be written");
    }

    // The record is inserted only after both files are written.
    auto object = m_context->insertNewObjectForEntityForName(HistoryHeadImageModel::kEntityName);
    if (!object) {
        removeFiles();
        return refuse("no photo record could be made");
    }
    object->setValue(Value(key), "key");
    object->setValue(Value(imageKey), "imageKey");
    object->setValue(Value(thumbnailKey), "thumbnailKey");
    // The record's date is the same time the key was made from.
    object->setValue(Value(Value::Date {now}), "date");
    object->setValue(Value(static_cast<int64_t>(headMaskType)), "headMaskTpye");
    object->setValue(Value(static_cast<int64_t>(m_resourceType)), "resourceType");
    if (auto saved = m_context->save(); !saved) {
        // On a failed save, the inserted object is deleted from the context and both files are
        // removed.
        m_context->deleteObject(object);
        removeFiles();
        return refuse("the photo record could not be saved: " + saved.error().description());
    }
    return HistoryHeadImageModel(object);
}

std::vector<HistoryHeadImageModel> HistoryHeadImageManager::findHistoryHeadImageModel() {
    std::vector<HistoryHeadImageModel> models;
    if (!m_context) return models;
    // Fetches only records of this manager's resource type.
    auto found = CreationStore::fetchNewestFirst(*m_context, HistoryHeadImageModel::kEntityName,
        std::pair {std::string("resourceType"), Value(static_cast<int64_t>(m_resourceType))});
    for (auto& object : found) {
        HistoryHeadImageModel model(std::move(object));
        // Records whose full photo file is gone are skipped; the thumbnail file is not checked.
        if (!CreationStore::hasFile(*m_imageCache, model.imageKey())) continue;
        models.push_back(std::move(model));
    }
    return models;
}

std::shared_ptr<UIImage> HistoryHeadImageManager::imageForHistoryHeadImageModel(
    const HistoryHeadImageModel& model) {
    return imageForKey(model.imageKey());
}

std::shared_ptr<UIImage> HistoryHeadImageManager::thumbnailForHistoryHeadImageModel(
    const HistoryHeadImageModel& model) {
    return imageForKey(model.thumbnailKey());
}

std::shared_ptr<UIImage> HistoryHeadImageManager::imageForKey(const std::string& key) {
    return CreationStore::imageForKey(*m_imageCache, key);
}

Result<void> HistoryHeadImageManager::deleteHistoryHeadImageModels(
    const std::vector<HistoryHeadImageModel>& models) {
    if (!m_context) return refuse("no store to delete from");
    // Records are deleted first, and files are removed only if the save succeeds, so a failed save
    // keeps every file.
    for (const auto& model : models)
        m_context->deleteObject(model.object());
    if (auto saved = m_context->save(); !saved)
        return refuse("the photo records could not be deleted: " + saved.error().description());
    for (const auto& model : models)
        deleteImageByModel(model);
    return {};
}

void HistoryHeadImageManager::deleteImageByModel(const HistoryHeadImageModel& model) {
    // Empty keys are skipped, so a model without keys removes no cache entry.
    if (auto key = model.imageKey(); !key.empty()) m_imageCache->removeDataForKey(key, true);
    if (auto key = model.thumbnailKey(); !key.empty()) m_imageCache->removeDataForKey(key, true);
}

Result<void> HistoryHeadImageManager::updateDateByHeadImageModel(HistoryHeadImageModel& model) {
    if (!m_context) return refuse("no store to save");
    // The new date is what marks the photo as used, and it is saved at once.
    model.setDate(Clock::current().wallNow());
    if (auto saved = m_context->save(); !saved)
        return refuse("the photo record could not be saved: " + saved.error().description());
    return {};
}
