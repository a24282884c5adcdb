#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

/// Property lists (XML and binary) to and from Value. A keyed-archive reference reads as the
/// dictionary {"CF$UID": n} and such a dictionary writes back as a reference. Any queue.
namespace PropertyList {

enum class Format { XML, Binary };

/// Larger lists are refused unread.
inline constexpr uint64_t kMaxBytes = 64 * 1024 * 1024;

/// Reads an XML or binary property list, telling the two apart by their first bytes.
[[nodiscard]] Result<Value> read(std::span<const uint8_t> bytes);
/// Reads only a regular file of at most kMaxBytes; under the sandbox's home (what the app keeps)
/// not through a link.
[[nodiscard]] Result<Value> readFile(const std::filesystem::path& path);

/// What a value costs a reader once written: how many values it holds (dictionary keys
/// included), how deep it nests below itself and its bytes of text and data as the reader
/// counts them at worst. `writable` is false when it has no property-list form at all.
struct Footprint {
    bool writable {true};
    uint64_t values {0};
    uint64_t height {0};
    uint64_t bytes {0};
};
Footprint footprint(const Value& value);
/// Whether a list of this footprint, written in binary form, would be read back.
bool readable(const Footprint& footprint);

/// Null values and dates more than 2^31 seconds from 2001-01-01 have no property-list form and
/// fail.
[[nodiscard]] Result<std::vector<uint8_t>> write(const Value& value, Format format = Format::XML);
/// Writes atomically: a reader sees the old file or the whole new one.
[[nodiscard]] Result<void> writeFile(
    const std::filesystem::path& path, const Value& value, Format format = Format::XML);

} // namespace PropertyList
