#pragma once

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSCache.h"
#include "kit/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Where a cache keeps its files: <home>/Library, Documents or tmp, each in a namespace folder.
enum PXImageCacheSavePath : int {
    PXImageCacheSavePathLibrary = 0,
    PXImageCacheSavePathDocuments = 1,
    PXImageCacheSavePathTmp = 2,
};

/// Where queryDiskCacheForKey found its data.
enum class PXImageCacheType { None = 0, Disk = 1, Memory = 2 };

/// A key-to-data cache in one namespace: a thread-safe memory cache plus one file per key
/// (named by the MD5 of the key) in the namespace folder. Writes run on the instance's serial
/// queue "PXImageDefault" and the writer waits for them, so a read after a store finds the
/// file; removals run later on that queue. Reads run on the calling thread, never following a
/// link; an entry that is no regular file of at most kMaxFileBytes is removed as damaged and
/// reads as missing. Any queue.
class PXImageCache : public std::enable_shared_from_this<PXImageCache> {
public:
    using DataPtr = std::shared_ptr<const std::vector<uint8_t>>;
    using Key = std::optional<std::string>;
    static constexpr uint64_t kMaxFileBytes = 64 * 1024 * 1024;

    /// Save path PXImageCacheSavePathLibrary, namespace "PXImageDefault".
    PXImageCache();
    /// An unknown save path keeps data in memory only.
    PXImageCache(int savePath, std::string nameSpace);

    /// A missing key does nothing; missing data writes nothing (an existing file stays).
    void storeData(DataPtr data, const Key& key, bool toMemory = false);
    void storeData(std::vector<uint8_t> data, const Key& key, bool toMemory = false);
    void storeMemoryData(DataPtr data, const Key& key);

    DataPtr dataFromMemoryCacheForKey(const Key& key) const;
    /// The memory copy, else the file (which is then kept in memory); nullptr when neither.
    DataPtr dataFromDiskCacheForKey(const Key& key);
    /// The file in the namespace folder, else in each of customPaths; memory is not touched.
    DataPtr diskDataForKey(const Key& key) const;
    DataPtr diskDataBySearchingAllPathsForKey(const Key& key) const { return diskDataForKey(key); }
    /// Answers at once on this thread when the data is at hand (Memory) or the key missing
    /// (None); otherwise reads on the cache's queue and answers on the main queue (Disk/None).
    void queryDiskCacheForKey(const Key& key, std::function<void(DataPtr, PXImageCacheType)> done);

    /// Drops the memory copy at once and, with fromDisk, the file later on the cache's queue.
    void removeDataForKey(const Key& key, bool fromDisk = true);

    /// {"DirectoryPath": diskCachePath, "FileName": file name of the key}.
    Value::Dict fileNameAndDirectoryPathForKey(const Key& key) const;
    /// 32 lower-case hex digits of the MD5 of the key's UTF-8 bytes (a missing key counts as "").
    std::string cachedFileNameForKey(const Key& key) const;
    std::string defaultCachePathForKey(const Key& key) const;
    std::string cachePathForKey(const Key& key, std::string_view folder) const;

    const std::optional<std::string>& diskCachePath() const { return m_diskCachePath; }
    void setDiskCachePath(std::optional<std::string> path) { m_diskCachePath = std::move(path); }
    void clearMemory() { m_memCache->removeAllObjects(); }

    /// Deletes the folder and makes it again, empty, later on the cache's queue.
    void clearDisk();
    /// Later on the cache's queue: deletes files older than maxCacheAge, then the oldest files
    /// until the total is below half of maxCacheSize when it is set and exceeded.
    void cleanDisk();
    /// Total bytes and count of the folder's files, on the calling thread.
    uint64_t getSize() const;
    int getDiskCount() const;
    /// Counts and sums on the cache's queue; answers (count, bytes) on the main queue.
    void calculateSizeWithCompletionBlock(std::function<void(int, uint64_t)> completion);

    int64_t maxCacheAge() const { return m_maxCacheAge; }
    void setMaxCacheAge(int64_t seconds) { m_maxCacheAge = seconds; }
    uint64_t maxCacheSize() const { return m_maxCacheSize; }
    void setMaxCacheSize(uint64_t bytes) { m_maxCacheSize = bytes; }
    const std::vector<std::string>& customPaths() const { return m_customPaths; }
    void setCustomPaths(std::vector<std::string> paths) { m_customPaths = std::move(paths); }
    NSCache<DataPtr>& memCache() { return *m_memCache; }
    const std::shared_ptr<DispatchQueue>& ioQueue() const { return m_ioQueue; }
    void setIoQueue(std::shared_ptr<DispatchQueue> queue) { m_ioQueue = std::move(queue); }

private:
    /// Runs the task on the cache's queue and waits; inline when already on that queue.
    void runOnQueueAndWait(const std::function<void()>& task);

    std::optional<std::string> m_diskCachePath;
    // Shared with reads still queued when the cache goes away.
    std::shared_ptr<NSCache<DataPtr>> m_memCache;
    std::shared_ptr<DispatchQueue> m_ioQueue;
    int64_t m_maxCacheAge {60 * 60 * 24 * 7};
    uint64_t m_maxCacheSize {0};
    std::vector<std::string> m_customPaths;
};
