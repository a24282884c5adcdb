/*
 * Checks UnixSocketAddress::at, which lets an AF_UNIX socket bind or connect at a path longer than
 * sockaddr_un's sun_path. It does this by holding the socket's folder as a descriptor and naming
 * the socket within it. A refused path comes back as an error whose code is the errno, and a
 * failed connect reports its errno the same way.
 */
#include "kit/foundation/UnixSocketAddress.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

/// A folder under `root` whose path is `length` characters long.
std::filesystem::path folderOfLength(const std::filesystem::path& root, size_t length) {
    std::filesystem::path folder = root;
    // The +1 counts the separator each appended component brings. For a 20-character root and
    // length 600, the loop adds 200, 200 and then 177 'd's, ending at exactly 600. No component
    // exceeds 200 characters, which is below the usual 255-byte limit on one name.
    while (folder.string().size() + 1 < length) {
        const size_t room = length - folder.string().size() - 1;
        folder /= std::string(std::min<size_t>(room, 200), 'd');
    }
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(UnixSocketAddressTests, ASocketDeeperThanAnAddressHoldsIsBoundAndReached) {
    TempDir dir;
    const auto path = folderOfLength(dir.path(), 600) / "socket";
    // The whole path cannot fit in a socket address, so the bind and connect below have to go
    // through the folder and the name.
    ASSERT_GT(path.string().size(), sizeof(sockaddr_un::sun_path));

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto bound = UnixSocketAddress::at(path);
    ASSERT_TRUE(bound) << bound.error().message;
    ASSERT_TRUE(bound->bind(listener));
    ASSERT_EQ(::listen(listener, 1), 0);
    // The socket stands at its own path, not at the short name it was bound through.
    struct stat info { };
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // fstatat on the folder descriptor and the name finds the same socket, so the short form
    // addresses the real file.
    ASSERT_EQ(::fstatat(bound->folder(), bound->name().c_str(), &info, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto reached = UnixSocketAddress::at(path);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(reached->connect(peer));
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(::send(peer, "x", 1, MSG_NOSIGNAL), 1);
    char got = 0;
    EXPECT_EQ(::recv(accepted, &got, 1, 0), 1);
    EXPECT_EQ(got, 'x');
    for (int fd : {accepted, peer, listener})
        ::close(fd);
}

TEST(UnixSocketAddressTests, WhatCannotNameASocketIsRefusedWithItsReason) {
    TempDir dir;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct Case {
        const char* what;
        std::filesystem::path path;
        int code; // the refusal's errno; 0: an address, whose connect fails with `connectCode`
        int connectCode;
    };
    // A path ending in a separator names a folder and gets EINVAL. A missing folder fails with
    // ENOENT when the address is made, not at connect. A 120-character name alone overflows
    // sun_path. Only a missing socket inside an existing folder gets through to connect.
    const std::vector<Case> cases {
        {"a folder's path", dir.path() / "", EINVAL, 0},
        {"a missing folder", dir / "missing" / "socket", ENOENT, 0},
        {"a name longer than an address holds", dir / std::string(120, 'n'), ENAMETOOLONG, 0},
        {"nothing at the name", dir / "socket", 0, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto address = UnixSocketAddress::at(c.path);
        if (c.code != 0) {
            ASSERT_FALSE(address);
            EXPECT_EQ(address.error().code, c.code) << address.error().message;
            continue;
        }
        ASSERT_TRUE(address);
        const auto connected = address->connect(fd);
        ASSERT_FALSE(connected);
        EXPECT_EQ(connected.error().code, c.connectCode);
        // connect also leaves errno at the code it reports.
        EXPECT_EQ(errno, c.connectCode);
    }
    ::close(fd);
}

} // namespace
