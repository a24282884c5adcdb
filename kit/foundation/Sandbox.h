#pragma once

#include <filesystem>

/// The application's own folders: a home folder holding Documents, Library (with Preferences,
/// Caches and Application Support) and tmp, each created with mode 0700 so only the user can
/// read them. The home is $XDG_DATA_HOME/zepa (or ~/.local/share/zepa) unless the command line
/// or a test sets another. Any queue.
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
};

/// The platform's spellings of the same folders.
std::filesystem::path NSHomeDirectory();
std::filesystem::path NSTemporaryDirectory();
