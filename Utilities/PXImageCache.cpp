/*
 * Implements a two-level cache of byte buffers: an NSCache in memory keyed by the raw key, and one
 * file per key, named by the MD5 hex of the key, in a namespace folder chosen in the sandbox.
 * Stores put data in memory when asked and write the file on the serial io queue through
 * runOnQueueAndWait, so a following read sees it. Synchronous reads check memory, then the
 * namespace folder, then each custom path, and a file hit is promoted into memory.
 * queryDiskCacheForKey reads files on the io queue and answers on main. Clearing and trimming by
 * age or size run later on the io queue and work only on copied values.
 */
#include "Utilities/PXImageCache.h"

#include "kit/dispatch/Clock.h"
#include "kit/foundation/Digest.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultNamespace = "PXImageDefault";
constexpr const char* kQueueLabel = "PXImageDefault";

// An unknown savePath leaves the disk path empty; every disk step checks m_diskCachePath and then
// does nothing.
std::optional<std::string> folderFor(int savePath, const std::string& nameSpace) {
    switch (savePath) {
    case PXImageCacheSavePathLibrary:
        return (Sandbox::library() / nameSpace).string();
    case PXImageCacheSavePathDocuments:
        return (Sandbox::documents() / nameSpace).string();
    case PXImageCacheSavePathTmp:
        return (Sandbox::tmp() / nameSpace).string();
    default:
        return std::nullopt;
    }
}

// Reads the entry at the path when it is a regular file under the cap. Anything else standing
// there (a link, a FIFO, a socket, a folder, a file too large to be one the cache wrote) is a
// damaged entry: it goes, so that its owner makes or fetches it again.
PXImageCache::DataPtr readData(const fs::path& path) {
    auto bytes = FileUtil::readKeptFile(path, PXImageCache::kMaxFileBytes);
    if (bytes) return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
    // A read error that isDamagedEntry does not flag, such as a missing file, reads as absent and
    // leaves the path alone.
    if (!FileUtil::isDamagedEntry(bytes.error())) return nullptr;
    logWarning("cache", "damaged entry removed: " + bytes.error().message);
    FileUtil::removeLeftover(path, "cache");
    return nullptr;
}

// modified holds seconds since the epoch with a fraction, for comparison with the wall clock in
// cleanDisk. allocated holds disk blocks in bytes, not the file length.
struct FileInfo {
    fs::path path;
    double modified {0};
    uint64_t allocated {0};
};

// Visible regular files of the folder, with modification time and allocated size.
std::vector<FileInfo> listFiles(const std::string& folder) {
    std::vector<FileInfo> files;
    auto names = FileUtil::contentsOfDirectory(folder);
    if (!names) return files;
    for (const auto& name : *names) {
        if (name.starts_with(".")) continue;
        fs::path path = fs::path(folder) / name;
        struct stat info { };
        // ::stat follows links. Entries that fail stat or are not regular files, such as folders,
        // are left out of counts and trimming.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        double modified = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
        // st_blocks is counted in 512-byte units, so a 1-byte file that fills one 4096-byte block
        // shows here as 8 × 512 = 4096.
        files.push_back({path, modified, static_cast<uint64_t>(info.st_blocks) * 512});
    }
    return files;
}

} // namespace

PXImageCache::PXImageCache()
    : PXImageCache(PXImageCacheSavePathLibrary, kDefaultNamespace) { }

// Each instance gets its own serial queue, even though every instance uses the same label.
PXImageCache::PXImageCache(int savePath, std::string nameSpace)
    : m_diskCachePath(folderFor(savePath, nameSpace))
    , m_memCache(std::make_shared<NSCache<DataPtr>>(nameSpace))
    , m_ioQueue(DispatchQueue::createSerial(kQueueLabel)) { }

void PXImageCache::runOnQueueAndWait(const std::function<void()>& task) {
    // A store from a block of this very queue would wait for itself.
    if (m_ioQueue->isCurrent()) {
        task();
        return;
    }
    m_ioQueue->sync(task);
}

