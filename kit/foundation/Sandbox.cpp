#include "kit/foundation/Sandbox.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kFolderMode = 0700;

std::mutex s_mutex;
fs::path s_home;
bool s_created = false;

fs::path defaultHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "zepa";
    if (const char* user = std::getenv("HOME"); user && *user) return fs::path(user) / ".local/share/zepa";
    return fs::temp_directory_path() / "zepa";
}

void makeFolder(const fs::path& path) {
    auto made = FileUtil::createDirectories(path, kFolderMode);
    if (!made) {
        logError("sandbox", made.error().message);
        return;
    }
    // A folder left by an older run may be wider open than the user's own.
    ::chmod(path.c_str(), kFolderMode);
}

void createLocked(const fs::path& home) {
    for (const char* folder : {"", "Documents", "Library", "Library/Preferences", "Library/Caches",
             "Library/Application Support", "tmp"})
        makeFolder(home / folder);
}

fs::path currentHome() {
    std::lock_guard lock(s_mutex);
    if (s_home.empty()) s_home = defaultHome();
    if (!s_created) {
        createLocked(s_home);
        s_created = true;
    }
    return s_home;
}

} // namespace

void Sandbox::setHome(const fs::path& home) {
    std::lock_guard lock(s_mutex);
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
    if (s_home.empty()) s_home = defaultHome();
    createLocked(s_home);
    s_created = true;
}

fs::path NSHomeDirectory() {
    return Sandbox::home();
}
fs::path NSTemporaryDirectory() {
    return Sandbox::tmp();
}
