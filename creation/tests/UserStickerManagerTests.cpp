/*
 * Exercises UserStickerManager, which turns a finished sticker into a stored record. Saving needs
 * the sticker's GIF already in the "StickerGIF" documents cache. It takes the key's leading
 * timestamp from the wall clock, names the resource after the sticker file, and writes the frame
 * source's first frame under an image key derived from the record key. The fixture writes those
 * GIFs itself and resolves paths through the same cache, so file checks see exactly what the
 * manager wrote or removed. Records outlive one manager: a second store, or one opened after
 * CoreDataStack::cleanUp, lists what the first saved.
 */
#include "CreationTestSupport.h"

#include "creation/UserStickerManager.h"
#include "kit/coredata/NSManagedObjectContext.h"
#include "kit/foundation/DateFormat.h"

#include <filesystem>
#include <optional>

namespace {

// Serves one fixed PNG of a solid 8 x 8 image for every sticker; setting data to nullptr makes it
// report a lost first frame.
class FakeFrameSource final : public StickerFrameSource {
public:
    PXImageCache::DataPtr firstStickerImageDataWithSticker(const Sticker&) override { return data; }
    PXImageCache::DataPtr data
        = std::make_shared<const std::vector<uint8_t>>(UIImagePNGRepresentation(*solidImage(8, 8)));
};

class UserStickerManagerTests : public CreationTest {
protected:
    // A sticker whose GIF file is in place, as the making manager leaves it.
    const Sticker& writtenSticker(const std::string& gifKey, const std::string& file = "happy.face.efc") {
        // Each sticker lives in its own shared_ptr, so the returned reference stays valid while
        // m_stickers grows, and the latest one can be reached later through m_stickers.back().
        auto& sticker = *m_stickers.emplace_back(std::make_shared<Sticker>());
        sticker.setStickerFile(file);
        sticker.setStickerGifKey(gifKey);
        PXImageCache cache(PXImageCacheSavePathDocuments, "StickerGIF");
        // Three bytes are enough: the GIF only has to exist, and gifForKey later reports exactly
        // this size.
        cache.storeData(std::vector<uint8_t> {'G', 'I', 'F'}, gifKey);
        return sticker;
    }
    std::filesystem::path fileOf(const std::string& key) {
        return PXImageCache(PXImageCacheSavePathDocuments, "StickerGIF").defaultCachePathForKey(key);
    }

    // The key's timestamp is read from this clock, so a test that needs a later key moves it with
    // setWallNow.
    ScopedManualClock m_clock;
    std::vector<std::shared_ptr<Sticker>> m_stickers;
    std::shared_ptr<FakeFrameSource> m_frames = std::make_shared<FakeFrameSource>();
};

} // namespace

TEST_F(UserStickerManagerTests, SaveRecordsKeyNameAndFirstFrame) {
    UserStickerManager store(m_frames);
    EXPECT_TRUE(store.findUserStickerModel().empty());
    auto saved = store.saveUserSticker(writtenSticker("UserStickerGif_1"));
    ASSERT_TRUE(saved);
    // 19 characters: the 14 of the yyyyMMddHHmmss timestamp checked next, then 5 whose content is
    // not checked here.
    EXPECT_EQ(saved->key().size(), 19u);
    EXPECT_EQ(saved->key().substr(0, 14), formatLocalDate(m_clock->wallNow(), "yyyyMMddHHmmss"));
    EXPECT_EQ(saved->imageKey(), "UserStickerImage_" + saved->key());
    EXPECT_EQ(saved->gifKey(), "UserStickerGif_1");
    EXPECT_EQ(saved->resourceName(), "happy");
    EXPECT_TRUE(saved->gifHtmlUrl().empty());
    EXPECT_TRUE(std::filesystem::exists(fileOf(saved->imageKey())));
    ASSERT_TRUE(store.imageForUserStickerModel(*saved));
    EXPECT_EQ(store.imageForUserStickerModel(*saved)->size().width, 8);

    // Another store on the same thread sees it.
    UserStickerManager other;
    // A store built without a frame source still reads the records and GIF files the first one
    // wrote.
    ASSERT_EQ(other.findUserStickerModel().size(), 1u);
    EXPECT_EQ(other.gifForKey("UserStickerGif_1")->size(), 3u);
}

TEST_F(UserStickerManagerTests, ResourceNameIsTheFileNameUpToItsFirstDot) {
    UserStickerManager store(m_frames);
    // Only the text before the first dot counts: "a.b.efc" gives "a", and a name without a dot is
    // kept whole.
    EXPECT_EQ(store.saveUserSticker(writtenSticker("g1", "a.b.efc"))->resourceName(), "a");
    EXPECT_EQ(store.saveUserSticker(writtenSticker("g2", "plain"))->resourceName(), "plain");
}

