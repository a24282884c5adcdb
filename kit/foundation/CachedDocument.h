#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

/// Documents from a server (and notices kept for later) in JSON files of their own under the
/// caches, not among the preferences: each is written whole and atomically, and one larger than
/// its cap is refused with a log line, as is a file that has grown past it. Any queue.
namespace CachedDocument {

/// Library/Caches/Documents/<name> of the current sandbox.
std::filesystem::path pathFor(std::string_view name);

/// The stored document; a null value when there is none. A file that is unreadable, not JSON
/// or larger than the cap fails (logged) and is left where it is.
[[nodiscard]] Result<Value> read(const std::filesystem::path& path, uint64_t maxBytes);
/// Replaces the document; a null value removes it. Fails (logged) when its JSON is larger than
/// the cap or it has no JSON form; the stored one then stays.
[[nodiscard]] Result<void> write(const std::filesystem::path& path, const Value& value, uint64_t maxBytes);

/// Moves a value an earlier version kept in the standard user defaults under `key` into the
/// file: the key leaves the defaults when the file holds it, or when the file refuses it
/// (logged). Its value replaces the file's, being the later of the two: the key is gone once
/// moved.
void adoptPreference(std::string_view key, const std::filesystem::path& path, uint64_t maxBytes);

} // namespace CachedDocument
