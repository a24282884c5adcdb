#pragma once

#include "kit/foundation/Value.h"

#include <string_view>

/// Class operations over the standard user defaults that save at once after every write.
/// Never instantiated. Main queue in the app; the defaults themselves are thread-safe.
class PXUserDefaultManager {
public:
    PXUserDefaultManager() = delete;

    /// Stores the value (null removes the key) and synchronises.
    static void setObject(Value value, std::string_view key);
    /// The stored value, or null.
    static Value objectForKey(std::string_view key);
    static Value valueForKey(std::string_view key) { return objectForKey(key); }
    static void removeObjectForKey(std::string_view key);
};
