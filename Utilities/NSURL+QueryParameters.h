#pragma once

#include "kit/foundation/Value.h"

#include <string_view>

namespace NSURLQueryParameters {

/// Parameter name to value of the query of a URL text ("prefix?link=abc%2Fdef&x=1"), both
/// percent-unescaped as UTF-8. A text without "?" gives an empty dictionary; a value is cut at
/// an unescaped "="; a later duplicate wins; a value whose escapes do not decode removes the
/// name. Any queue.
Value::Dict parametersDictionaryFromQuery(std::string_view text);

} // namespace NSURLQueryParameters
