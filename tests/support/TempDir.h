#pragma once

#include <filesystem>
#include <string>

/// A fresh folder under the system's temporary folder, removed with everything in it when the
/// object goes away. For tests only.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

/// Folder of checked-in test data (tests/data).
std::filesystem::path testDataDir();
/// The built resource bundle.
std::filesystem::path testBundleDir();
/// Where tests leave snapshot pictures for people to look at: $ZEPA_SNAPSHOT_DIR, else
/// snapshots/ beside the bundle. Created when missing.
std::filesystem::path snapshotDir();
