#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <filesystem>
#include <span>
#include <vector>

/// Property lists (XML and binary) to and from Value. A keyed-archive reference reads as the
/// dictionary {"CF$UID": n} and such a dictionary writes back as a reference. Any queue.
namespace PropertyList {

enum class Format { XML, Binary };

/// Reads an XML or binary property list, telling the two apart by their first bytes.
[[nodiscard]] Result<Value> read(std::span<const uint8_t> bytes);
[[nodiscard]] Result<Value> readFile(const std::filesystem::path& path);

/// Null values and dates more than 2^31 seconds from 2001-01-01 have no property-list form and
/// fail.
[[nodiscard]] Result<std::vector<uint8_t>> write(const Value& value, Format format = Format::XML);
/// Writes atomically: a reader sees the old file or the whole new one.
[[nodiscard]] Result<void> writeFile(
    const std::filesystem::path& path, const Value& value, Format format = Format::XML);

} // namespace PropertyList
