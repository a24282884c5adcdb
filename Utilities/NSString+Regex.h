#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace NSStringRegex {

/// The whole text of the first match of the pattern in the text (never a capture group);
/// nothing when the pattern is invalid or does not match. Any queue.
std::optional<std::string> resultStringForRegex(std::string_view text, std::string_view pattern);

} // namespace NSStringRegex
