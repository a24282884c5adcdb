#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The shared helper over the file system for deleting, testing, listing, renaming and
/// copying paths; failures are ignored as the callers expect. Any queue.
class PXFileManager {
public:
    static std::shared_ptr<PXFileManager> sharedFileManager();

    /// Removes the item (a folder with its contents); errors ignored.
    void deleteDiretory(std::string_view path);
    void deleteFile(std::string_view path);
    /// Exists and is a folder.
    bool checkDiretory(std::string_view path) const;
    /// Exists, as a file or a folder.
    bool checkFile(std::string_view path) const;
    /// Names of the folder's direct entries whose extension equals one of the given ones
    /// exactly (letter case counts); nothing when the folder cannot be read.
    std::optional<std::vector<std::string>> loadFileForPath(
        std::string_view folder, const std::vector<std::string>& extensions) const;
    /// Moves the item to the same parent folder under the new name; errors ignored.
    void changeDiretoryWithFileNameFor(std::string_view path, std::string_view newName);
    /// Copies a file or a folder; errors ignored.
    void copyItemAtPath(std::string_view from, std::string_view to);
};
