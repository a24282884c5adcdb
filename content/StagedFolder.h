#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <string>

/// Installs a folder whole. A new version is unpacked and checked in a staging folder beside
/// the installed one, flushed to disk, then the two change places by renames (old aside, new in,
/// old removed), so readers see the old folder or the new one, never a mix of both, and a power
/// cut just after leaves no installed file empty. Leftovers of an install
/// cut short by a crash are swept at start: staging folders go, and a folder set aside comes
/// back when its place is empty. Any queue; one install of a folder at a time.
class StagedFolder {
public:
    /// A fresh staging path beside `destination`, not yet created.
    static std::filesystem::path stagingPathFor(const std::filesystem::path& destination);
    /// True for the hidden names this class and the zip reader give their working folders.
    static bool isWorkingName(const std::string& name);

    /// Puts `staged` in the place of `destination`. On failure the installed folder is where it
    /// was and `staged` is left for the caller to remove.
    [[nodiscard]] static Result<void> install(
        const std::filesystem::path& staged, const std::filesystem::path& destination);

    /// Removes staging folders under `root` and puts back a folder set aside whose place is
    /// empty (removes it otherwise). Start-up only, before any install runs.
    static void cleanUpLeftovers(const std::filesystem::path& root);
};
