/*
 * Tests the image data cache, which keeps bytes in a memory store per instance and in files named
 * by the key's MD5 in a folder under the library, documents or temp directory. Writes and removals
 * go through the cache's IO queue in order, so tests that check the disk after a queued removal or
 * clean first run an empty sync block on that queue. Further tests cover nil keys and data, reads
 * across threads and instances, queries answered on the main thread, size and trimming, the
 * file-manager helpers, and entries that are not plain files.
 */
#include "Utilities/PXFileManager.h"
#include "Utilities/PXImageCache.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

std::vector<uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Renders cached data as text, or as <nil> for a null pointer, so missing entries can be compared
// as strings too.
std::string text(const PXImageCache::DataPtr& data) {
    return data ? std::string(data->begin(), data->end()) : "<nil>";
}

class PXImageCacheTests : public ::testing::Test {
protected:
    // Each test gets its own home, so every cache folder starts empty.
    void SetUp() override { Sandbox::setHome(m_home.path()); }
    TempDir m_home;
};

} // namespace

TEST_F(PXImageCacheTests, RoundTripsAcrossInstancesAndThreadsInEachFolder) {
    // Each save-path constant maps to a HistoryHeadImage folder under the matching sandbox
    // directory.
    const std::pair<int, std::filesystem::path> folders[] = {
        {PXImageCacheSavePathLibrary, Sandbox::library() / "HistoryHeadImage"},
        {PXImageCacheSavePathDocuments, Sandbox::documents() / "HistoryHeadImage"},
        {PXImageCacheSavePathTmp, Sandbox::tmp() / "HistoryHeadImage"},
    };
    for (const auto& [savePath, folder] : folders) {
        {
            PXImageCache writer(savePath, "HistoryHeadImage");
            EXPECT_EQ(writer.diskCachePath(), folder.string());
            // Without the third argument a store reaches the disk but not memory, as worker-key's
            // absence from memory shows; passing true also keeps the data in this instance's
            // memory.
            std::thread worker([&] { writer.storeData(bytes("frame-from-worker"), "worker-key"); });
            worker.join();
            writer.storeData(bytes("main"), "main-key", true);
            EXPECT_EQ(text(writer.dataFromMemoryCacheForKey("main-key")), "main");
            EXPECT_EQ(text(writer.dataFromMemoryCacheForKey("worker-key")), "<nil>");
        }
        // A new instance on the same folder sees the files but starts with empty memory.
        PXImageCache reader(savePath, "HistoryHeadImage");
        EXPECT_EQ(text(reader.dataFromMemoryCacheForKey("main-key")), "<nil>"); // memory is per instance
        std::string fromThread;
        std::thread other([&] { fromThread = text(reader.dataFromDiskCacheForKey("worker-key")); });
        other.join();
        EXPECT_EQ(fromThread, "frame-from-worker");
        EXPECT_EQ(text(reader.dataFromDiskCacheForKey("main-key")), "main");
        EXPECT_EQ(text(reader.dataFromMemoryCacheForKey("main-key")), "main"); // kept after the file read
        // The file sits in the folder under the name that cachedFileNameForKey gives.
        EXPECT_TRUE(FileUtil::fileExists(folder / reader.cachedFileNameForKey("main-key")));
    }
}

