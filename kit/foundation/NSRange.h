#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// A run of text, counted like the platform counts it: `location` and `length` in UTF-16 units.
struct NSRange {
    size_t location {0};
    size_t length {0};
    bool operator==(const NSRange&) const = default;
};

inline NSRange NSMakeRange(size_t location, size_t length) {
    return NSRange {location, length};
}

/// The stored text form of a range, "{location, length}", as drafts and cursors keep it.
std::string NSStringFromRange(NSRange range);
/// Reads what NSStringFromRange wrote (any spaces after the comma); anything else (missing, damaged or
/// hand-edited text, negative or overflowing numbers) reads as location 0, length 0.
NSRange NSRangeFromString(std::string_view text);
