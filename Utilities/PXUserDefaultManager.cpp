/*
 * Three static calls over the standard user defaults; setObject and removeObjectForKey call
 * synchronize right after each change, while objectForKey only reads and returns whatever value
 * the defaults hold for the key.
 */
#include "Utilities/PXUserDefaultManager.h"

#include "kit/foundation/NSUserDefaults.h"

void PXUserDefaultManager::setObject(Value value, std::string_view key) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(std::move(value), key);
    defaults->synchronize();
}

Value PXUserDefaultManager::objectForKey(std::string_view key) {
    return NSUserDefaults::standardUserDefaults()->objectForKey(key);
}

void PXUserDefaultManager::removeObjectForKey(std::string_view key) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(key);
    defaults->synchronize();
}