TEST_F(PXImageCacheTests, FileNamesAreTheKeysMd5) {
    PXImageCache cache(PXImageCacheSavePathTmp, "StickerGIF");
    // File names are the lowercase hex MD5 of the key, and a nil key still gets a fixed name.
    EXPECT_EQ(cache.cachedFileNameForKey("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(cache.cachedFileNameForKey(std::nullopt), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(cache.defaultCachePathForKey("abc"),
        (Sandbox::tmp() / "StickerGIF" / "900150983cd24fb0d6963f7d28e17f72").string());
    auto info = cache.fileNameAndDirectoryPathForKey("abc");
    EXPECT_EQ(info["DirectoryPath"].asString(), (Sandbox::tmp() / "StickerGIF").string());
    EXPECT_EQ(info["FileName"].asString(), "900150983cd24fb0d6963f7d28e17f72");
    // cachePathForKey joins the hashed name to whatever folder it is given rather than the cache's
    // own folder.
    EXPECT_EQ(cache.cachePathForKey("abc", "/x"), "/x/900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(PXImageCacheTests, NilDataAndNilKeysChangeNothing) {
    PXImageCache cache(PXImageCacheSavePathLibrary, "LoadingPageAd");
    cache.storeData(bytes("kept"), "k");
    // A null data pointer or a nil key stores nothing: the earlier file survives, and no file
    // appears under the nil key's name.
    cache.storeData(PXImageCache::DataPtr(), "k", true);
    cache.storeData(bytes("lost"), std::nullopt, true);
    EXPECT_EQ(text(cache.diskDataForKey("k")), "kept");
    EXPECT_FALSE(FileUtil::fileExists(cache.defaultCachePathForKey(std::nullopt)));

    // With save path 3 the cache has no disk path, so data lives only in memory, and clearing
    // memory leaves nothing to read.
    PXImageCache memoryOnly(3, "Nowhere");
    EXPECT_FALSE(memoryOnly.diskCachePath());
    memoryOnly.storeData(bytes("m"), "k", true);
    EXPECT_EQ(text(memoryOnly.dataFromMemoryCacheForKey("k")), "m");
    memoryOnly.clearMemory();
    EXPECT_EQ(text(memoryOnly.dataFromDiskCacheForKey("k")), "<nil>");
}

TEST_F(PXImageCacheTests, RemovalsRunInOrderOnTheQueue) {
    PXImageCache cache(PXImageCacheSavePathDocuments, "UserComic");
    cache.storeData(bytes("one"), "k", true);
    // With false the removal clears memory and leaves the file.
    cache.removeDataForKey("k", false);
    EXPECT_EQ(text(cache.dataFromMemoryCacheForKey("k")), "<nil>");
    EXPECT_EQ(text(cache.dataFromDiskCacheForKey("k")), "one"); // the file stayed

    cache.removeDataForKey("k");
    cache.storeData(bytes("two"), "k"); // lands after the queued removal
    EXPECT_EQ(text(cache.diskDataForKey("k")), "two");
    cache.removeDataForKey("k");
    // The last removal is still queued, so the empty sync waits for it before the disk is checked.
    cache.ioQueue()->sync([] {});
    EXPECT_EQ(text(cache.diskDataForKey("k")), "<nil>");
}

TEST_F(PXImageCacheTests, StoreFromItsOwnQueueDoesNotHang) {
    PXImageCache cache(PXImageCacheSavePathTmp, "ComicMaker");
    // The store runs from a block already on the IO queue, so it must not wait on that queue again
    // or the outer sync would never return.
    cache.ioQueue()->sync([&] { cache.storeData(bytes("inside"), "k"); });
    EXPECT_EQ(text(cache.diskDataForKey("k")), "inside");
}

TEST_F(PXImageCacheTests, QueryAnswersFromMemoryAtOnceAndFromDiskOnMain) {
    auto cache = std::make_shared<PXImageCache>(PXImageCacheSavePathLibrary, "PXImageDefault");
    cache->storeData(bytes("disk"), "d");
    cache->storeMemoryData(std::make_shared<const std::vector<uint8_t>>(bytes("mem")), "m");

    PXImageCacheType kind = PXImageCacheType::Disk;
    // A nil key answers at once with no data and the None type.
    cache->queryDiskCacheForKey(std::nullopt, [&](PXImageCache::DataPtr data, PXImageCacheType type) {
        EXPECT_FALSE(data);
        kind = type;
    });
    EXPECT_EQ(kind, PXImageCacheType::None);
    std::string found;
    // A memory hit is answered before queryDiskCacheForKey returns.
    cache->queryDiskCacheForKey("m", [&](PXImageCache::DataPtr data, PXImageCacheType type) {
        found = text(data);
        kind = type;
    });
    EXPECT_EQ(found, "mem");
    EXPECT_EQ(kind, PXImageCacheType::Memory);

    // The disk-only key is read synchronously too: the file read happens on the calling thread.
    cache->queryDiskCacheForKey("d", [&](PXImageCache::DataPtr data, PXImageCacheType type) {
        found = text(data);
        kind = type;
    });
    EXPECT_EQ(found, "disk");

    bool answered = false;
    // A miss is answered later on the main thread, so the test spins the main loop until the
    // callback has run.
    cache->queryDiskCacheForKey("missing", [&](PXImageCache::DataPtr data, PXImageCacheType type) {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        EXPECT_FALSE(data);
        EXPECT_EQ(type, PXImageCacheType::None);
        answered = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return answered; }));
}

TEST_F(PXImageCacheTests, SizeCountClearAndTrim) {
    PXImageCache cache(PXImageCacheSavePathLibrary, "Trim");
    // Two files of 5 and 3 bytes give a count of 2 and a size of 8, and the completion block
    // reports the same through the main loop.
    cache.storeData(bytes("12345"), "a");
    cache.storeData(bytes("678"), "b");
    EXPECT_EQ(cache.getDiskCount(), 2);
    EXPECT_EQ(cache.getSize(), 8u);
    int count = 0;
    uint64_t size = 0;
    cache.calculateSizeWithCompletionBlock([&](int files, uint64_t total) {
        count = files;
        size = total;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return count == 2; }));
    EXPECT_EQ(size, 8u);

    cache.setMaxCacheAge(-3600); // everything counts as expired
    // cleanDisk runs on the IO queue, hence the empty sync before counting.
    cache.cleanDisk();
    cache.ioQueue()->sync([] {});
    EXPECT_EQ(cache.getDiskCount(), 0);

    cache.storeData(bytes("x"), "c");
    // clearDisk empties the folder but keeps the folder itself.
    cache.clearDisk();
    cache.ioQueue()->sync([] {});
    EXPECT_EQ(cache.getDiskCount(), 0);
    EXPECT_TRUE(FileUtil::isDirectory(*cache.diskCachePath()));
}

