#pragma once

#include "Utilities/PXImageCache.h"
#include "kit/coredata/NSManagedObject.h"
#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSManagedObjectContext;
class UIImage;

/// What the creation stores share: their fetches, file checks and image reads. Used on the
/// store's thread.
namespace CreationStore {

/// The records of the entity whose attribute equals the value (all of them without one),
/// newest date first; empty (logged) when the fetch fails.
std::vector<std::shared_ptr<NSManagedObject>> fetchNewestFirst(NSManagedObjectContext& context,
    const std::string& entityName, std::optional<std::pair<std::string, Value>> equalTo = std::nullopt);
/// The same, failing when the store cannot be read, which an empty list would hide.
[[nodiscard]] Result<std::vector<std::shared_ptr<NSManagedObject>>> fetchNewestFirstChecked(
    NSManagedObjectContext& context, const std::string& entityName);
/// A record of the entity holds the value in the attribute.
bool hasRecord(NSManagedObjectContext& context, const std::string& entityName, const std::string& attribute,
    const std::string& value);
/// The cache holds a file for the key (an empty key holds none).
bool hasFile(const PXImageCache& cache, const std::string& key);
/// Memory first, else the file (then kept in memory), decoded; nullptr when absent or unreadable.
std::shared_ptr<UIImage> imageForKey(PXImageCache& cache, const std::string& key);
/// Writes data under the key to disk only and checks the file is there.
bool storeFile(PXImageCache& cache, std::vector<uint8_t> data, const std::string& key);

} // namespace CreationStore