void PXImageCache::storeData(DataPtr data, const Key& key, bool toMemory) {
    if (!key) return;
    // Memory is written before the disk path is checked, so a cache with no folder still keeps
    // data in memory when toMemory is true.
    if (toMemory && data) m_memCache->setObject(data, *key);
    if (!data || !m_diskCachePath) return;
    std::string folder = *m_diskCachePath;
    std::string path = defaultCachePathForKey(key);
    // The task captures folder, path and data by reference. This holds only because
    // runOnQueueAndWait returns after the task has run.
    runOnQueueAndWait([&] {
        if (!FileUtil::isDirectory(folder)) {
            // The folder is made on the first write, with owner-only permissions (0700).
            auto made = FileUtil::createDirectories(folder, 0700);
            if (!made) {
                logError("cache", made.error().message);
                return;
            }
        }
        auto written = FileUtil::writeFileAtomically(path, *data);
        if (!written) logError("cache", written.error().message);
    });
}

void PXImageCache::storeData(std::vector<uint8_t> data, const Key& key, bool toMemory) {
    storeData(std::make_shared<const std::vector<uint8_t>>(std::move(data)), key, toMemory);
}

void PXImageCache::storeMemoryData(DataPtr data, const Key& key) {
    if (!key || !data) return;
    m_memCache->setObject(std::move(data), *key);
}

PXImageCache::DataPtr PXImageCache::dataFromMemoryCacheForKey(const Key& key) const {
    if (!key) return nullptr;
    return m_memCache->objectForKey(*key);
}

PXImageCache::DataPtr PXImageCache::dataFromDiskCacheForKey(const Key& key) {
    // A memory hit returns without touching the disk.
    if (auto memory = dataFromMemoryCacheForKey(key)) return memory;
    auto disk = diskDataForKey(key);
    // A file hit is promoted into memory, so the next call skips the disk.
    if (disk && key) m_memCache->setObject(disk, *key);
    return disk;
}

PXImageCache::DataPtr PXImageCache::diskDataForKey(const Key& key) const {
    // The namespace folder comes before custom paths. The custom paths are tried in order, and the
    // first regular file read is returned.
    if (m_diskCachePath)
        if (auto data = readData(defaultCachePathForKey(key))) return data;
    for (const auto& folder : m_customPaths)
        if (auto data = readData(cachePathForKey(key, folder))) return data;
    return nullptr;
}

void PXImageCache::queryDiskCacheForKey(const Key& key, std::function<void(DataPtr, PXImageCacheType)> done) {
    if (!done) return;
    if (!key) {
        done(nullptr, PXImageCacheType::None);
        return;
    }
    // This lookup reads files synchronously on this thread too, and any hit, from memory or a
    // file, is reported as Memory. So the queued read below runs only when that lookup found
    // nothing.
    if (auto data = dataFromDiskCacheForKey(key)) {
        done(std::move(data), PXImageCacheType::Memory);
        return;
    }
    // The read runs after this call returns: it works on copies, never on the instance.
    std::vector<std::string> paths;
    if (m_diskCachePath) paths.push_back(defaultCachePathForKey(key));
    for (const auto& folder : m_customPaths)
        paths.push_back(cachePathForKey(key, folder));
    m_ioQueue->runThenOnMain(
        [memCache = m_memCache, paths, key = *key] {
            DataPtr data;
            for (const auto& path : paths)
                if ((data = readData(path))) break;
            if (data) memCache->setObject(data, key);
            return data;
        },
        [done = std::move(done)](
            DataPtr data) { done(data, data ? PXImageCacheType::Disk : PXImageCacheType::None); });
}

void PXImageCache::removeDataForKey(const Key& key, bool fromDisk) {
    if (!key) return;
    m_memCache->removeObjectForKey(*key);
    if (!fromDisk || !m_diskCachePath) return;
    std::string path = defaultCachePathForKey(key);
    // Only the namespace folder's file is removed; copies under custom paths stay.
    m_ioQueue->async([path] { FileUtil::removeLeftover(path, "cache"); });
}

