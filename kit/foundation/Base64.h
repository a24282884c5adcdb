#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). Any queue.
namespace Base64 {

std::string encode(std::span<const uint8_t> bytes);
std::string encode(std::string_view text);
/// Nothing for text outside the alphabet or with wrong padding; white space is skipped.
std::optional<std::vector<uint8_t>> decode(std::string_view text);

} // namespace Base64
