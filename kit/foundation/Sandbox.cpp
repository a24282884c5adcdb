/*
 * Keeps the process's home folder in state shared under one mutex. The home is taken from the
 * environment on first use or set explicitly, and its fixed set of subfolders is created once
 * before any path is handed out, since every folder accessor goes through currentHome. lockHome
 * then claims the current home with an exclusive flock on a file inside it. It keeps that
 * descriptor open in s_lockFd, so the claim lasts until the process exits or another home is
 * claimed.
 */
#include "kit/foundation/Sandbox.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kFolderMode = 0700;

std::mutex s_mutex;
fs::path s_home;
bool s_created = false;
int s_lockFd = -1; // held open for the life of the process
fs::path s_lockedHome;

fs::path homeWhenNoneIsSet() {
    // An empty variable counts as unset; the temporary folder is the last resort when neither
    // variable names a place.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "zepa";
    if (const char* user = std::getenv("HOME"); user && *user) return fs::path(user) / ".local/share/zepa";
    return fs::temp_directory_path() / "zepa";
}

void makeFolder(const fs::path& path) {
    std::error_code error;
    // symlink_status, so a symlink standing at the path counts as already there and is never
    // chmodded through; an error reads as not there.
    const bool existed = fs::exists(fs::symlink_status(path, error));
    auto made = FileUtil::createDirectories(path, kFolderMode);
    // A failure is logged, not returned: the remaining folders are still attempted and callers get
    // their paths regardless.
    if (!made) {
        logError("sandbox", made.error().message);
        return;
    }
    // The umask may have widened or narrowed a folder made here; one that was there already
    // (a folder the user chose with --home, a shared sticky one) is not ours to change.
    if (!existed) ::chmod(path.c_str(), kFolderMode);
}

void createLocked(const fs::path& home) {
    for (const char* folder : {"", "Documents", "Library", "Library/Preferences", "Library/Caches",
             "Library/Application Support", "tmp"})
        makeFolder(home / folder);
}

fs::path currentHome() {
    std::lock_guard lock(s_mutex);
    if (s_home.empty()) s_home = homeWhenNoneIsSet();
    // s_created records that creation ran, not that it succeeded, so a folder that failed is not
    // retried on later calls.
    if (!s_created) {
        createLocked(s_home);
        s_created = true;
    }
    return s_home;
}

} // namespace

void Sandbox::setHome(const fs::path& home) {
    std::lock_guard lock(s_mutex);
    // Normalized so that spellings such as h/../h or h/ give the same path, which lockHome's
    // comparison with s_lockedHome depends on.
    s_home = fs::absolute(home).lexically_normal();
    createLocked(s_home);
    s_created = true;
}

fs::path Sandbox::home() {
    return currentHome();
}
fs::path Sandbox::documents() {
    return currentHome() / "Documents";
}
fs::path Sandbox::library() {
    return currentHome() / "Library";
}
fs::path Sandbox::preferences() {
    return currentHome() / "Library" / "Preferences";
}
fs::path Sandbox::caches() {
    return currentHome() / "Library" / "Caches";
}
fs::path Sandbox::applicationSupport() {
    return currentHome() / "Library" / "Application Support";
}
fs::path Sandbox::tmp() {
    return currentHome() / "tmp";
}

void Sandbox::createFolders() {
    std::lock_guard lock(s_mutex);
    if (s_home.empty()) s_home = homeWhenNoneIsSet();
    createLocked(s_home);
    s_created = true;
}

fs::path NSHomeDirectory() {
    return Sandbox::home();
}
fs::path NSTemporaryDirectory() {
    return Sandbox::tmp();
}

Result<void> Sandbox::lockHome() {
    // Fetched before s_mutex is taken, because currentHome locks the same mutex and std::mutex is
    // not recursive.
    fs::path home = currentHome();
    std::lock_guard lock(s_mutex);
    // flock locks belong to the open file, so opening and locking the file again here would
    // collide with this process's own lock.
    if (s_lockFd >= 0 && s_lockedHome == home) return {};
    fs::path file = home / kLockFileName;
    // O_NOFOLLOW refuses a symlink at the lock file's name; O_CLOEXEC keeps spawned processes from
    // inheriting the descriptor and with it the lock.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string message = "cannot open " + file.string() + ": " + std::strerror(errno);
        logError("sandbox", message);
        return makeError("sandbox", message);
    }
    // A lock file someone else left there would let them pose as the running app.
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return makeError("sandbox", file.string() + " is not a lock file of this user");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        ::close(fd);
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; only that
        // case carries kHomeInUse, other failures have code 0.
        if (code == EWOULDBLOCK)
            return makeError("sandbox", "another process is using " + home.string(), kHomeInUse);
        return makeError("sandbox", "cannot lock " + file.string() + ": " + std::strerror(code));
    }
    // The earlier home's lock is dropped only once the new one is held, so any failure above
    // leaves the earlier claim in place.
    if (s_lockFd >= 0) ::close(s_lockFd);
    s_lockFd = fd;
    s_lockedHome = home;
    return {};
}

fs::path Sandbox::defaultHome() {
    return homeWhenNoneIsSet();
}
