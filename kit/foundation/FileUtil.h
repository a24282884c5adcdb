#pragma once

#include "kit/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Small file helpers in the manner of the platform's file manager: whole-file reads, atomic
/// writes, folders created with their parents, listing, copying and moving. Any queue.
namespace FileUtil {

/// Whole-file reads with no size cap that follow links and may block (a FIFO): for tests and
/// tools. The app reads through readRegularFile, or readKeptFile for what it keeps in its home.
[[nodiscard]] Result<std::vector<uint8_t>> readFile(const std::filesystem::path& path);
[[nodiscard]] Result<std::string> readTextFile(const std::filesystem::path& path);

/// Reads a file whole only when it is a regular file of at most `maxBytes` bytes: a FIFO, a
/// device or a folder is refused without blocking (the type is checked on the opened file, so
/// a swap after the check cannot slip through), and so is a file larger than the cap or one
/// that grows past it while being read.
[[nodiscard]] Result<std::vector<uint8_t>> readRegularFile(
    const std::filesystem::path& path, uint64_t maxBytes);

/// readRegularFile for a file the app keeps in its home (a cache entry, a stored document): a
/// link at the path is refused as well, so a read never leaves the app's folders.
[[nodiscard]] Result<std::vector<uint8_t>> readKeptFile(const std::filesystem::path& path, uint64_t maxBytes);
/// Whether a file the app keeps is there to be read, without reading it: a regular file (not a
/// link) of at least one byte that opens for reading, looked at without blocking.
bool hasKeptFile(const std::filesystem::path& path);
/// Whether a failed readKeptFile blames what stands at the path (a link, a FIFO, a socket, a
/// device, a folder, a file over the cap or one that cannot be read): a damaged entry, to be
/// removed and made again. A missing file and a transient error (isTransientError) are not.
bool isDamagedEntry(const Error& error);

/// Called with the path on the reading thread before each read of the readers above (tests that
/// tell which thread reads a file); none by default.
using ReadHook = std::function<void(const std::filesystem::path&)>;
void setReadHookForTesting(ReadHook hook);

/// Which file a path named when it was read: a change of any field means another file or new
/// content. A path that could not be looked at has the default stamp.
struct FileStamp {
    uint64_t device {0};
    uint64_t inode {0};
    int64_t size {-1};
    int64_t modifiedNanoseconds {0};
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const std::filesystem::path& path);

struct StampedBytes {
    std::vector<uint8_t> bytes;
    FileStamp stamp; // of the opened file
};
/// readRegularFile with the opened file's stamp, reading only its first `prefixBytes` bytes
/// (the whole file by default); the size cap holds for the whole file either way.
[[nodiscard]] Result<StampedBytes> readRegularFileStamped(
    const std::filesystem::path& path, uint64_t maxBytes, uint64_t prefixBytes = UINT64_MAX);

/// The name prefix of the temporary files writeFileAtomically makes beside their targets.
inline constexpr std::string_view kTemporaryInfix = ".tmp-";
/// Removes, below the folder, the temporary files interrupted atomic writes left (those of
/// this process excepted): regular files whose name is exactly one writeFileAtomically makes,
/// "<name>.tmp-<pid>-<nine digits>"; returns how many went. Links are not followed. The walk
/// may be long: not on the main queue.
size_t removeStaleTemporaryFiles(const std::filesystem::path& folder);

/// Whether a failed read may pass when tried again (the process is short of file handles or
/// memory): the file itself is not to blame.
bool isTransientError(const Error& error);

/// Renames an unusable file to "<name>.unreadable-<n>" beside it, so that nothing writes over
/// it; returns the new path.
[[nodiscard]] Result<std::filesystem::path> moveAside(const std::filesystem::path& path);

/// Writes to a temporary file beside the target, flushes it to disk and renames it over the
/// target, so readers see the old content or the whole new one. Creates missing parents.
[[nodiscard]] Result<void> writeFileAtomically(
    const std::filesystem::path& path, std::span<const uint8_t> bytes);
[[nodiscard]] Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view text);
/// For a file written in parts (a stream): a fresh name beside `path` to write it under, of the
/// kind writeFileAtomically makes, so that the sweep above removes one a kill cut short.
std::filesystem::path temporaryPathBeside(const std::filesystem::path& path);
/// Flushes the finished temporary file to disk and renames it over `path`, so readers see the
/// old content or the whole new one; the temporary file is removed when that fails.
[[nodiscard]] Result<void> replaceWithTemporary(
    const std::filesystem::path& temporary, const std::filesystem::path& path);

/// Creates the folder and its missing parents; new folders get the given mode.
[[nodiscard]] Result<void> createDirectories(const std::filesystem::path& path, unsigned mode = 0755);

bool fileExists(const std::filesystem::path& path);
bool isDirectory(const std::filesystem::path& path);
/// Removes a file or a folder with everything in it; a missing item is not an error.
[[nodiscard]] Result<void> removeItem(const std::filesystem::path& path);
/// removeItem for what is no longer needed (leftovers, stale cache files): a failure costs only
/// disk space, so it is logged under `domain` and goes no further.
void removeLeftover(const std::filesystem::path& path, std::string_view domain);
/// Names (not paths) of the folder's direct entries, sorted; an error when it cannot be read.
[[nodiscard]] Result<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& path);
/// Copies a file or a folder with its contents; fails when the target exists.
[[nodiscard]] Result<void> copyItem(const std::filesystem::path& from, const std::filesystem::path& to);
/// Moves (renames) a file or folder; fails when the target exists.
[[nodiscard]] Result<void> moveItem(const std::filesystem::path& from, const std::filesystem::path& to);
std::optional<uint64_t> fileSize(const std::filesystem::path& path);

} // namespace FileUtil