Value::Dict PXImageCache::fileNameAndDirectoryPathForKey(const Key& key) const {
    Value::Dict info;
    if (m_diskCachePath) info["DirectoryPath"] = *m_diskCachePath;
    info["FileName"] = cachedFileNameForKey(key);
    return info;
}

std::string PXImageCache::cachedFileNameForKey(const Key& key) const {
    // Every missing key hashes the same text and so maps to one shared file name.
    return Digest::md5Hex(key.value_or(""));
}

std::string PXImageCache::defaultCachePathForKey(const Key& key) const {
    // With no disk path the folder is "", which gives the bare file name as a relative path.
    return cachePathForKey(key, m_diskCachePath.value_or(""));
}

std::string PXImageCache::cachePathForKey(const Key& key, std::string_view folder) const {
    return (fs::path(folder) / cachedFileNameForKey(key)).string();
}

void PXImageCache::clearDisk() {
    if (!m_diskCachePath) return;
    std::string folder = *m_diskCachePath;
    m_ioQueue->async([folder] {
        // Removes the whole folder, then makes it again, empty, with 0700. Custom paths are
        // untouched.
        FileUtil::removeLeftover(folder, "cache");
        if (auto made = FileUtil::createDirectories(folder, 0700); !made)
            logError("cache", made.error().message);
    });
}

void PXImageCache::cleanDisk() {
    if (!m_diskCachePath) return;
    std::string folder = *m_diskCachePath;
    // The expiry is computed now, on the calling thread. With the default age of 604800 seconds, a
    // file last changed more than a week before this call is deleted.
    double expiry = Clock::current().wallNow() - static_cast<double>(m_maxCacheAge);
    uint64_t maxSize = m_maxCacheSize;
    m_ioQueue->async([folder, expiry, maxSize] {
        std::vector<FileInfo> kept;
        uint64_t total = 0;
        for (auto& file : listFiles(folder)) {
            // Expired files are deleted first and never count toward the total.
            if (file.modified <= expiry) {
                FileUtil::removeLeftover(file.path, "cache");
                continue;
            }
            total += file.allocated;
            kept.push_back(std::move(file));
        }
        // maxSize 0 means there is no size limit.
        if (maxSize == 0 || total <= maxSize) return;
        std::sort(kept.begin(), kept.end(),
            [](const FileInfo& a, const FileInfo& b) { return a.modified < b.modified; });
        for (const auto& file : kept) {
            // Trims the oldest first until the total drops below half the limit. With a limit of
            // 100 MB and 130 MB kept, files go until the total is under 50 MB.
            if (total < maxSize / 2) break;
            // A file that cannot be removed keeps its bytes in the total, and the loop moves on to
            // the next file.
            if (FileUtil::removeItem(file.path)) total -= file.allocated;
        }
    });
}

uint64_t PXImageCache::getSize() const {
    if (!m_diskCachePath) return 0;
    uint64_t total = 0;
    for (const auto& file : listFiles(*m_diskCachePath))
        total += FileUtil::fileSize(file.path).value_or(0);
    return total;
}

int PXImageCache::getDiskCount() const {
    if (!m_diskCachePath) return 0;
    return static_cast<int>(listFiles(*m_diskCachePath).size());
}

void PXImageCache::calculateSizeWithCompletionBlock(std::function<void(int, uint64_t)> completion) {
    // Copied before the block is queued, so a later setDiskCachePath does not affect this count.
    std::optional<std::string> folder = m_diskCachePath;
    if (!completion) return;
    m_ioQueue->runThenOnMain(
        [folder] {
            std::pair<int, uint64_t> found {0, 0};
            // With no disk path the answer on main is (0, 0).
            if (folder)
                for (const auto& file : listFiles(*folder)) {
                    ++found.first;
                    found.second += FileUtil::fileSize(file.path).value_or(0);
                }
            return found;
        },
        [completion = std::move(completion)](
            std::pair<int, uint64_t> found) { completion(found.first, found.second); });
}
