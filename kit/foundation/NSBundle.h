#pragma once

#include "kit/foundation/Value.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A folder of read-only resources with an Info.plist: the main bundle is the built resources
/// folder. Resources are found by name and type in the bundle's top folder or a named
/// sub-folder; callers that want a tall-screen picture ask for its "-568h" name themselves.
/// The main bundle's folder is, in order: one set with setMainBundlePath, the environment
/// variable ZEPA_BUNDLE_DIR, or the build's bundle folder. Any queue: immutable once made.
class NSBundle {
public:
    explicit NSBundle(std::filesystem::path path);

    static std::shared_ptr<NSBundle> mainBundle();
    /// Points the main bundle at another folder (the app's command line, tests).
    static void setMainBundlePath(const std::filesystem::path& path);

    const std::filesystem::path& bundlePath() const { return m_path; }
    const std::filesystem::path& resourcePath() const { return m_path; }

    /// The resource's path, or nothing when it does not exist. An empty type means the name
    /// carries its extension (or the file has none); a type may start with a dot.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
    std::optional<std::string> pathForResource(
        std::string_view name, std::string_view type, std::string_view directory) const;
    /// Paths of the files of that type in the top folder or a sub-folder, sorted.
    std::vector<std::string> pathsForResourcesOfType(
        std::string_view type, std::string_view directory = {}) const;

    /// The Info.plist dictionary (empty when the bundle has none).
    const Value& infoDictionary() const { return m_info; }
    /// An Info key such as "CFBundleVersion"; a null value when missing.
    const Value& objectForInfoDictionaryKey(std::string_view key) const { return m_info[key]; }
    std::string bundleIdentifier() const;

private:
    std::filesystem::path m_path;
    Value m_info;
};
