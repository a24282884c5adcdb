#pragma once

#include "kit/foundation/Value.h"

#include <optional>
#include <span>
#include <string_view>

namespace NSObjectJSON {

/// The parsed JSON value of a UTF-8 text (fragments allowed); nothing for "" or bad JSON.
std::optional<Value> objectForJSONObject(std::string_view text);
std::optional<Value> objectForJSONObject(std::span<const uint8_t> data);
/// The platform's test: an array or dictionary at the top holding only texts, finite numbers,
/// nulls, arrays and dictionaries.
bool isValidJSONObject(const Value& value);

} // namespace NSObjectJSON
