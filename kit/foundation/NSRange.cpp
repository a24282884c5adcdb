/*
 * Writes ranges as "{location, length}" and parses that form back with helpers that consume what
 * they match from the front of a view. Any mismatch yields the zero range.
 */
#include "kit/foundation/NSRange.h"

#include <charconv>

namespace {

// One unsigned number at the front of `text`, which then starts after it.
bool takeNumber(std::string_view& text, size_t& number) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

} // namespace

std::string NSStringFromRange(NSRange range) {
    return "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
}

NSRange NSRangeFromString(std::string_view text) {
    NSRange range;
    // For example, "{3,  7}" reads as 3 and 7. "{3, 7} " fails on its trailing text, "{-1, 2}"
    // fails because an unsigned from_chars rejects '-', and an overflowing number fails as out of
    // range.
    if (!takePrefix(text, "{") || !takeNumber(text, range.location) || !takePrefix(text, ",")) return {};
    while (takePrefix(text, " ")) { }
    if (takeNumber(text, range.length) && takePrefix(text, "}") && text.empty()) return range;
    return {};
}
