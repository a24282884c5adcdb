/*
 * Wraps POSIX calls and std::filesystem into helpers that return Result, reporting failures as
 * "file" errors that carry errno. A reader opens one descriptor, checks it with fstat and hands it
 * to readToEnd, which reads in 64 KiB chunks and closes it on every path. An atomic write makes a
 * temporary file whose suffix carries the process id and a per-thread random tag, flushes it and
 * renames it over the target. removeStaleTemporaryFiles recognises exactly those names. A test
 * hook, shared under a mutex, runs before readFile and the regular-file readers.
 */
#include "kit/foundation/FileUtil.h"

#include "kit/foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The message holds the action, the path and strerror's text, and the errno goes along as the
// code, so isTransientError and isDamagedEntry can test it.
Error fileError(std::string_view what, const fs::path& path, int code) {
    return makeError("file", std::string(what) + " " + path.string() + ": " + std::strerror(code), code);
}

// Reads the open file to its end, or its first `limit` bytes, and closes it; more than maxBytes
// (a file that grows while it is read) is refused.
Result<std::vector<uint8_t>> readToEnd(
    int fd, const fs::path& path, off_t expected, uint64_t maxBytes, uint64_t limit = UINT64_MAX) {
    std::vector<uint8_t> bytes;
    // Reserves only up to the smallest of the stat size, the cap and the prefix limit, so a huge
    // reported size cannot force a huge allocation.
    if (expected > 0) bytes.reserve(static_cast<size_t>(std::min({uint64_t(expected), maxBytes, limit})));
    uint8_t buffer[65536];
    while (bytes.size() < limit) {
        // Asks for no more than remains before the prefix limit, so a prefix read stops exactly at
        // limit bytes.
        ssize_t got = ::read(fd, buffer, size_t(std::min<uint64_t>(sizeof buffer, limit - bytes.size())));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int code = errno;
            ::close(fd);
            return fileError("cannot read", path, code);
        }
        if (got == 0) break;
        // Written as a subtraction so it cannot overflow; bytes.size() never exceeds maxBytes
        // here. With a cap of 100 and 90 bytes held, a chunk of 20 is refused.
        if (static_cast<uint64_t>(got) > maxBytes - bytes.size()) {
            ::close(fd);
            return fileError("too large to read", path, EFBIG);
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return bytes;
}

// Folds seconds and nanoseconds of the modification time into one count, so a rewrite within the
// same second still changes the stamp.
FileUtil::FileStamp stampOfStatus(const struct stat& info) {
    return {uint64_t(info.st_dev), uint64_t(info.st_ino), int64_t(info.st_size),
        int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + int64_t(info.st_mtim.tv_nsec)};
}

constexpr size_t kTemporaryTagDigits = 9;

std::string temporarySuffix() {
    // One generator per thread, seeded once, so threads never share generator state.
    static thread_local std::mt19937_64 s_random {std::random_device {}()};
    // Always nine digits: the sweep takes no name this writer could not have made.
    std::string tag = std::to_string(s_random() % 1000000000);
    // Left-pads with zeros: a draw of 42 becomes "000000042".
    tag.insert(0, kTemporaryTagDigits - tag.size(), '0');
    // The suffix reads ".tmp-<pid>-<tag>", the shape that temporaryFileOwner parses back.
    return std::string(FileUtil::kTemporaryInfix) + std::to_string(::getpid()) + "-" + tag;
}

// An empty field counts as no digits, so "x.tmp--000000001" is rejected.
bool allDigits(std::string_view text) {
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that made a temporary file of writeFileAtomically, "<name>.tmp-<pid>-<9 digits>"
// exactly: a process id (no leading zero) and the writer's nine-digit tag.
std::optional<std::string_view> temporaryFileOwner(std::string_view name) {
    // The last infix is used, so a base name that itself holds ".tmp-" still parses. At position 0
    // there is no base name, and the name is refused.
    const size_t infix = name.rfind(FileUtil::kTemporaryInfix);
    if (infix == std::string_view::npos || infix == 0) return std::nullopt;
    std::string_view tail = name.substr(infix + FileUtil::kTemporaryInfix.size());
    const size_t dash = tail.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view pid = tail.substr(0, dash);
    std::string_view tag = tail.substr(dash + 1);
    // A pid has one to ten digits and no leading zero, matching std::to_string. For
    // "a.json.tmp-123-000000042" the owner is "123".
    if (!allDigits(pid) || pid.size() > 10 || pid.front() == '0') return std::nullopt;
    if (!allDigits(tag) || tag.size() != kTemporaryTagDigits) return std::nullopt;
    return pid;
}

std::mutex s_readHookMutex;
std::shared_ptr<const FileUtil::ReadHook> s_readHook;

void callReadHook(const fs::path& path) {
    // The hook is copied under the lock and called outside it. A hook that installs another hook
    // cannot deadlock, and the copy keeps the running hook alive if it is replaced meanwhile.
    std::shared_ptr<const FileUtil::ReadHook> hook;
    {
        std::lock_guard lock(s_readHookMutex);
        hook = s_readHook;
    }
    if (hook) (*hook)(path);
}

Result<FileUtil::StampedBytes> readRegularFileOpenedWith(
    const fs::path& path, uint64_t maxBytes, uint64_t prefixBytes, int extraFlags) {
    callReadHook(path);
    // O_NONBLOCK: opening a FIFO with no writer would wait for one.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags);
    if (fd < 0) return fileError("cannot open", path, errno);
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        int code = errno;
        ::close(fd);
        return fileError("cannot read", path, code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return makeError("file", "not a regular file: " + path.string(), EINVAL);
    }
    // Checks the size before reading; readToEnd checks the cap again for a file that grows after
    // fstat.
    if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return fileError("too large to read", path, EFBIG);
    }
    // prefixBytes is the read limit, but the cap above was checked against the whole file's size.
    auto bytes = readToEnd(fd, path, info.st_size, maxBytes, prefixBytes);
    if (!bytes) return bytes.error();
    return FileUtil::StampedBytes {std::move(*bytes), stampOfStatus(info)};
}

} // namespace

