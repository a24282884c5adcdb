/*
 * Finds resource files inside a bundle folder. The process-wide main bundle is built on first use
 * under a mutex; its path is the one set with setMainBundlePath, else ZEPA_BUNDLE_DIR, else a
 * build-time default or "bundle". Each lookup joins a name and a type into a file name, and
 * refuses relative paths that are absolute or contain "..". The constructor reads Info.plist once
 * into m_info, and only when it is a dictionary; bundleIdentifier reads from it.
 */
#include "kit/foundation/NSBundle.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Guards both s_mainBundle and s_mainPath, so setting a path and building the bundle never
// interleave.
std::mutex s_mutex;
std::shared_ptr<NSBundle> s_mainBundle;
fs::path s_mainPath;

fs::path defaultMainPath() {
    // An empty variable counts as unset.
    if (const char* path = std::getenv("ZEPA_BUNDLE_DIR"); path && *path) return path;
#ifdef ZEPA_DEFAULT_BUNDLE_DIR
    return ZEPA_DEFAULT_BUNDLE_DIR;
#else
    return "bundle";
#endif
}

std::string fileName(std::string_view name, std::string_view type) {
    // A leading dot is dropped, so "png" and ".png" both give "icon.png"; an empty type gives the
    // bare name.
    if (!type.empty() && type.front() == '.') type.remove_prefix(1);
    std::string file(name);
    if (!type.empty()) {
        file.push_back('.');
        file.append(type);
    }
    return file;
}

// Resource names come from code, but keep any that climb out of the bundle from resolving.
bool staysInside(std::string_view relative) {
    fs::path path(relative);
    if (path.is_absolute()) return false;
    // Each component is checked, so "a/../b" is refused even though it would end up inside.
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

} // namespace

NSBundle::NSBundle(fs::path path)
    : m_path(std::move(path)) {
    fs::path info = m_path / "Info.plist";
    // A missing Info.plist leaves m_info default-constructed without a warning.
    if (!FileUtil::fileExists(info)) return;
    auto read = PropertyList::readFile(info);
    if (read && read->isDict())
        m_info = std::move(*read);
    else
        logWarning("bundle", "unreadable Info.plist in " + m_path.string());
}

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
    std::lock_guard lock(s_mutex);
    if (!s_mainBundle)
        s_mainBundle = std::make_shared<NSBundle>(s_mainPath.empty() ? defaultMainPath() : s_mainPath);
    return s_mainBundle;
}

void NSBundle::setMainBundlePath(const fs::path& path) {
    std::lock_guard lock(s_mutex);
    s_mainPath = path;
    // Holders of the old shared_ptr keep that bundle; the next mainBundle call builds one at the
    // new path.
    s_mainBundle.reset();
}

std::optional<std::string> NSBundle::pathForResource(std::string_view name, std::string_view type) const {
    return pathForResource(name, type, {});
}

std::optional<std::string> NSBundle::pathForResource(
    std::string_view name, std::string_view type, std::string_view directory) const {
    if (name.empty()) return std::nullopt;
    std::string file = fileName(name, type);
    if (!staysInside(file) || !staysInside(directory)) return std::nullopt;
    fs::path path = directory.empty() ? m_path / file : m_path / directory / file;
    if (!FileUtil::fileExists(path)) return std::nullopt;
    return path.string();
}

std::vector<std::string> NSBundle::pathsForResourcesOfType(
    std::string_view type, std::string_view directory) const {
    std::vector<std::string> paths;
    if (!staysInside(directory)) return paths;
    if (!type.empty() && type.front() == '.') type.remove_prefix(1);
    fs::path folder = directory.empty() ? m_path : m_path / directory;
    // Gives ".png" for "png", matching path::extension(), which keeps its dot.
    std::string extension = fileName("", type);
    auto names = FileUtil::contentsOfDirectory(folder);
    if (!names) return paths;
    for (const auto& name : *names) {
        fs::path path = folder / name;
        if (type.empty() || path.extension() == extension) paths.push_back(path.string());
    }
    return paths;
}

std::string NSBundle::bundleIdentifier() const {
    return m_info["CFBundleIdentifier"].asString();
}
