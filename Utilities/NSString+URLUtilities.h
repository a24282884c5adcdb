#pragma once

#include "kit/foundation/Value.h"

#include <string_view>

namespace NSStringURLUtilities {

/// Splits "a=1&b=2" at every "&"; a piece that splits at "=" into exactly two parts stores
/// its percent-unescaped second part under the first part as it stands. Any queue.
Value::Dict parseURLParams(std::string_view text);

} // namespace NSStringURLUtilities
