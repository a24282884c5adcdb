/*
 * Unpacks a zip archive into a destination folder by way of a hidden staging folder beside it. A
 * first pass reads every entry header and refuses the whole archive, before anything is written,
 * for a bad name, a symbolic link, encryption, too many entries or too many declared bytes. A
 * second pass writes each entry into staging, holding it to its declared size and checksum. The
 * staged tree is then renamed onto the destination, or merged into it when the folder exists, and
 * the staging guard removes whatever is left behind.
 */
#include "kit/helpers/ZipArchiveReader.h"

#include "kit/foundation/Log.h"

#include <minizip/unzip.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "zip";
// The name buffer holds this many bytes plus a terminating zero; a longer name is refused, not cut
// short.
constexpr size_t kMaxNameLength = 1024;
constexpr size_t kBufferSize = 64 * 1024;
// The high byte of an entry's "version made by" field names the host system; only Unix entries
// carry a file mode in their external attributes.
constexpr unsigned kUnixHost = 3;

// Every refusal goes through here, so each one is logged as it is made.
Error zipError(const std::string& message) {
    logWarning(kDomain, message);
    return makeError(kDomain, message);
}

// For a Unix entry, the upper 16 bits of the external attributes hold the mode; a link stored as
// 0120777 << 16 masks to S_IFLNK. Entries from other hosts are never taken as links.
bool isUnixSymlink(const unz_file_info64& info) {
    if ((info.version >> 8) != kUnixHost) return false;
    unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
    return (mode & S_IFMT) == S_IFLNK;
}

/// Closes the archive on every way out.
class ArchiveHandle {
public:
    // unzOpen64 may give null; callers check get() first, and the destructor closes only an open
    // archive.
    explicit ArchiveHandle(const std::string& path)
        : m_file(unzOpen64(path.c_str())) { }
    ~ArchiveHandle() {
        if (m_file) unzClose(m_file);
    }
    ArchiveHandle(const ArchiveHandle&) = delete;
    ArchiveHandle& operator=(const ArchiveHandle&) = delete;
    unzFile get() const { return m_file; }

private:
    unzFile m_file;
};

/// Removes the staging folder unless it was moved into place.
class StagingFolder {
public:
    explicit StagingFolder(fs::path path)
        : m_path(std::move(path)) { }
    // After a rename into place the path is gone and there is nothing to remove; after a merge it
    // removes the folders whose contents were moved out.
    ~StagingFolder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// The staging folder shares the destination's parent, so moving it into place is a rename within
// one folder. The pid, clock ticks and counter keep concurrent calls apart: "/a/pack" stages in
// "/a/.pack.unzip-<pid>-<ticks>-0".
fs::path stagingPathFor(const fs::path& destination) {
    static std::atomic<uint64_t> s_counter {0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name = ".";
    name += destination.filename().string();
    name += ".unzip-" + std::to_string(getpid()) + "-" + std::to_string(stamp) + "-"
        + std::to_string(s_counter++);
    return destination.parent_path() / name;
}

struct Entry {
    std::string name;
    bool isDirectory {false};
    uint64_t declaredSize {0};
};

// Passing kMaxNameLength leaves the buffer's last byte zero, while size_filename reports the full
// length, so an over-long name is caught even though only part of it was copied. The folder flag
// is read from the raw name because sanitizing drops the trailing slash.
Result<Entry> readEntryHeader(unzFile archive, unz_file_info64& info) {
    std::vector<char> name(kMaxNameLength + 1, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, name.data(), kMaxNameLength, nullptr, 0, nullptr, 0)
        != UNZ_OK)
        return zipError("cannot read an entry header");
    if (info.size_filename == 0 || info.size_filename > kMaxNameLength)
        return zipError("entry name is empty or too long");
    std::string raw(name.data(), info.size_filename);
    if (raw.find('\0') != std::string::npos) return zipError("entry name holds a zero byte");
    if (isUnixSymlink(info)) return zipError("entry is a symbolic link: " + raw);
    // Bit 0 of the general-purpose flag marks an encrypted entry.
    if (info.flag & 1) return zipError("entry is encrypted: " + raw);
    bool isDirectory = raw.back() == '/' || raw.back() == '\\';
    auto safe = ZipArchiveReader::sanitizedEntryName(raw);
    if (!safe) return safe.error();
    return Entry {std::move(*safe), isDirectory, info.uncompressed_size};
}

// O_NOFOLLOW refuses to write through a link at the target, and O_TRUNC overwrites a file already
// staged under the same name. Returns the bytes written.
Result<uint64_t> extractEntry(unzFile archive, const Entry& entry, const fs::path& target) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return zipError("cannot open entry " + entry.name);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        unzCloseCurrentFile(archive);
        return zipError("cannot create " + entry.name + ": " + std::strerror(errno));
    }
    std::vector<char> buffer(kBufferSize);
    uint64_t written = 0;
    std::string failure;
    for (;;) {
        int count = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
        // Zero is the end of the entry's data; a negative count is a minizip error.
        if (count == 0) break;
        if (count < 0) {
            failure = "damaged data in " + entry.name;
            break;
        }
        written += static_cast<uint64_t>(count);
        // The header's size is what the limits were checked against; more data is a lie.
        if (written > entry.declaredSize) {
            failure = "entry " + entry.name + " is larger than its header says";
            break;
        }
        if (::write(fd, buffer.data(), static_cast<size_t>(count)) != count) {
            failure = "cannot write " + entry.name;
            break;
        }
    }
    ::close(fd);
    // The checksum is reported on close, so it is checked after the loop; a read or write failure
    // is reported ahead of it.
    int closed = unzCloseCurrentFile(archive);
    if (!failure.empty()) return zipError(failure);
    if (closed == UNZ_CRCERROR) return zipError("checksum mismatch in " + entry.name);
    if (closed != UNZ_OK) return zipError("cannot finish entry " + entry.name);
    // With 100 bytes declared and 80 written, the entry is refused, as it is with 101 written
    // inside the loop.
    if (written != entry.declaredSize)
        return zipError("entry " + entry.name + " is shorter than its header says");
    return written;
}

