/*
 * Makes each TempDir a fresh folder through mkdtemp and removes it, with everything in it, on
 * destruction, never throwing; also gives the test data, bundle and snapshot folders.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <system_error>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zepa-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    // When mkdtemp fails, the path is the pattern's text, and no folder was made.
    m_path = made ? std::filesystem::path(made) : std::filesystem::path(pattern);
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path testDataDir() {
    return ZEPA_TEST_DATA_ROOT;
}

std::filesystem::path testBundleDir() {
    return ZEPA_TEST_BUNDLE_DIR;
}

std::filesystem::path snapshotDir() {
    const char* chosen = std::getenv("ZEPA_SNAPSHOT_DIR");
    std::filesystem::path dir
        = chosen ? std::filesystem::path(chosen) : testBundleDir().parent_path() / "snapshots";
    std::error_code ignored;
    // Failure is ignored: the folder is returned whether or not it exists.
    std::filesystem::create_directories(dir, ignored);
    return dir;
}
