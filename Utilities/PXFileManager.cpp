/*
 * Wraps FileUtil calls for the shared file helper: removing, testing, listing by extension,
 * renaming in place and copying paths. Calls that change the file system pass their result to
 * ignoreFailure, which logs a failure at info level and goes on, so callers never see an error.
 * The one instance is made under std::call_once and kept for the process.
 */
#include "Utilities/PXFileManager.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// The platform's path extension: the text after the last dot of the last part, none for a
// name that starts with its only dot.
std::string pathExtension(const std::string& name) {
    // "photo.jpg" gives "jpg". ".hidden" has its dot at 0 and gives "". "name." gives "" as well,
    // so an empty entry in the wanted extensions matches names of all these kinds as well as names
    // with no dot.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

void ignoreFailure(const Result<void>& result) {
    if (!result) logInfo("file", result.error().message);
}

} // namespace

std::shared_ptr<PXFileManager> PXFileManager::sharedFileManager() {
    static std::once_flag s_once;
    static std::shared_ptr<PXFileManager> s_shared;
    std::call_once(s_once, [] { s_shared = std::make_shared<PXFileManager>(); });
    return s_shared;
}

void PXFileManager::deleteDiretory(std::string_view path) {
    // An empty path is skipped rather than passed on as fs::path("").
    if (!path.empty()) ignoreFailure(FileUtil::removeItem(fs::path(path)));
}

void PXFileManager::deleteFile(std::string_view path) {
    // Shares the removal with deleteDiretory, including its skip of an empty path.
    deleteDiretory(path);
}

bool PXFileManager::checkDiretory(std::string_view path) const {
    return !path.empty() && FileUtil::isDirectory(fs::path(path));
}

bool PXFileManager::checkFile(std::string_view path) const {
    return !path.empty() && FileUtil::fileExists(fs::path(path));
}

std::optional<std::vector<std::string>> PXFileManager::loadFileForPath(
    std::string_view folder, const std::vector<std::string>& extensions) const {
    // A folder that cannot be read gives nullopt, which callers can tell apart from an empty list
    // of matches.
    auto names = FileUtil::contentsOfDirectory(fs::path(folder));
    if (!names) return std::nullopt;
    std::vector<std::string> matching;
    for (const auto& name : *names) {
        std::string extension = pathExtension(name);
        // Exact string comparison, so "JPG" does not match "jpg".
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            matching.push_back(name);
    }
    return matching;
}

void PXFileManager::changeDiretoryWithFileNameFor(std::string_view path, std::string_view newName) {
    fs::path from(path);
    fs::path name(newName);
    // A new name is one path part; anything else could move the item elsewhere.
    if (newName.empty() || name.has_parent_path() || newName == "." || newName == "..") {
        logWarning("file", "refused rename to " + std::string(newName));
        return;
    }
    // The target is the source's parent joined with the new name: "/x/old.png" with "new.png"
    // moves to "/x/new.png".
    ignoreFailure(FileUtil::moveItem(from, from.parent_path() / name));
}

void PXFileManager::copyItemAtPath(std::string_view from, std::string_view to) {
    ignoreFailure(FileUtil::copyItem(fs::path(from), fs::path(to)));
}