namespace FileUtil {

void setReadHookForTesting(ReadHook hook) {
    std::lock_guard lock(s_readHookMutex);
    // An empty function clears the hook rather than storing a callable that would throw.
    s_readHook = hook ? std::make_shared<const ReadHook>(std::move(hook)) : nullptr;
}

Result<std::vector<uint8_t>> readFile(const fs::path& path) {
    callReadHook(path);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fileError("cannot open", path, errno);
    struct stat info { };
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return fileError("cannot read", path, EISDIR);
    }
    // readFile passes the largest cap, so only a read error stops it.
    return readToEnd(fd, path, info.st_size, std::numeric_limits<uint64_t>::max());
}

Result<std::vector<uint8_t>> readRegularFile(const fs::path& path, uint64_t maxBytes) {
    auto file = readRegularFileStamped(path, maxBytes);
    if (!file) return file.error();
    return std::move(file->bytes);
}

FileStamp stampOf(const fs::path& path) {
    struct stat info { };
    // stat follows links, unlike the fstat on an opened file, and a failure returns the default
    // stamp with size -1.
    if (::stat(path.c_str(), &info) != 0) return {};
    return stampOfStatus(info);
}

Result<StampedBytes> readRegularFileStamped(const fs::path& path, uint64_t maxBytes, uint64_t prefixBytes) {
    return readRegularFileOpenedWith(path, maxBytes, prefixBytes, 0);
}

Result<std::vector<uint8_t>> readKeptFile(const fs::path& path, uint64_t maxBytes) {
    // O_NOFOLLOW: a link fails with ELOOP instead of leading into another folder.
    auto file = readRegularFileOpenedWith(path, maxBytes, UINT64_MAX, O_NOFOLLOW);
    if (!file) return file.error();
    return std::move(file->bytes);
}

bool hasKeptFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info { };
    // An empty file counts as absent.
    const bool found = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    ::close(fd);
    return found;
}

bool isDamagedEntry(const Error& error) {
    // ELOOP from O_NOFOLLOW, EFBIG from the cap and EINVAL from a non-regular file all count as
    // damage; ENOENT and the transient codes do not.
    return error.domain == "file" && error.code != ENOENT && !isTransientError(error);
}

Result<std::string> readTextFile(const fs::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return bytes.error();
    return std::string(bytes->begin(), bytes->end());
}

namespace {

// A temporary that cannot take the name's place is removed, not left beside it.
Result<void> renameIntoPlace(const fs::path& temporary, const fs::path& path) {
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fileError("cannot replace", path, code);
    }
    return {};
}

} // namespace

Result<void> writeFileAtomically(const fs::path& path, std::span<const uint8_t> bytes) {
    // Creates parents only when missing, so an existing folder costs no mkdir calls.
    if (path.has_parent_path() && !isDirectory(path.parent_path())) {
        auto made = createDirectories(path.parent_path());
        if (!made) return made;
    }
    fs::path temporary = path;
    temporary += temporarySuffix();
    // O_EXCL fails rather than writing into a file that already has this name.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fileError("cannot create", temporary, errno);
    size_t written = 0;
    // Loops because write may take only part of the buffer or be interrupted.
    while (written < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            int code = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return fileError("cannot write", temporary, code);
        }
        written += static_cast<size_t>(put);
    }
    // The data reaches disk before the rename, so the target never names an unflushed file. A
    // close error counts as a failure too.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fileError("cannot flush", temporary, code);
    }
    return renameIntoPlace(temporary, path);
}