TEST_F(PXImageCacheTests, FileManagerHelpers) {
    auto files = PXFileManager::sharedFileManager();
    auto root = m_home.path() / "pack";
    // Four files: two with efc extensions in different case, one where efc is not the last
    // extension, and one named .efc.
    ASSERT_TRUE(FileUtil::writeFileAtomically(root / "a.efc", "1"));
    ASSERT_TRUE(FileUtil::writeFileAtomically(root / "b.EFC", "2"));
    ASSERT_TRUE(FileUtil::writeFileAtomically(root / "c.efc.png", "3"));
    ASSERT_TRUE(FileUtil::writeFileAtomically(root / ".efc", "4"));
    // checkFile is true for a folder as well as a file, while checkDiretory is false for a file.
    EXPECT_TRUE(files->checkFile(root.string()));
    EXPECT_TRUE(files->checkDiretory(root.string()));
    EXPECT_FALSE(files->checkDiretory((root / "a.efc").string()));
    EXPECT_TRUE(files->checkFile((root / "a.efc").string()));

    // Extensions match exactly, case included, so efc alone finds one file; c.efc.png and the file
    // named .efc are not listed, and a missing folder gives no list.
    auto both = files->loadFileForPath(root.string(), {"efc", "EFC"});
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, (std::vector<std::string> {"a.efc", "b.EFC"}));
    EXPECT_EQ(files->loadFileForPath(root.string(), {"efc"})->size(), 1u);
    EXPECT_FALSE(files->loadFileForPath((root / "missing").string(), {"efc"}));

    // The rename keeps the folder under the same parent; a new name containing .. is refused and
    // the folder stays where it is.
    files->changeDiretoryWithFileNameFor(root.string(), "renamed");
    EXPECT_TRUE(files->checkDiretory((m_home.path() / "renamed").string()));
    files->changeDiretoryWithFileNameFor((m_home.path() / "renamed").string(), "../escaped");
    EXPECT_TRUE(files->checkDiretory((m_home.path() / "renamed").string()));
    // The copy brings the folder's files along with it.
    files->copyItemAtPath((m_home.path() / "renamed").string(), (m_home.path() / "copy").string());
    EXPECT_TRUE(files->checkFile((m_home.path() / "copy" / "b.EFC").string()));
    files->deleteDiretory((m_home.path() / "copy").string());
    files->deleteFile((m_home.path() / "renamed" / "a.efc").string());
    EXPECT_FALSE(files->checkFile((m_home.path() / "copy").string()));
    EXPECT_FALSE(files->checkFile((m_home.path() / "renamed" / "a.efc").string()));
    files->deleteDiretory((m_home.path() / "missing").string()); // ignored
}

// What a damaged home may hold at an entry's path reads as missing, at once, and goes, so that
// the entry is made again; a link is removed, never what it names.
TEST_F(PXImageCacheTests, AnEntryThatIsNoRegularFileUnderTheCapReadsAsMissingAndGoes) {
    TempDir outside;
    ASSERT_TRUE(FileUtil::writeFileAtomically(outside / "theirs", "theirs"));
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a link to a file outside",
            [&](const auto& path) { std::filesystem::create_symlink(outside / "theirs", path); }},
        {"a folder", [](const auto& path) { std::filesystem::create_directories(path / "inside"); }},
        {"a file over the cap",
            [](const auto& path) {
                ASSERT_TRUE(FileUtil::writeFileAtomically(path, "x"));
                // One byte over kMaxFileBytes is enough for the file to read as missing.
                std::filesystem::resize_file(path, PXImageCache::kMaxFileBytes + 1);
            }},
    };
    PXImageCache cache(PXImageCacheSavePathLibrary, "LoadingPageAd");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = cache.defaultCachePathForKey("k");
        std::filesystem::create_directories(path.parent_path());
        c.make(path);
        EXPECT_EQ(text(cache.dataFromDiskCacheForKey("k")), "<nil>");
        std::error_code ignored;
        // symlink_status looks at the path itself, so a link that survived would be caught even if
        // its target were gone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path, ignored)));
        cache.storeData(bytes("again"), "k");
        EXPECT_EQ(text(cache.diskDataForKey("k")), "again");
        // Every case uses the same key, so the path is cleared before the next case builds its own
        // entry there.
        std::filesystem::remove(path);
    }
    // Reading the outside file back confirms that it kept its content through every case.
    EXPECT_EQ(FileUtil::readTextFile(outside / "theirs").valueOr(""), "theirs");
}
