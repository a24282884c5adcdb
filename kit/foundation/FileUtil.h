#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Small file helpers in the manner of the platform's file manager: whole-file reads, atomic
/// writes, folders created with their parents, listing, copying and moving. Any queue.
namespace FileUtil {

[[nodiscard]] Result<std::vector<uint8_t>> readFile(const std::filesystem::path& path);
[[nodiscard]] Result<std::string> readTextFile(const std::filesystem::path& path);

/// Writes to a temporary file beside the target, flushes it to disk and renames it over the
/// target, so readers see the old content or the whole new one. Creates missing parents.
[[nodiscard]] Result<void> writeFileAtomically(
    const std::filesystem::path& path, std::span<const uint8_t> bytes);
[[nodiscard]] Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view text);

/// Creates the folder and its missing parents; new folders get the given mode.
[[nodiscard]] Result<void> createDirectories(const std::filesystem::path& path, unsigned mode = 0755);

bool fileExists(const std::filesystem::path& path);
bool isDirectory(const std::filesystem::path& path);
/// Removes a file or a folder with everything in it; a missing item is not an error.
[[nodiscard]] Result<void> removeItem(const std::filesystem::path& path);
/// Names (not paths) of the folder's direct entries, sorted; an error when it cannot be read.
[[nodiscard]] Result<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& path);
/// Copies a file or a folder with its contents; fails when the target exists.
[[nodiscard]] Result<void> copyItem(const std::filesystem::path& from, const std::filesystem::path& to);
/// Moves (renames) a file or folder; fails when the target exists.
[[nodiscard]] Result<void> moveItem(const std::filesystem::path& from, const std::filesystem::path& to);
std::optional<uint64_t> fileSize(const std::filesystem::path& path);

} // namespace FileUtil
