/*
 * Describes the saved-sticker entity with five string attributes and a date, and registers it
 * once. saveUserSticker leaves gifHtmlUrl unset; only setGifHtmlUrl fills it.
 */
#include "creation/UserStickerModel.h"

#include "kit/coredata/CoreDataStack.h"

#include <mutex>

NSEntityDescription UserStickerModel::entityDescription() {
    return NSEntityDescription {kEntityName,
        {
            {"key", NSAttributeType::String},
            {"resourceName", NSAttributeType::String},
            {"imageKey", NSAttributeType::String},
            {"gifKey", NSAttributeType::String},
            {"gifHtmlUrl", NSAttributeType::String},
            {"date", NSAttributeType::Date},
        }};
}

void UserStickerModel::registerEntity() {
    static std::once_flag s_once;
    std::call_once(s_once, [] { CoreDataStack::registerEntity(entityDescription()); });
}
