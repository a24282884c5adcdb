/*
 * Tests a store of user comics that saves each image and a smaller thumbnail as JPEG files under
 * keys built from one 19-character key. It lists saved comics newest first, finds one by key and
 * deletes files and records together. The fixture resolves a key to its file in the documents
 * cache and checks JPEG magic bytes, while a manual clock separates save times.
 */
#include "CreationTestSupport.h"

#include "creation/UserComicManager.h"
#include "kit/coredata/NSManagedObjectContext.h"

#include <filesystem>

namespace {

class UserComicManagerTests : public CreationTest {
protected:
    // Opens the same "UserComic" documents cache by name to get the file path for a key, so tests
    // can inspect files on disk directly.
    std::filesystem::path fileOf(const std::string& key) {
        return PXImageCache(PXImageCacheSavePathDocuments, "UserComic").defaultCachePathForKey(key);
    }
    // Reads the first two bytes and expects 0xff 0xd8; a missing or one-byte file leaves zeros
    // there and yields false.
    static bool isJpeg(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        unsigned char magic[2] {};
        in.read(reinterpret_cast<char*>(magic), 2);
        return magic[0] == 0xff && magic[1] == 0xd8;
    }

    ScopedManualClock m_clock;
};

} // namespace

TEST_F(UserComicManagerTests, SaveWritesComicAndStretchedThumbnailAsJpeg) {
    UserComicManager store;
    EXPECT_TRUE(store.findUserComicModel().empty());
    auto saved = store.saveUserComicImage(*solidImage(480, 640), "portrait");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->key().size(), 19u);
    EXPECT_EQ(saved->imageKey(), "UserComicImage_" + saved->key());
    EXPECT_EQ(saved->thumbnailKey(), "UserComicThumbnail_" + saved->key());
    EXPECT_EQ(saved->resourceName(), "portrait");
    EXPECT_TRUE(isJpeg(fileOf(saved->imageKey())));
    EXPECT_TRUE(isJpeg(fileOf(saved->thumbnailKey())));
    auto thumbnail = store.imageForKey(saved->thumbnailKey());
    ASSERT_TRUE(thumbnail);
    // A 480x640 source gives a 180x240 thumbnail, keeping the 3:4 ratio.
    EXPECT_EQ(thumbnail->size().width, 180);
    EXPECT_EQ(thumbnail->size().height, 240);
    EXPECT_EQ(store.imageForKey(saved->imageKey())->size().width, 480);
}

TEST_F(UserComicManagerTests, NewestFirstLookupByKeyAndDelete) {
    UserComicManager store;
    auto first = store.saveUserComicImage(*solidImage(30, 40), "a");
    // Moving wall time 2 seconds gives the second save a later stamp, so it must list first.
    m_clock->setWallNow(m_clock->wallNow() + 2);
    auto second = store.saveUserComicImage(*solidImage(30, 40), "b");
    ASSERT_TRUE(first && second);
    auto list = store.findUserComicModel();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].resourceName(), "b");
    ASSERT_TRUE(store.findUserComicModelBySticker(first->key()));
    EXPECT_EQ(store.findUserComicModelBySticker(first->key())->resourceName(), "a");
    // A well-formed 19-character key that was never saved, and an empty key, both find nothing.
    EXPECT_FALSE(store.findUserComicModelBySticker("20990101000000"
                                                   "00000"));
    EXPECT_FALSE(store.findUserComicModelBySticker(""));

    ASSERT_TRUE(store.deleteUserComicManager(*first));
    store.imageCache()->storeData(std::vector<uint8_t> {1}, std::string("drain"));
    EXPECT_FALSE(std::filesystem::exists(fileOf(first->imageKey())));
    EXPECT_FALSE(std::filesystem::exists(fileOf(first->thumbnailKey())));
    ASSERT_EQ(store.findUserComicModel().size(), 1u);
    // Deleting leaves no unsaved changes in the context.
    EXPECT_FALSE(store.context()->hasChanges());
}
