#pragma once

#include "kit/foundation/Result.h"

#include <cstdint>
#include <string>

/// What an unpacked archive held.
struct ZipInfo {
    size_t entryCount {0};
    uint64_t totalSize {0};
};

/// Told how an unpacking ended; both calls come from the thread that unpacks, before
/// unzipFileAtPath returns.
class ZipArchiveDelegate {
public:
    virtual ~ZipArchiveDelegate() = default;
    virtual void zipArchiveDidUnzipArchiveAtPath(
        const std::string& path, const ZipInfo& zipInfo, const std::string& unzippedPath) { }
    virtual void zipArchiveDidFailToUnzipArchiveAtPath(
        const std::string& path, const std::string& unzippedPath, const Error& error) { }
};

/// Bounds on what one archive may unpack to.
struct ZipUnpackLimits {
    size_t maxEntries {4096};
    uint64_t maxTotalBytes {256ull * 1024 * 1024};
};

/// Unpacks zip archives from outside sources. Every entry lands in a fresh staging folder
/// beside the destination first; only a fully unpacked archive is moved into place, over
/// files that exist. Entries whose names are absolute or climb out with "..", symbolic
/// links, encrypted entries, archives over the limits and damaged data refuse the whole
/// archive and leave the destination as it was. Any thread: it keeps no state.
class ZipArchiveReader {
public:
    static Result<ZipInfo> unzipFileAtPath(const std::string& path, const std::string& destination,
        ZipArchiveDelegate* delegate = nullptr, ZipUnpackLimits limits = {});

    /// The entry name as a safe relative path ("a/b.png"), or an error when it is not one.
    static Result<std::string> sanitizedEntryName(const std::string& name);
};