fs::path temporaryPathBeside(const fs::path& path) {
    fs::path temporary = path;
    temporary += temporarySuffix();
    return temporary;
}

Result<void> replaceWithTemporary(const fs::path& temporary, const fs::path& path) {
    int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fileError("cannot open", temporary, errno);
    // Keeps the first failure: an fsync error wins over a later close error.
    int code = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code != 0) {
        ::unlink(temporary.c_str());
        return fileError("cannot flush", temporary, code);
    }
    return renameIntoPlace(temporary, path);
}

Result<void> writeFileAtomically(const fs::path& path, std::string_view text) {
    return writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Result<void> createDirectories(const fs::path& path, unsigned mode) {
    if (path.empty()) return makeError("file", "empty folder path");
    fs::path partial;
    // mkdir runs on each prefix, so "a/b/c" tries "a", "a/b" and "a/b/c". EEXIST is ignored even
    // for a plain file, and the final isDirectory check catches that case.
    for (const auto& part : path) {
        partial /= part;
        if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return fileError("cannot create folder", partial, errno);
    }
    if (!isDirectory(path)) return fileError("not a folder", path, ENOTDIR);
    return {};
}

bool fileExists(const fs::path& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return fs::exists(fs::symlink_status(path, ignored));
}

bool isDirectory(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

Result<void> removeItem(const fs::path& path) {
    std::error_code error;
    // remove_all reports no error for a missing path, which keeps removeItem quiet on absent
    // items.
    fs::remove_all(path, error);
    if (error) return fileError("cannot remove", path, error.value());
    return {};
}

void removeLeftover(const fs::path& path, std::string_view domain) {
    if (auto removed = removeItem(path); !removed) logWarning(std::string(domain), removed.error().message);
}

Result<std::vector<std::string>> contentsOfDirectory(const fs::path& path) {
    std::error_code error;
    fs::directory_iterator entries(path, error);
    if (error) return fileError("cannot list", path, error.value());
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no order, so the names are sorted to keep results stable.
    std::sort(names.begin(), names.end());
    return names;
}

Result<void> copyItem(const fs::path& from, const fs::path& to) {
    if (fileExists(to)) return fileError("cannot copy over", to, EEXIST);
    std::error_code error;
    // copy_symlinks copies links as links rather than copying what they point to.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) return fileError("cannot copy", from, error.value());
    return {};
}

Result<void> moveItem(const fs::path& from, const fs::path& to) {
    if (fileExists(to)) return fileError("cannot move over", to, EEXIST);
    std::error_code error;
    fs::rename(from, to, error);
    if (error) return fileError("cannot move", from, error.value());
    return {};
}

size_t removeStaleTemporaryFiles(const fs::path& folder) {
    // Files of this process are skipped because its own writes may still be in progress.
    const std::string mine = std::to_string(::getpid());
    std::vector<fs::path> stale;
    std::error_code error;
    fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    // The walk stops at the first error, and paths are collected before any unlink so that removal
    // does not disturb the iteration.
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        auto owner = temporaryFileOwner(name);
        std::error_code ignored;
        if (owner && *owner != mine && entries->is_regular_file(ignored)) stale.push_back(entries->path());
    }
    size_t removed = 0;
    for (const auto& path : stale)
        if (::unlink(path.c_str()) == 0) ++removed;
    if (removed > 0) logInfo("file", "removed " + std::to_string(removed) + " files of interrupted writes");
    return removed;
}

bool isTransientError(const Error& error) {
    // Only a shortage of descriptors or memory counts as transient.
    return error.domain == "file" && (error.code == EMFILE || error.code == ENFILE || error.code == ENOMEM);
}

Result<fs::path> moveAside(const fs::path& path) {
    // Takes the first free name: "x.unreadable-1", then "-2" if that exists. After 999 taken names
    // it fails with EEXIST.
    for (int n = 1; n < 1000; ++n) {
        fs::path aside = path;
        aside += ".unreadable-" + std::to_string(n);
        if (fileExists(aside)) continue;
        if (::rename(path.c_str(), aside.c_str()) != 0) return fileError("cannot move aside", path, errno);
        logWarning("file", "kept unreadable " + path.string() + " as " + aside.filename().string());
        return aside;
    }
    return fileError("cannot move aside", path, EEXIST);
}

std::optional<uint64_t> fileSize(const fs::path& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    // Any error, a missing file included, gives nullopt rather than a size.
    if (error) return std::nullopt;
    return size;
}

} // namespace FileUtil
