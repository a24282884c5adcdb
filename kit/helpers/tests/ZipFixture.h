/*
 * Writes zip archives for tests from a list of entries through minizip, each entry deflated or
 * stored and optionally marked as a Unix symbolic link. writeTruncatedZipFixture first builds the
 * full archive with writeZipFixture, reads it back whole with readZipFixtureBytes, then overwrites
 * the file with a shorter copy.
 */
#pragma once

// Builds small zip archives for tests, hostile ones included: any entry name, symbolic-link
// entries and archives cut short. Header-only so other suites can share it.

#include <minizip/zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

// One archive member. The name is written as given. symlink puts Unix link mode bits in the
// external attributes, and stored selects method 0 instead of deflate.
struct ZipFixtureEntry {
    std::string name;
    std::string data;
    bool symlink {false};
    bool stored {false};
};

inline bool writeZipFixture(const std::filesystem::path& path, const std::vector<ZipFixtureEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const auto& entry : entries) {
        zip_fileinfo info {};
        unsigned long madeBy = 0;
        if (entry.symlink) {
            // The Unix mode occupies the high 16 bits of the external attributes, so S_IFLNK with
            // 0777 permissions is shifted up by 16. It is paired with the Unix host written into
            // madeBy below.
            info.external_fa = static_cast<unsigned long>(S_IFLNK | 0777) << 16;
            madeBy = 3u << 8; // Unix host
        }
        int method = entry.stored ? 0 : Z_DEFLATED;
        // Once any step fails, ok short-circuits every later open, write and close. The loop still
        // runs to the end, and zipClose is still reached.
        ok = ok
            && zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                   method, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                   0, madeBy, 0, 0)
                == ZIP_OK;
        // Empty data skips the write call. The entry is still opened and closed, which gives a
        // zero-length member.
        if (ok && !entry.data.empty())
            ok = zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size()))
                == ZIP_OK;
        if (ok) ok = zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose is evaluated first, so the handle is closed even when an earlier step failed. Both
    // results must succeed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

inline std::string readZipFixtureBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Builds the archive, then drops its last `drop` bytes (a download cut short).
inline bool writeTruncatedZipFixture(
    const std::filesystem::path& path, const std::vector<ZipFixtureEntry>& entries, size_t drop) {
    if (!writeZipFixture(path, entries)) return false;
    std::string bytes = readZipFixtureBytes(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // drop is clamped to the file size. Dropping 10 bytes from a 300-byte archive writes 290, and
    // a drop larger than the file leaves it empty instead of underflowing the subtraction.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() - std::min(drop, bytes.size())));
    return static_cast<bool>(out);
}