Result<ZipInfo> extractAll(const std::string& path, const fs::path& staging, const ZipUnpackLimits& limits) {
    ArchiveHandle archive(path);
    if (!archive.get()) return zipError("cannot open archive " + path);
    unz_global_info64 global {};
    if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK)
        return zipError("cannot read the archive directory");
    // Checked again while walking, because the walk, not this count, decides how many entries are
    // written.
    if (global.number_entry > limits.maxEntries) return zipError("archive holds too many entries");

    // First pass: names and declared sizes, so a hostile archive writes nothing at all.
    std::vector<Entry> entries;
    uint64_t declaredTotal = 0;
    int step = unzGoToFirstFile(archive.get());
    while (step == UNZ_OK) {
        unz_file_info64 info {};
        auto entry = readEntryHeader(archive.get(), info);
        if (!entry) return entry.error();
        declaredTotal += entry->declaredSize;
        // The running total is checked after each header, so a bomb is refused before its first
        // byte is written.
        if (declaredTotal > limits.maxTotalBytes) return zipError("archive unpacks to more than the limit");
        entries.push_back(std::move(*entry));
        if (entries.size() > limits.maxEntries) return zipError("archive holds too many entries");
        step = unzGoToNextFile(archive.get());
    }
    if (step != UNZ_END_OF_LIST_OF_FILE) return zipError("archive directory is damaged");

    ZipInfo info;
    std::error_code error;
    // The second walk follows the same order as the first, so each Entry lines up with the
    // archive's current file.
    step = unzGoToFirstFile(archive.get());
    for (const Entry& entry : entries) {
        if (step != UNZ_OK) return zipError("archive directory is damaged");
        fs::path target = staging / entry.name;
        if (entry.isDirectory) {
            fs::create_directories(target, error);
            if (error) return zipError("cannot create folder " + entry.name);
        } else {
            fs::create_directories(target.parent_path(), error);
            if (error) return zipError("cannot create folder for " + entry.name);
            auto written = extractEntry(archive.get(), entry, target);
            if (!written) return written.error();
            // totalSize counts file bytes only, while entryCount also counts folders.
            info.totalSize += *written;
        }
        ++info.entryCount;
        step = unzGoToNextFile(archive.get());
    }
    return info;
}

