/*
 * Builds a Unix socket address that names the socket through an open descriptor of its folder, so
 * the address stays short however long the real path is. The object owns that descriptor, closing
 * it on destruction or when a move overwrites it, and a moved-from object holds -1. bind and
 * connect pass the stored sockaddr_un as it is and turn a failure into an Error carrying errno.
 */
#include "kit/foundation/UnixSocketAddress.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* kDomain = "socket";

Error failure(const std::string& message, int code = 0) {
    return makeError(kDomain, message, code);
}

/// A failed call's error, with errno as it was.
Error callFailed(const char* call) {
    // Saved first, since building the message allocates and may change errno; restored so callers
    // can still read it.
    const int error = errno;
    Error failed = failure(std::string(call) + ": " + std::strerror(error), error);
    errno = error;
    return failed;
}

} // namespace

Result<UnixSocketAddress> UnixSocketAddress::at(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // A path ending in a separator, "." or ".." has no last name to bind.
    if (name.empty() || name == "." || name == "..")
        return failure("not a socket's name: " + path.string(), EINVAL);
    // A bare name is looked up in the working folder.
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    const int folder = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return callFailed(("cannot open " + parent.string()).c_str());
    // Built before the check, so that the folder is closed on every way out.
    UnixSocketAddress address(folder, name);
    const std::string shortPath = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    // The terminating NUL must fit as well, hence >= rather than >.
    if (shortPath.size() >= sizeof address.m_address.sun_path)
        return failure("the socket's name is too long: " + name, ENAMETOOLONG);
    address.m_address.sun_family = AF_UNIX;
    std::memcpy(address.m_address.sun_path, shortPath.c_str(), shortPath.size() + 1);
    return address;
}

UnixSocketAddress::UnixSocketAddress(int folder, std::string name)
    : m_folder(folder)
    , m_name(std::move(name)) { }

UnixSocketAddress::UnixSocketAddress(UnixSocketAddress&& other) noexcept
    : m_folder(std::exchange(other.m_folder, -1))
    , m_name(std::move(other.m_name))
    , m_address(other.m_address) { }

UnixSocketAddress& UnixSocketAddress::operator=(UnixSocketAddress&& other) noexcept {
    // Without this a self-move would close the descriptor it keeps.
    if (this == &other) return *this;
    if (m_folder >= 0) ::close(m_folder);
    m_folder = std::exchange(other.m_folder, -1);
    m_name = std::move(other.m_name);
    m_address = other.m_address;
    return *this;
}

UnixSocketAddress::~UnixSocketAddress() {
    if (m_folder >= 0) ::close(m_folder);
}

Result<void> UnixSocketAddress::bind(int fd) const {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) != 0)
        return callFailed("bind");
    return {};
}

Result<void> UnixSocketAddress::connect(int fd) const {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) != 0)
        return callFailed("connect");
    return {};
}
