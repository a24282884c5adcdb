/*
 * Reads a POSIX ACL extended attribute with lgetxattr, growing the buffer until the attribute
 * fits, and parses its little-endian layout into entries. letsWrite then applies the mask entry to
 * one entry the way the kernel counts it.
 */
#include "kit/foundation/PosixAcl.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace {

constexpr uint32_t kAclVersion = 2;
constexpr size_t kHeaderBytes = 4;
constexpr size_t kEntryBytes = 8;
/// Far more entries than any file system allows on one file.
constexpr size_t kMaxAttributeBytes = 64 * 1024;

// Assembled byte by byte, so the result does not depend on the host's byte order.
uint16_t littleEndian16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

uint32_t littleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool isKnownTag(uint16_t tag) {
    using Tag = PosixAcl::Tag;
    for (Tag known : {Tag::UserObj, Tag::User, Tag::GroupObj, Tag::Group, Tag::Mask, Tag::Other})
        if (tag == uint16_t(known)) return true;
    return false;
}

Error aclError(const std::filesystem::path& path, const std::string& why) {
    return makeError("acl", "cannot read the ACL of " + path.string() + ": " + why);
}

} // namespace

Result<PosixAcl> PosixAcl::read(const std::filesystem::path& path, Kind kind) {
    const char* name = kind == Kind::Access ? "system.posix_acl_access" : "system.posix_acl_default";
    // Starts at 256 bytes and grows fourfold on each ERANGE: 256, 1024, 4096, 16384, 65536. One
    // more ERANGE after that is reported as an error.
    std::vector<uint8_t> bytes(256);
    for (;;) {
        // lgetxattr reads the attribute of a link itself, not of its target.
        const ssize_t size = ::lgetxattr(path.c_str(), name, bytes.data(), bytes.size());
        if (size >= 0) {
            bytes.resize(size_t(size));
            auto acl = parse(bytes);
            if (!acl) return aclError(path, acl.error().message);
            return acl;
        }
        // No entries beyond the mode bits, or a file system without ACLs: the mode bits say it all.
        if (errno == ENODATA || errno == ENOTSUP) return PosixAcl {};
        if (errno != ERANGE || bytes.size() >= kMaxAttributeBytes)
            return aclError(path, std::strerror(errno));
        bytes.resize(bytes.size() * 4);
    }
}

Result<PosixAcl> PosixAcl::parse(std::span<const uint8_t> bytes) {
    // Four header bytes, then eight bytes an entry: three entries take 4 + 3 × 8 = 28 bytes, while
    // 27 or 29 bytes are refused.
    if (bytes.size() < kHeaderBytes || (bytes.size() - kHeaderBytes) % kEntryBytes != 0)
        return makeError("acl", "the attribute is not a whole number of entries");
    if (littleEndian32(bytes.data()) != kAclVersion) return makeError("acl", "unknown ACL version");
    PosixAcl acl;
    for (size_t at = kHeaderBytes; at < bytes.size(); at += kEntryBytes) {
        const uint16_t tag = littleEndian16(&bytes[at]);
        // An unknown tag refuses the whole ACL rather than skipping that entry.
        if (!isKnownTag(tag)) return makeError("acl", "unknown ACL entry " + std::to_string(tag));
        // Within an entry, bytes 0–1 are the tag, 2–3 the permissions and 4–7 the id.
        acl.m_entries.push_back({Tag(tag), littleEndian16(&bytes[at + 2]), littleEndian32(&bytes[at + 4])});
    }
    return acl;
}

bool PosixAcl::letsWrite(const Entry& entry) const {
    if (!(entry.permissions & kWrite)) return false;
    // The mask bounds the named entries and the owning group, never the owner or the others.
    if (entry.tag == Tag::UserObj || entry.tag == Tag::Other || entry.tag == Tag::Mask) return true;
    // The first mask entry decides; with no mask, the entry's own write bit stands.
    for (const Entry& mask : m_entries)
        if (mask.tag == Tag::Mask) return mask.permissions & kWrite;
    return true;
}