TEST_F(UserStickerManagerTests, SaveRefusesWhatWouldLeaveABrokenRecord) {
    UserStickerManager store(m_frames);
    Sticker noGif;
    // An empty GIF key and a key with no file behind it are both refused, and neither leaves a
    // record.
    EXPECT_FALSE(store.saveUserSticker(noGif));
    Sticker gifMissing;
    gifMissing.setStickerGifKey("never_written");
    EXPECT_FALSE(store.saveUserSticker(gifMissing));
    EXPECT_TRUE(store.findUserStickerModel().empty());
}

TEST_F(UserStickerManagerTests, AStickerWithoutItsFirstFrameKeepsItsRecordWithoutAnImage) {
    auto lost = std::make_shared<FakeFrameSource>();
    lost->data = nullptr;
    // Two routes to a missing first frame: a source released as soon as the store is made, which
    // the store is expected not to keep alive, and a source that returns nullptr. Distinct GIF
    // keys keep the two records apart, so two remain at the end.
    for (const bool managerGone : {true, false}) {
        SCOPED_TRACE(managerGone ? "making manager gone" : "first frame lost");
        std::optional<UserStickerManager> store;
        if (managerGone)
            store.emplace(std::make_shared<FakeFrameSource>()); // released at once
        else
            store.emplace(lost);
        const std::string gifKey = managerGone ? "g1" : "g2";
        auto saved = store->saveUserSticker(writtenSticker(gifKey));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->gifKey(), gifKey);
        EXPECT_EQ(saved->imageKey(), "UserStickerImage_" + saved->key());
        EXPECT_FALSE(std::filesystem::exists(fileOf(saved->imageKey())));
        EXPECT_FALSE(store->imageForUserStickerModel(*saved));
        EXPECT_TRUE(store->findUserStickerModelBySticker(*m_stickers.back()));
    }
    EXPECT_EQ(UserStickerManager().findUserStickerModel().size(), 2u);
}

TEST_F(UserStickerManagerTests, NewestFirstAndRecordsWithoutGifAreSkipped) {
    UserStickerManager store(m_frames);
    ASSERT_TRUE(store.saveUserSticker(writtenSticker("g_old")));
    // A later wall time gives the second record a later key, and the list is expected newest
    // first.
    m_clock->setWallNow(m_clock->wallNow() + 5);
    ASSERT_TRUE(store.saveUserSticker(writtenSticker("g_new")));
    auto list = store.findUserStickerModel();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].gifKey(), "g_new");
    EXPECT_EQ(list[1].gifKey(), "g_old");

    // The record stays, but with its GIF file gone the listing leaves it out.
    std::filesystem::remove(fileOf("g_old"));
    list = store.findUserStickerModel();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].gifKey(), "g_new");
}

TEST_F(UserStickerManagerTests, LookupByStickerNeedsItsGifKey) {
    UserStickerManager store(m_frames);
    const Sticker& sticker = writtenSticker("g1");
    auto saved = store.saveUserSticker(sticker);
    ASSERT_TRUE(saved);
    auto found = store.findUserStickerModelBySticker(sticker);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key(), saved->key());

    Sticker unsaved;
    // No GIF key finds nothing, and neither does a key that was never saved.
    EXPECT_FALSE(store.findUserStickerModelBySticker(unsaved));
    unsaved.setStickerGifKey("g2");
    EXPECT_FALSE(store.findUserStickerModelBySticker(unsaved));
}

TEST_F(UserStickerManagerTests, DeleteRemovesRecordsAndTheirFiles) {
    UserStickerManager store(m_frames);
    auto a = store.saveUserSticker(writtenSticker("ga"));
    auto b = store.saveUserSticker(writtenSticker("gb"));
    auto c = store.saveUserSticker(writtenSticker("gc"));
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(store.deleteUserStickerModels({*a, *c}));
    // File removals run on the cache's queue; a store made afterwards finds them gone once it
    // has drained, which a write through the same cache guarantees.
    store.imageCache()->storeData(std::vector<uint8_t> {1}, std::string("drain"));
    auto left = store.findUserStickerModel();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].gifKey(), "gb");
    for (const auto& key : {a->imageKey(), a->gifKey(), c->imageKey(), c->gifKey()})
        EXPECT_FALSE(std::filesystem::exists(fileOf(key))) << key;
    EXPECT_TRUE(std::filesystem::exists(fileOf(b->imageKey())));
    // Deleting also saves the context, so no unsaved change is left.
    EXPECT_FALSE(store.context()->hasChanges());
}

TEST_F(UserStickerManagerTests, UploadLinkIsSavedWithTheRecord) {
    UserStickerManager store(m_frames);
    auto saved = store.saveUserSticker(writtenSticker("g1"));
    ASSERT_TRUE(saved);
    saved->setGifHtmlUrl("http://127.0.0.1/g1");
    ASSERT_TRUE(store.updateDataByStickerModel(*saved));
    // Tearing the stack down makes the reopened store start from persisted state, so the link must
    // have been saved and not merely set on the in-memory record.
    CoreDataStack::cleanUp();
    UserStickerManager reopened;
    ASSERT_EQ(reopened.findUserStickerModel().size(), 1u);
    EXPECT_EQ(reopened.findUserStickerModel()[0].gifHtmlUrl(), "http://127.0.0.1/g1");
}