/// Moves the staged tree into an existing destination, replacing what is there by name. A
/// symbolic link found in the destination is replaced, never followed.
Result<void> mergeInto(const fs::path& from, const fs::path& to) {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(from, error)) {
        fs::path target = to / item.path().filename();
        // symlink_status sees a link at the target as a link, so the branches below never follow
        // it.
        auto existing = fs::symlink_status(target, error);
        bool stagedIsDirectory = item.is_directory(error) && !item.is_symlink(error);
        // Only a real staged folder merges into a real existing folder; anything else at the
        // target is removed and the staged item renamed over it.
        if (stagedIsDirectory && fs::is_directory(existing)) {
            auto merged = mergeInto(item.path(), target);
            if (!merged) return merged;
            continue;
        }
        if (fs::exists(existing) || fs::is_symlink(existing)) {
            fs::remove_all(target, error);
            if (error) return zipError("cannot replace " + target.string());
        }
        fs::rename(item.path(), target, error);
        if (error) return zipError("cannot move " + target.string() + " into place");
    }
    if (error) return zipError("cannot list the staging folder");
    return {};
}

Result<ZipInfo> unzipInto(
    const std::string& path, const fs::path& destination, const ZipUnpackLimits& limits) {
    // The staging folder is named after the destination's last component and placed beside it, so
    // there must be one.
    if (destination.empty() || !destination.has_filename()) return zipError("no destination folder");
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error) return zipError("cannot create " + destination.parent_path().string());
    StagingFolder staging(stagingPathFor(destination));
    if (!fs::create_directory(staging.path(), error) || error)
        return zipError("cannot create a staging folder");

    auto info = extractAll(path, staging.path(), limits);
    if (!info) return info;

    // A missing destination takes the whole staged tree in one rename; an existing folder is
    // merged into; a file or link there is refused.
    auto status = fs::symlink_status(destination, error);
    if (!fs::exists(status)) {
        fs::rename(staging.path(), destination, error);
        if (error) return zipError("cannot move the unpacked archive into place");
        return info;
    }
    if (!fs::is_directory(status)) return zipError("destination is not a folder: " + destination.string());
    auto merged = mergeInto(staging.path(), destination);
    if (!merged) return merged.error();
    return info;
}

} // namespace

// Backslashes become slashes, and empty or "." parts are dropped: "a\\.\\b//c/" gives "a/b/c". A
// ".." anywhere, a leading slash or a drive such as "C:x" is refused. Looping while start <= size
// reads the part after the last slash, and start = end + 1 then passes the end.
Result<std::string> ZipArchiveReader::sanitizedEntryName(const std::string& name) {
    std::string normalized = name;
    for (char& c : normalized)
        if (c == '\\') c = '/';
    if (normalized.empty()) return zipError("entry name is empty");
    if (normalized.front() == '/') return zipError("entry name is absolute: " + name);
    if (normalized.size() >= 2 && normalized[1] == ':') return zipError("entry name has a drive: " + name);
    std::string result;
    size_t start = 0;
    while (start <= normalized.size()) {
        size_t end = normalized.find('/', start);
        if (end == std::string::npos) end = normalized.size();
        std::string part = normalized.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return zipError("entry name leaves the folder: " + name);
        if (!result.empty()) result += '/';
        result += part;
    }
    if (result.empty()) return zipError("entry name names no file: " + name);
    return result;
}

// "a/./b/" normalizes to "a/b/", whose filename is empty, so the parent "a/b" is used. The
// delegate is still given the caller's own destination string.
Result<ZipInfo> ZipArchiveReader::unzipFileAtPath(const std::string& path, const std::string& destination,
    ZipArchiveDelegate* delegate, ZipUnpackLimits limits) {
    fs::path target = fs::path(destination).lexically_normal();
    if (!target.has_filename()) target = target.parent_path();
    auto info = unzipInto(path, target, limits);
    if (delegate) {
        if (info)
            delegate->zipArchiveDidUnzipArchiveAtPath(path, *info, destination);
        else
            delegate->zipArchiveDidFailToUnzipArchiveAtPath(path, destination, info.error());
    }
    return info;
}
