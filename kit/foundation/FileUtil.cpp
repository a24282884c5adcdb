#include "kit/foundation/FileUtil.h"

#include "kit/foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

Error fileError(std::string_view what, const fs::path& path, int code) {
    return makeError("file", std::string(what) + " " + path.string() + ": " + std::strerror(code), code);
}

std::string temporarySuffix() {
    static thread_local std::mt19937_64 s_random {std::random_device {}()};
    return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(s_random() % 1000000000);
}

} // namespace

namespace FileUtil {

Result<std::vector<uint8_t>> readFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fileError("cannot open", path, errno);
    struct stat info { };
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return fileError("cannot read", path, EISDIR);
    }
    std::vector<uint8_t> bytes;
    if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int code = errno;
            ::close(fd);
            return fileError("cannot read", path, code);
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    return bytes;
}

Result<std::string> readTextFile(const fs::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return bytes.error();
    return std::string(bytes->begin(), bytes->end());
}

Result<void> writeFileAtomically(const fs::path& path, std::span<const uint8_t> bytes) {
    if (path.has_parent_path() && !isDirectory(path.parent_path())) {
        auto made = createDirectories(path.parent_path());
        if (!made) return made;
    }
    fs::path temporary = path;
    temporary += temporarySuffix();
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fileError("cannot create", temporary, errno);
    size_t written = 0;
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
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fileError("cannot flush", temporary, code);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        return fileError("cannot replace", path, code);
    }
    return {};
}

Result<void> writeFileAtomically(const fs::path& path, std::string_view text) {
    return writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Result<void> createDirectories(const fs::path& path, unsigned mode) {
    if (path.empty()) return makeError("file", "empty folder path");
    fs::path partial;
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
    return fs::exists(fs::symlink_status(path, ignored));
}

bool isDirectory(const fs::path& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

Result<void> removeItem(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) return fileError("cannot remove", path, error.value());
    return {};
}

Result<std::vector<std::string>> contentsOfDirectory(const fs::path& path) {
    std::error_code error;
    fs::directory_iterator entries(path, error);
    if (error) return fileError("cannot list", path, error.value());
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Result<void> copyItem(const fs::path& from, const fs::path& to) {
    if (fileExists(to)) return fileError("cannot copy over", to, EEXIST);
    std::error_code error;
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

std::optional<uint64_t> fileSize(const fs::path& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

} // namespace FileUtil
