/*
 * Builds the schema of a stored packet registration, with four text attributes and a date, and
 * declares it with the Core Data stack.
 */
#include "content/LocalStickerPacketModel.h"

#include "kit/coredata/CoreDataStack.h"

#include <mutex>

NSEntityDescription LocalStickerPacketModel::entityDescription() {
    return NSEntityDescription {kEntityName,
        {
            {"packerId", NSAttributeType::String},
            {"packerName", NSAttributeType::String},
            {"packerImageUrl", NSAttributeType::String},
            {"packerPath", NSAttributeType::String},
            {"date", NSAttributeType::Date},
        }};
}

void LocalStickerPacketModel::registerEntity() {
    // call_once makes repeated or concurrent calls declare the entity just once.
    static std::once_flag s_once;
    std::call_once(s_once, [] { CoreDataStack::registerEntity(entityDescription()); });
}
