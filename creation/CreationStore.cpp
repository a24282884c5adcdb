/*
 * Shared helpers for the creation stores, covering record fetches on a managed object context and
 * files in a PXImageCache. The fetches sort by the "date" attribute, newest first.
 * fetchNewestFirst logs a failure and returns an empty list, while fetchNewestFirstChecked logs it
 * and passes the failing Result on. hasRecord asks for at most one match. storeFile writes the
 * data and then judges success by asking hasFile whether the file exists on disk.
 */
#include "creation/CreationStore.h"

#include "kit/coredata/NSManagedObjectContext.h"
#include "kit/foundation/Log.h"
#include "kit/uikit/UIImage.h"

#include <filesystem>

namespace CreationStore {

std::vector<std::shared_ptr<NSManagedObject>> fetchNewestFirst(NSManagedObjectContext& context,
    const std::string& entityName, std::optional<std::pair<std::string, Value>> equalTo) {
    NSFetchRequest request;
    request.entityName = entityName;
    // At most one equality condition; with none, the whole entity is fetched.
    if (equalTo) request.equalTo.push_back(std::move(*equalTo));
    // Descending by date, so index 0 is the newest record.
    request.sortDescriptors.push_back({"date", false});
    auto found = context.executeFetchRequest(request);
    if (!found) {
        logError("creation", "fetch of " + entityName + " failed: " + found.error().description());
        return {};
    }
    return std::move(*found);
}

Result<std::vector<std::shared_ptr<NSManagedObject>>> fetchNewestFirstChecked(
    NSManagedObjectContext& context, const std::string& entityName) {
    NSFetchRequest request;
    request.entityName = entityName;
    request.sortDescriptors.push_back({"date", false});
    auto found = context.executeFetchRequest(request);
    if (!found) logError("creation", "fetch of " + entityName + " failed: " + found.error().description());
    return found;
}

bool hasRecord(NSManagedObjectContext& context, const std::string& entityName, const std::string& attribute,
    const std::string& value) {
    NSFetchRequest request;
    request.entityName = entityName;
    request.equalTo.emplace_back(attribute, Value(value));
    // Only existence matters, so one row is enough.
    request.fetchLimit = 1;
    auto found = context.executeFetchRequest(request);
    // A store that cannot be read counts the key as taken: better another draw than an overwrite.
    return !found || !found->empty();
}

bool hasFile(const PXImageCache& cache, const std::string& key) {
    // With no disk cache path there is nothing on disk to find.
    if (key.empty() || !cache.diskCachePath()) return false;
    std::error_code error;
    // The error_code overload makes an unreadable path read as false instead of throwing.
    return std::filesystem::is_regular_file(cache.defaultCachePathForKey(key), error);
}

std::shared_ptr<UIImage> imageForKey(PXImageCache& cache, const std::string& key) {
    if (key.empty()) return nullptr;
    auto data = cache.dataFromDiskCacheForKey(key);
    // An empty file is treated the same as a missing one.
    if (!data || data->empty()) return nullptr;
    return UIImage::imageWithData(*data);
}

bool storeFile(PXImageCache& cache, std::vector<uint8_t> data, const std::string& key) {
    // Empty data is refused, so a stored key always has a non-empty file.
    if (data.empty()) return false;
    cache.storeData(std::move(data), key, false);
    return hasFile(cache, key);
}

} // namespace CreationStore
