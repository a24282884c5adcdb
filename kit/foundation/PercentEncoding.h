#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Percent-encoding of URL parts. Any queue: pure functions.
namespace PercentEncoding {

/// ASCII letters, digits and "-._~": the characters no URL part needs escaped.
extern const std::string_view kUnreserved;

/// Writes every UTF-8 byte that is not an ASCII character of `keep` as "%XX" (upper-case hex).
std::string encode(std::string_view text, std::string_view keep = kUnreserved);
/// Replaces every "%" and two hex digits by that byte ("+" stays); nothing when the result is
/// not valid UTF-8. A "%" without two hex digits after it stays as it is.
std::optional<std::string> decode(std::string_view text);

/// Whether the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);

} // namespace PercentEncoding
