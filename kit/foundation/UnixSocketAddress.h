#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

/// The address of a Unix socket at a path of any length. A socket's address holds at most 107
/// bytes, far less than a path may: the socket's folder is opened (O_PATH) and the socket named
/// through it, as /proc/self/fd/<n>/<name>, which always fits. The folder stays open while the
/// object lives, so the address means the same folder however the path is changed meanwhile, and
/// only in this process. Any queue.
class UnixSocketAddress {
public:
    /// Opens the folder of `path`; fails when it cannot be opened or the last part of `path` is
    /// not a name that fits.
    [[nodiscard]] static Result<UnixSocketAddress> at(const std::filesystem::path& path);

    UnixSocketAddress(UnixSocketAddress&& other) noexcept;
    UnixSocketAddress& operator=(UnixSocketAddress&& other) noexcept;
    ~UnixSocketAddress();

    /// The open folder: what stands at name() is looked at through it (fstatat), in the same
    /// folder the socket is bound or reached in.
    int folder() const { return m_folder; }
    /// The socket's name in folder().
    const std::string& name() const { return m_name; }
    /// The short path that names the socket in this process while the object lives.
    std::string shortPath() const { return m_address.sun_path; }

    /// bind() and connect() of `fd` to the address; on failure the error's code is the errno,
    /// which is also left set.
    [[nodiscard]] Result<void> bind(int fd) const;
    [[nodiscard]] Result<void> connect(int fd) const;

private:
    UnixSocketAddress(int folder, std::string name);

    int m_folder {-1};
    std::string m_name;
    sockaddr_un m_address {};
};
