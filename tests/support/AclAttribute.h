#pragma once

// POSIX ACLs written the way setfacl writes them, straight into the attribute the kernel reads.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/xattr.h>

struct AclEntryBytes {
    uint16_t tag; // 1 owner, 2 named user, 4 owning group, 8 named group, 0x10 mask, 0x20 others
    uint16_t permissions; // 4 read, 2 write, 1 search
    uint32_t id {0xffffffff};
};

/// The attribute's bytes: the version word, then each entry, little-endian.
inline std::string aclBytes(std::initializer_list<AclEntryBytes> entries) {
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(char((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (const auto& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

/// Gives `user` the permissions on `folder` (a `+` after its mode in ls), as
/// `setfacl -m u:<user>:<permissions>` does; `mask` bounds it. False where the file system keeps
/// no ACLs.
inline bool setUserAcl(const std::filesystem::path& folder, uint32_t user, uint16_t permissions,
    uint16_t mask = 7, const char* attribute = "system.posix_acl_access") {
    const std::string bytes = aclBytes({{1, 7}, {2, permissions, user}, {4, 5}, {0x10, mask}, {0x20, 5}});
    return ::setxattr(folder.c_str(), attribute, bytes.data(), bytes.size(), 0) == 0;
}
