#pragma once

#include "kit/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

/// A file's POSIX ACL as the kernel keeps it in an extended attribute (`system.posix_acl_access`,
/// or `system.posix_acl_default` for what a folder gives the files made in it), so that a check
/// of who may write sees the named users and groups that the mode bits hide. Empty for a file
/// with no entries beyond its mode bits, or on a file system that keeps no ACLs. Any queue.
class PosixAcl {
public:
    enum class Kind { Access, Default };
    enum class Tag : uint16_t {
        UserObj = 0x01,
        User = 0x02,
        GroupObj = 0x04,
        Group = 0x08,
        Mask = 0x10,
        Other = 0x20
    };
    struct Entry {
        Tag tag;
        uint16_t permissions;
        uint32_t id; // the user or group of a named entry
    };
    static constexpr uint16_t kWrite = 02;

    /// The ACL of `path`, not following a link.
    [[nodiscard]] static Result<PosixAcl> read(const std::filesystem::path& path, Kind kind);
    /// The attribute's bytes: a version word, then entries of tag, permissions and id, little-endian.
    [[nodiscard]] static Result<PosixAcl> parse(std::span<const uint8_t> bytes);

    bool isEmpty() const { return m_entries.empty(); }
    const std::vector<Entry>& entries() const { return m_entries; }
    /// Whether the entry lets its user or group write, through the mask as the kernel counts it.
    bool letsWrite(const Entry& entry) const;

private:
    std::vector<Entry> m_entries;
};
