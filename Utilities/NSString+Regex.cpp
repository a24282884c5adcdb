/*
 * Returns the full first match of a pattern compiled on each call; an invalid pattern and no match
 * both give nothing.
 */
#include "Utilities/NSString+Regex.h"

#include "kit/foundation/Regex.h"

namespace NSStringRegex {

std::optional<std::string> resultStringForRegex(std::string_view text, std::string_view pattern) {
    auto regex = Regex::compile(pattern);
    if (!regex) return std::nullopt;
    auto match = regex->firstMatch(text);
    if (!match) return std::nullopt;
    return std::string(match->text(text));
}

} // namespace NSStringRegex
