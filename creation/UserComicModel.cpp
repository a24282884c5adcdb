/*
 * Describes the saved-comic entity with four string attributes and a date, and registers it with
 * the Core Data stack.
 */
#include "creation/UserComicModel.h"

#include "kit/coredata/CoreDataStack.h"

#include <mutex>

NSEntityDescription UserComicModel::entityDescription() {
    return NSEntityDescription {kEntityName,
        {
            {"key", NSAttributeType::String},
            {"resourceName", NSAttributeType::String},
            {"imageKey", NSAttributeType::String},
            {"thumbnailKey", NSAttributeType::String},
            {"date", NSAttributeType::Date},
        }};
}

void UserComicModel::registerEntity() {
    // call_once also covers concurrent first calls, so no caller can register it twice.
    static std::once_flag s_once;
    std::call_once(s_once, [] { CoreDataStack::registerEntity(entityDescription()); });
}
