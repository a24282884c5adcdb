/*
 * Describes the used-head-photo entity's six attributes and declares it with the Core Data stack
 * at most once per process, even when several threads call registerEntity together.
 */
#include "creation/HistoryHeadImageModel.h"

#include "kit/coredata/CoreDataStack.h"

#include <mutex>

// The attribute names must stay spelled as the model's accessors read them, "headMaskTpye"
// included.
NSEntityDescription HistoryHeadImageModel::entityDescription() {
    return NSEntityDescription {kEntityName,
        {
            {"key", NSAttributeType::String},
            {"imageKey", NSAttributeType::String},
            {"thumbnailKey", NSAttributeType::String},
            {"headMaskTpye", NSAttributeType::Integer},
            {"resourceType", NSAttributeType::Integer},
            {"date", NSAttributeType::Date},
        }};
}

void HistoryHeadImageModel::registerEntity() {
    static std::once_flag s_once;
    std::call_once(s_once, [] { CoreDataStack::registerEntity(entityDescription()); });
}
