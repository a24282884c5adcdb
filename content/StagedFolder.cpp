/*
 * Swaps an installed folder for a staged one through renames, and sweeps the working folders that
 * a crash leaves behind. Working folders sit beside their destination and are named
 * ".<folder><mark><pid>-<n>". install flushes the staged tree, renames the installed folder aside,
 * and renames the staged folder into place. It then removes the aside, and if the second rename
 * fails it undoes the first. cleanUpLeftovers finds these names under a root. An aside whose
 * folder is missing is renamed back, and every other working folder is removed.
 */
#include "content/StagedFolder.h"

#include "kit/foundation/Log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "install";
constexpr const char* kStagingMark = ".staging-";
constexpr const char* kAsideMark = ".aside-";
// The zip reader's own staging folders, left beside their destination by a crash.
constexpr const char* kUnzipMark = ".unzip-";

fs::path workingPath(const fs::path& destination, const char* mark) {
    // The pid separates processes and the counter separates calls within one process. In process
    // 812, the third call for "/x/p1" gives "/x/.p1.staging-812-2".
    static std::atomic<uint64_t> s_counter {0};
    std::string name = ".";
    name += destination.filename().string();
    name += mark;
    name += std::to_string(getpid()) + "-" + std::to_string(s_counter++);
    return destination.parent_path() / name;
}

/// The installed folder's name inside ".<name>.aside-<pid>-<n>", or empty.
std::string asideOwner(const std::string& name) {
    size_t mark = name.rfind(kAsideMark);
    // For ".p1.aside-812-0", rfind gives 3 and the owner is substr(1, 2) = "p1". When mark is
    // below 2 the owner would be empty, so the name is rejected. rfind keeps a folder name that
    // itself contains ".aside-" whole.
    if (name.empty() || name.front() != '.' || mark == std::string::npos || mark < 2) return {};
    return name.substr(1, mark - 1);
}

// Flushes every file and folder of the tree to disk, folders after what they hold: a rename
// may reach the disk before the data of files written just before it, and a power cut would then
// leave an installed folder whose files are empty. Links are not followed.
Result<void> flushTree(const fs::path& root) {
    std::error_code error;
    std::vector<fs::path> folders {root};
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        // symlink_status classes links as neither folder nor file, so links are neither followed
        // nor flushed.
        const auto status = it->symlink_status(error);
        if (fs::is_directory(status))
            folders.push_back(it->path());
        else if (fs::is_regular_file(status))
            files.push_back(it->path());
    }
    if (error) return makeError(kDomain, "cannot list " + root.string() + ": " + error.message());
    // The iterator yields each folder before what it holds, so reversing puts the deepest folders
    // first and the root last. For root, root/a and root/a/b the order is b, a, root, which comes
    // after all the files.
    files.insert(files.end(), folders.rbegin(), folders.rend());
    for (const fs::path& path : files) {
        // A read-only open works for folders as well, so one loop flushes both. O_NOFOLLOW fails
        // on a link put in place after the listing.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool flushed = fd >= 0 && ::fsync(fd) == 0;
        // errno is saved before close, because close may overwrite it.
        const int code = errno;
        if (fd >= 0) ::close(fd);
        if (!flushed) return makeError(kDomain, "cannot flush " + path.string() + ": " + std::strerror(code));
    }
    return {};
}

} // namespace

fs::path StagedFolder::stagingPathFor(const fs::path& destination) {
    return workingPath(destination, kStagingMark);
}

bool StagedFolder::isWorkingName(const std::string& name) {
    if (name.empty() || name.front() != '.') return false;
    for (const char* mark : {kStagingMark, kAsideMark, kUnzipMark})
        if (name.find(mark) != std::string::npos) return true;
    return false;
}

Result<void> StagedFolder::install(const fs::path& staged, const fs::path& destination) {
    std::error_code error;
    // A link that leads to a folder is refused, because symlink_status does not follow it.
    if (!fs::is_directory(fs::symlink_status(staged, error)))
        return makeError(kDomain, "nothing staged at " + staged.string());
    if (auto flushed = flushTree(staged); !flushed) {
        logWarning(kDomain, flushed.error().message);
        return flushed;
    }
    auto existing = fs::symlink_status(destination, error);
    fs::path aside;
    // Anything at the destination, a link included, is moved out of the way first, because
    // renaming a folder onto a non-empty folder fails.
    if (fs::exists(existing) || fs::is_symlink(existing)) {
        aside = workingPath(destination, kAsideMark);
        fs::rename(destination, aside, error);
        if (error) {
            logWarning(kDomain, "cannot set " + destination.string() + " aside: " + error.message());
            return makeError(kDomain, "cannot set the installed folder aside");
        }
    }
    fs::rename(staged, destination, error);
    if (error) {
        logWarning(kDomain, "cannot move " + staged.string() + " into place: " + error.message());
        std::error_code ignored;
        // Tries to put the old folder back, so that a failed install leaves it where it was.
        if (!aside.empty()) fs::rename(aside, destination, ignored);
        return makeError(kDomain, "cannot move the new folder into place");
    }
    if (!aside.empty()) {
        fs::remove_all(aside, error);
        // The new folder is in place; a leftover aside is swept at the next start.
        if (error) logWarning(kDomain, "cannot remove " + aside.string() + ": " + error.message());
    }
    return {};
}

void StagedFolder::cleanUpLeftovers(const fs::path& root) {
    std::error_code error;
    if (!fs::is_directory(root, error)) return;
    std::vector<fs::path> working;
    // Names are collected first, so the renames and removals below do not change the folder while
    // it is being listed.
    for (const auto& item : fs::directory_iterator(root, error))
        if (isWorkingName(item.path().filename().string())) working.push_back(item.path());
    for (const fs::path& path : working) {
        std::string owner = asideOwner(path.filename().string());
        std::error_code ignored;
        // ".p1.aside-812-0" with no "p1" under the root is renamed to "p1". When "p1" exists, or
        // the rename fails, the aside falls through to removal.
        if (!owner.empty() && !fs::exists(fs::symlink_status(root / owner, ignored))) {
            fs::rename(path, root / owner, ignored);
            if (!ignored) {
                logWarning(kDomain, "put back " + owner + " after an interrupted install");
                continue;
            }
        }
        // Staging folders, zip reader folders and asides that cannot go back all end here.
        fs::remove_all(path, ignored);
        logInfo(kDomain, "removed " + path.filename().string() + " left by an interrupted install");
    }
}
