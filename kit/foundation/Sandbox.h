#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>

/// The application's own folders: a home folder holding Documents, Library (with Preferences,
/// Caches and Application Support) and tmp, each created with mode 0700 so only the user can
/// read them; a folder that was already there keeps its mode. The home is $XDG_DATA_HOME/zepa
/// (or ~/.local/share/zepa) unless the command line or a test sets another. One process at a
/// time keeps its files in a home: lockHome() claims it. Any queue.
class Sandbox {
public:
    /// Moves the home (tests, command line) and creates its folders.
    static void setHome(const std::filesystem::path& home);
    static std::filesystem::path home();

    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path preferences();
    static std::filesystem::path caches();
    static std::filesystem::path applicationSupport();
    static std::filesystem::path tmp();

    /// Creates the home and its folders when missing (done by setHome and on first use).
    static void createFolders();

    /// The file in the home whose lock marks the home as in use.
    static constexpr const char* kLockFileName = ".lock";
    /// The code of lockHome()'s error when another process holds the home.
    static constexpr int kHomeInUse = 1;
    /// Claims the current home for this process until it exits (an exclusive lock on its lock
    /// file); fails with kHomeInUse when another process holds it, and with another code when
    /// the lock file cannot be used (not this user's regular file, unreadable).
    /// Claiming another home lets the first go.
    [[nodiscard]] static Result<void> lockHome();

    /// The home used when none is set.
    static std::filesystem::path defaultHome();
};

/// The platform's spellings of the same folders.
std::filesystem::path NSHomeDirectory();
std::filesystem::path NSTemporaryDirectory();
