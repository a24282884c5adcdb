/*
 * Tests the store of past head photos. It fits a photo into a box and saves the fitted photo plus
 * a thumbnail under keys built from a record key. It keeps sticker and comic records apart, lists
 * records by last-use date and deletes records together with their files. Time moves only when a
 * test moves it, so tests step the clock between saves that must sort in a set order. SetUp writes
 * three head masks, which bounds the head-mask types a save accepts.
 */
#include "CreationTestSupport.h"

#include "creation/HistoryHeadImageManager.h"
#include "kit/coredata/NSManagedObjectContext.h"

#include <filesystem>

namespace {

class HistoryHeadImageManagerTests : public CreationTest {
protected:
    void SetUp() override {
        CreationTest::SetUp();
        writeHeadMasks(3);
    }
    // Builds the path through a new cache with the same location and name the manager stores
    // under, so a check sees the file a save wrote or a delete removed.
    std::filesystem::path fileOf(const std::string& key) {
        return PXImageCache(PXImageCacheSavePathLibrary, "HistoryHeadImage").defaultCachePathForKey(key);
    }

    ScopedManualClock m_clock;
};

} // namespace

// The cases show the rule: scale to the box height, and if the width then overflows, scale to the
// box width instead; smaller photos are enlarged. For 960x1280 into 120x150, 150/1280 gives a
// width of 112.5, which comes out as 112. For 1280x960 into 480x640, the height rule gives about
// 853 wide, too wide, so width 480 gives height 360.
TEST(HistoryHeadImageFitTests, FittedSizes) {
    struct Case {
        CGSize photo, box, expected;
    };
    const Case cases[] = {
        {{960, 1280}, {480, 640}, {480, 640}}, {{960, 1280}, {120, 150}, {112, 150}},
        {{300, 400}, {480, 640}, {480, 640}}, {{1280, 960}, {480, 640}, {480, 360}},
        {{100, 100}, {120, 150}, {120, 120}}, // square: height rule, then the width cut back
    };
    for (const auto& c : cases) {
        CGSize got = HistoryHeadImageManager::fittedSize(c.photo, c.box);
        EXPECT_EQ(got.width, c.expected.width) << c.photo.width << "x" << c.photo.height;
        EXPECT_EQ(got.height, c.expected.height) << c.photo.width << "x" << c.photo.height;
    }
}

TEST_F(HistoryHeadImageManagerTests, SaveStoresFittedPhotoAndThumbnail) {
    HistoryHeadImageManager history(HistoryHeadImageManager::kResourceTypeSticker);
    EXPECT_FALSE(history.hasHistoryHeadImageModel());
    // The 960x1280 photo is kept at 480x640 and its thumbnail at 112x150, the same fits the
    // FittedSizes cases give for those two boxes.
    auto saved = history.saveHistoryHeadImage(*solidImage(960, 1280), 2);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->imageKey(), "HistoryHeadImage_" + saved->key());
    EXPECT_EQ(saved->thumbnailKey(), "HistoryHeadThumbnail_" + saved->key());
    EXPECT_EQ(saved->headMaskTpye(), 2);
    // The sticker resource type is stored as the number 1.
    EXPECT_EQ(saved->resourceType(), 1);
    auto photo = history.imageForHistoryHeadImageModel(*saved);
    auto thumbnail = history.thumbnailForHistoryHeadImageModel(*saved);
    ASSERT_TRUE(photo && thumbnail);
    EXPECT_EQ(photo->size().width, 480);
    EXPECT_EQ(photo->size().height, 640);
    EXPECT_EQ(thumbnail->size().width, 112);
    EXPECT_EQ(thumbnail->size().height, 150);
    EXPECT_TRUE(history.hasHistoryHeadImageModel());
}

TEST_F(HistoryHeadImageManagerTests, HeadMaskTypeOutsideTheListIsRefused) {
    HistoryHeadImageManager stickers(HistoryHeadImageManager::kResourceTypeSticker);
    // 3 is the first type past the three masks SetUp writes; negative and far-off types are
    // refused too.
    for (int type : {-1, 3, 98, 1000})
        EXPECT_FALSE(stickers.saveHistoryHeadImage(*solidImage(30, 40), type)) << type;
    EXPECT_TRUE(
        stickers.saveHistoryHeadImage(*solidImage(30, 40), HistoryHeadImageManager::HeadMaskTypeComic));
}

TEST_F(HistoryHeadImageManagerTests, TypesAreKeptApartAndLastUsedComesFirst) {
    HistoryHeadImageManager stickers(HistoryHeadImageManager::kResourceTypeSticker);
    HistoryHeadImageManager comics(HistoryHeadImageManager::kResourceTypeComic);
    auto a = stickers.saveHistoryHeadImage(*solidImage(30, 40), 0);
    // Moving the clock gives b a later date than a, so the order checked below has dates to tell
    // them apart.
    m_clock->setWallNow(m_clock->wallNow() + 1);
    auto b = stickers.saveHistoryHeadImage(*solidImage(30, 40), 1);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(comics.hasHistoryHeadImageModel());
    // Type 99 is accepted for comics, and the comic list holds only this record, none of the two
    // stickers.
    ASSERT_TRUE(comics.saveHistoryHeadImage(*solidImage(30, 40), 99));
    EXPECT_EQ(comics.findHistoryHeadImageModel().size(), 1u);

    auto list = stickers.findHistoryHeadImageModel();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].key(), b->key());
    m_clock->setWallNow(m_clock->wallNow() + 1);
    // Updating a's date to the moved clock puts it ahead of the newer b.
    ASSERT_TRUE(stickers.updateDateByHeadImageModel(*a));
    list = stickers.findHistoryHeadImageModel();
    EXPECT_EQ(list[0].key(), a->key());
}

TEST_F(HistoryHeadImageManagerTests, DeletingSomeRemovesExactlyThoseRecordsAndFilesInOneSave) {
    HistoryHeadImageManager history(HistoryHeadImageManager::kResourceTypeSticker);
    std::vector<HistoryHeadImageModel> saved;
    for (int i = 0; i < 6; ++i) {
        m_clock->setWallNow(m_clock->wallNow() + 1);
        auto model = history.saveHistoryHeadImage(*solidImage(30, 40), 0);
        ASSERT_TRUE(model);
        saved.push_back(*model);
    }
    // Records 0, 2 and 5 go; no changes are left on the context afterwards, so the deletions were
    // saved rather than left pending.
    ASSERT_TRUE(history.deleteHistoryHeadImageModels({saved[0], saved[2], saved[5]}));
    EXPECT_FALSE(history.context()->hasChanges());
    history.imageCache()->storeData(std::vector<uint8_t> {1}, std::string("drain"));
    for (int i : {0, 2, 5}) {
        EXPECT_FALSE(std::filesystem::exists(fileOf(saved[i].imageKey())));
        EXPECT_FALSE(std::filesystem::exists(fileOf(saved[i].thumbnailKey())));
    }
    // The survivors come newest first: saved 4, then 3, then 1.
    auto left = history.findHistoryHeadImageModel();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].key(), saved[4].key());
    EXPECT_EQ(left[1].key(), saved[3].key());
    EXPECT_EQ(left[2].key(), saved[1].key());
}
