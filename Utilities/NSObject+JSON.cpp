/*
 * Thin wrappers over the kit's JSON parser and validity test; the byte overload reads the data as
 * text and takes the text path.
 */
#include "Utilities/NSObject+JSON.h"

#include "kit/foundation/JSON.h"

namespace NSObjectJSON {

std::optional<Value> objectForJSONObject(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto parsed = JSON::parse(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

std::optional<Value> objectForJSONObject(std::span<const uint8_t> data) {
    return objectForJSONObject(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool isValidJSONObject(const Value& value) {
    // Adds the top-level array-or-dictionary demand before the kit's own check.
    return (value.isArray() || value.isDict()) && JSON::isValidJSONObject(value);
}

} // namespace NSObjectJSON
