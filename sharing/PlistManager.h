#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// One list of names in a property-list file under Documents/sina_weibo/: the most recent
/// first, each name once. The file name must be a plain name (no folder part): names built
/// from a server's account ids can never reach outside that folder. Main queue only.
class PlistManager {
public:
    static constexpr const char* kFolderName = "sina_weibo";

    explicit PlistManager(std::string fileName);

    const std::string& fileName() const { return m_fileName; }
    /// Documents/sina_weibo/<fileName>, making the folder when missing; nothing for a file
    /// name that is not a plain name.
    std::optional<std::filesystem::path> path() const;
    /// Moves the name to the front, adding it when new. A file that is not a list is left alone.
    [[nodiscard]] Result<void> write(const std::string& name);
    /// The names, or nothing when the file is missing or unreadable.
    std::optional<std::vector<std::string>> readContacts() const;

    static bool isPlainFileName(const std::string& name);

private:
    std::string m_fileName;
};
