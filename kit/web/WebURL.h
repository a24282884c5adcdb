#pragma once

#include <optional>
#include <string>
#include <string_view>

/// URL references as web pages write them: resolution of a relative reference against a
/// page's address, and the scheme and path of the result. Any queue: pure functions.
namespace WebURL {

/// The lower-cased scheme, or "" when the text has none (a relative reference).
std::string scheme(std::string_view url);
/// The absolute URL `reference` names on a page at `base`; nothing when the reference is empty
/// of meaning (whitespace only), holds control characters, or is relative to a base that is
/// not an absolute hierarchical URL.
std::optional<std::string> resolve(std::string_view base, std::string_view reference);
/// The absolute filesystem path of a "file:" URL (percent-decoded, dot segments removed);
/// nothing for other URLs or a host other than "" or "localhost".
std::optional<std::string> filePath(std::string_view url);
/// The URL without its "#fragment".
std::string withoutFragment(std::string_view url);

} // namespace WebURL
