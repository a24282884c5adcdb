/*
 * Tests of the sticker manager: how it deals each packet's stickers into one list per worker, how
 * it reorders those lists when a sticker is asked for first, how it refuses bad preparation input,
 * and how it renders each sticker once into the frame cache and announces it on the main thread.
 * The tests also cover giving heap back and clearing while renders are in hand. Each test builds
 * its manager through managerFor, which sets the device model that fixes the worker count and
 * installs a fake renderer that records into m_log. prepare then waits for the init-complete
 * announcement, and only after that does startMakeSticker begin the rendering. Finish
 * announcements are filtered by sender, because workers of an earlier test's manager may still be
 * posting.
 */
#include "CreationTestSupport.h"

#include "Utilities/UIImage+Resize.h"
#include "content/ActivityAdManager.h"
#include "content/LocalStickerPacketManager.h"
#include "content/StickerPacketManifest.h"
#include "creation/StickerMakerManager.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/HeapTrim.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/media/SystemInfo.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

namespace {

// Model strings that workerCountForModel maps to two workers and to one worker, as the table test
// below checks.
constexpr const char* kTwoWorkers = "iPhone5,2";
constexpr const char* kOneWorker = "iPhone3,1";

class StickerMakerManagerTests : public CreationTest {
protected:
    void SetUp() override {
        CreationTest::SetUp();
        // Three masks make head-mask types 0 to 2 valid, which is why type 3 is refused in the
        // head-mask test.
        writeHeadMasks(3);
    }
    void TearDown() override {
        m_log->release(); // a test that stopped early leaves no worker held
        // Resetting the model to empty gives the next manager the default count; the table maps ""
        // to two workers.
        SystemInfo::setValueForName("hw.machine", "");
        CreationTest::TearDown();
    }

    // The model is set before create, and the dealing test shows the list count follows it. Every
    // render from the fake factory is counted in m_log.
    std::shared_ptr<StickerMakerManager> managerFor(const char* model) {
        SystemInfo::setValueForName("hw.machine", model);
        auto manager = StickerMakerManager::create();
        manager->setRendererFactory(fakeRendererFactory(m_log));
        return manager;
    }

    // Starts the preparation and runs the main queue until it announces the end.
    void prepare(const std::shared_ptr<StickerMakerManager>& manager,
        std::shared_ptr<UIImage> face = solidImage(60, 80)) {
        std::atomic<bool> ready {false};
        // Only this manager's init completion ends the wait, so a manager left over from another
        // test cannot end it early.
        auto id = NSNotificationCenter::defaultCenter().addObserverForName(
            StickerMakerManager::StickerMakerManagerInitCompleteNotification, manager.get(),
            [&](const NSNotification&) { ready = true; });
        // Type 0 picks the first head mask, img_headMask_01.png.
        ASSERT_TRUE(manager->initWithFaceImage(std::move(face), 0));
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return ready.load(); }, 120));
        // The observer captures the local flag by reference, so it must be removed before this
        // frame returns.
        NSNotificationCenter::defaultCenter().removeObserver(id);
    }

    // Stickers come in packet order, then sticker order within each packet; stickerOf indexes the
    // same two levels.
    static std::vector<std::shared_ptr<Sticker>> allStickers(StickerMakerManager& manager) {
        std::vector<std::shared_ptr<Sticker>> stickers;
        for (const auto& packet : manager.stickerPacketArray())
            for (const auto& sticker : packet->stickerArray())
                stickers.push_back(sticker);
        return stickers;
    }
    /// The manager's stickers as the senders of their announcements: another manager's do not
    /// count.
    static std::set<const void*> sendersOf(StickerMakerManager& manager) {
        std::set<const void*> senders;
        for (const auto& sticker : allStickers(manager))
            senders.insert(sticker.get());
        return senders;
    }
    // A manager with no stickers counts as all finished.
    static bool allFinished(StickerMakerManager& manager) {
        for (const auto& sticker : allStickers(manager))
            if (!sticker->isStickerMakeFinish()) return false;
        return true;
    }
    /// Runs the main queue until every sticker is made and its announcement, which the worker
    /// posts just after it marks the sticker, has been heard.
    static bool runUntilAllMade(StickerMakerManager& manager, double patience) {
        // A timeout returns false at once, without settling the workers.
        if (!RunLoop::main().runUntil([&] { return allFinished(manager); }, patience)) return false;
        // A sticker's finished flag can turn true before its worker has posted the announcement,
        // so the workers are settled before returning.
        settleWorkers();
        return true;
    }
    // "<packet>:<id>" of each worker list's entries.
    static std::vector<std::vector<std::string>> listsOf(const StickerMakerManager& manager) {
        std::vector<std::vector<std::string>> lists;
        for (const auto& list : manager.stickerMakerQueueArray()) {
            auto& names = lists.emplace_back();
            for (const auto& sticker : list)
                names.push_back(sticker->packetId() + ":" + sticker->Id());
        }
        return lists;
    }
    static std::shared_ptr<Sticker> stickerOf(StickerMakerManager& manager, size_t packet, size_t index) {
        return manager.stickerPacketArray().at(packet)->stickerArray().at(index);
    }

    // The log is shared with the fake renderer factory, so renders run on worker threads are
    // counted here. Its hold and release calls gate those renders.
    std::shared_ptr<FakeRenderLog> m_log = std::make_shared<FakeRenderLog>();
};

} // namespace

// Models missing from the device list, such as "x86_64" or the empty string, fall back to two
// workers.
TEST(StickerMakerWorkerCountTests, ByDeviceModel) {
    const std::pair<const char*, int> table[] = {{"iPhone2,1", 1}, {"iPhone3,1", 1}, {"iPhone4,1", 2},
        {"iPhone5,2", 2}, {"iPod1,1", 2}, {"iPod2,1", 2}, {"iPod3,1", 1}, {"iPod4,1", 1}, {"iPad1,1", 1},
        {"iPad2,1", 2}, {"iPhone6,1", 2}, {"x86_64", 2}, {"", 2}};
    for (const auto& [model, workers] : table)
        EXPECT_EQ(StickerMakerManager::workerCountForModel(model), workers) << model;
}

// With two lists, packet a's stickers alternate between them: 0, 2 and 4 go to list 0, and 1 and 3
// go to list 1. Packet b starts again at list 0, so b:0 joins list 0 even though that list already
// holds one more sticker than list 1.
TEST_F(StickerMakerManagerTests, DealingRestartsAtListZeroWithEveryPacket) {
    auto manager = managerFor(kTwoWorkers);
    manager->addStickerPacketDict(packetManifest("a", 5));
    manager->addStickerPacketDict(packetManifest("b", 3));
    using Lists = std::vector<std::vector<std::string>>;
    EXPECT_EQ(listsOf(*manager), (Lists {{"a:0", "a:2", "a:4", "b:0", "b:2"}, {"a:1", "a:3", "b:1"}}));

    auto single = managerFor(kOneWorker);
    single->addStickerPacketDict(packetManifest("a", 2));
    EXPECT_EQ(listsOf(*single), (Lists {{"a:0", "a:1"}}));
}

// Stickers 4 to 7 form the second page of four and are asked for in the order they are shown.
TEST_F(StickerMakerManagerTests, MakeFirstPutsAPageInShownOrder) {
    using Lists = std::vector<std::vector<std::string>>;
    auto single = managerFor(kOneWorker);
    single->addStickerPacketDict(packetManifest("p", 8));
    for (size_t i : {4, 5, 6, 7})
        single->setStickerMakeFirst(stickerOf(*single, 0, i));
    // After the four requests the single list reads 5, 6, 7, 4, and the untouched stickers follow
    // in their dealt order.
    EXPECT_EQ(listsOf(*single), (Lists {{"p:5", "p:6", "p:7", "p:4", "p:0", "p:1", "p:2", "p:3"}}));

    auto pair = managerFor(kTwoWorkers);
    pair->addStickerPacketDict(packetManifest("p", 8));
    for (size_t i : {4, 5, 6, 7})
        pair->setStickerMakeFirst(stickerOf(*pair, 0, i));
    // Each sticker stays in the list it was dealt to: 4 and 6 in list 0, 5 and 7 in list 1. Only
    // their places within the list change.
    EXPECT_EQ(listsOf(*pair), (Lists {{"p:6", "p:4", "p:0", "p:2"}, {"p:7", "p:5", "p:1", "p:3"}}));
}

// A finished sticker, one being made, one from no packet and null all leave every list as it was.
TEST_F(StickerMakerManagerTests, MakeFirstLeavesFinishedMakingAndTakenStickersAlone) {
    auto manager = managerFor(kOneWorker);
    manager->addStickerPacketDict(packetManifest("p", 4));
    auto before = listsOf(*manager);
    stickerOf(*manager, 0, 2)->setIsStickerMakeFinish(true);
    manager->setStickerMakeFirst(stickerOf(*manager, 0, 2));
    stickerOf(*manager, 0, 3)->setIsStickerMaking(true);
    manager->setStickerMakeFirst(stickerOf(*manager, 0, 3));
    auto stray = std::make_shared<Sticker>();
    // The stray shares the id "1" with p:1 but belongs to no packet. The unchanged lists show that
    // a matching id alone does not move p:1.
    stray->setId("1");
    manager->setStickerMakeFirst(stray);
    manager->setStickerMakeFirst(nullptr);
    EXPECT_EQ(listsOf(*manager), before);
}

TEST_F(StickerMakerManagerTests, HeadMaskTypeOutsideTheListIsRefused) {
    auto manager = managerFor(kTwoWorkers);
    // With three masks, -1, 3, 99 and 1 << 30 all fall outside types 0 to 2.
    for (int type : {-1, 3, 99, 1 << 30}) {
        EXPECT_FALSE(manager->initWithFaceImage(solidImage(60, 80), type)) << type;
        EXPECT_EQ(manager->preparationFailure(), StickerMakerManager::kUnknownHeadMask) << type;
    }
    // Removing the second mask file makes type 1 fail. Type n uses the file numbered n + 1, as the
    // headMaskPath(0) check below also shows.
    std::filesystem::remove(bundle() / "img_headMask_02.png");
    EXPECT_FALSE(manager->initWithFaceImage(solidImage(60, 80), 1));
    EXPECT_EQ(manager->preparationFailure(), StickerMakerManager::kMissingHeadMaskImage);
    // A null photo and an image with no bitmap behind it are both reported as unreadable.
    for (const auto& photo :
        {std::shared_ptr<UIImage>(), std::make_shared<UIImage>(nullptr, 1.0, UIImageOrientation::Up)}) {
        EXPECT_FALSE(manager->initWithFaceImage(photo, 0));
        EXPECT_EQ(manager->preparationFailure(), StickerMakerManager::kUnreadablePhoto);
    }
    EXPECT_EQ(StickerMakerManager::headMaskPath(0)->filename(), "img_headMask_01.png");
}

TEST_F(StickerMakerManagerTests, EveryStickerIsRenderedOnceIntoTheFrameCache) {
    // Two packets of 5 and 3 give the 8 stickers that the announcement count and the render total
    // expect.
    writeBuiltInPackets({5, 3});
    auto manager = managerFor(kTwoWorkers);
    prepare(manager);
    std::atomic<int> announced {0};
    std::atomic<int> offMainThread {0};
    auto id = NSNotificationCenter::defaultCenter().addObserverForName(
        StickerMakerManager::StickerMakeFinishNotification, nullptr,
        [&, own = sendersOf(*manager)](const NSNotification& note) {
            if (!own.count(note.object)) return;
            ++announced;
            if (!DispatchQueue::isMainThread()) ++offMainThread;
        });
    ASSERT_EQ(manager->stickerPacketArray().size(), 2u);
    EXPECT_EQ(manager->stickerPacketArray()[0]->Id(), "b0");
    ASSERT_TRUE(manager->userfaceImageArray());
    // A single photo yields six face images.
    EXPECT_EQ(manager->userfaceImageArray()->size(), 6u);
    EXPECT_EQ(manager->faceRect(), CGRectZero); // a solid picture has no face

    manager->startMakeSticker();
    ASSERT_TRUE(runUntilAllMade(*manager, 60));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return announced.load() == 8; }, 10));
    NSNotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(offMainThread.load(), 0); // its observers touch views
    EXPECT_EQ(m_log->total(), 8);

    auto sticker = stickerOf(*manager, 0, 1);
    EXPECT_FALSE(sticker->isStickerMakeFailed());
    EXPECT_FALSE(manager->preparationFailure());
    EXPECT_EQ(sticker->duration(), 7);
    // Three frames come from the fake renderer's default. The zero-frame test shows the frame
    // count is set through m_log.
    ASSERT_EQ(sticker->stickerImageKeyArray().size(), 3u);
    EXPECT_EQ(sticker->firstStickerImageKey(), sticker->stickerImageKeyArray()[0]);
    // A frame key starts with the packet id, the sticker index and the frame index, and is
    // followed by 17 more characters.
    EXPECT_EQ(sticker->firstStickerImageKey().rfind("b0_1_0_", 0), 0u);
    EXPECT_EQ(sticker->firstStickerImageKey().size(), std::string("b0_1_0_").size() + 17);
    // Frame 0 is kept in memory, the others on disk only.
    EXPECT_TRUE(manager->imageCache()->dataFromMemoryCacheForKey(sticker->stickerImageKeyArray()[0]));
    EXPECT_FALSE(manager->imageCache()->dataFromMemoryCacheForKey(sticker->stickerImageKeyArray()[1]));
    EXPECT_EQ(manager->stickerImageArrayWithSticker(*sticker).size(), 3u);
    ASSERT_TRUE(manager->firstStickerImageWithSticker(*sticker));
    // Frames are written under tmp, while the gif below goes to the Documents cache.
    EXPECT_TRUE(std::filesystem::exists(home() / "tmp" / "StickerGIF"));

    ASSERT_TRUE(manager->makeStickerGif(*sticker));
    // A gif key is the prefix followed by 19 characters.
    EXPECT_EQ(sticker->stickerGifKey().rfind("UserStickerGif_", 0), 0u);
    EXPECT_EQ(sticker->stickerGifKey().size(), std::string("UserStickerGif_").size() + 19);
    PXImageCache saved(PXImageCacheSavePathDocuments, "StickerGIF");
    auto gif = saved.diskDataForKey(sticker->stickerGifKey());
    ASSERT_TRUE(gif);
    EXPECT_EQ(UIImage::animatedFramesWithGIFData(*gif).size(), 3u);
}

TEST_F(StickerMakerManagerTests, StickerWithoutFramesIsFinishedButWritesNoGif) {
    writeBuiltInPackets({1});
    // The fake renderer now yields no frames for any sticker.
    m_log->frames = 0;
    auto manager = managerFor(kOneWorker);
    prepare(manager);
    manager->startMakeSticker();
    // A sticker that yields nothing still counts as finished, so the wait ends. It is also flagged
    // as failed.
    ASSERT_TRUE(runUntilAllMade(*manager, 60));
    auto sticker = stickerOf(*manager, 0, 0);
    EXPECT_TRUE(sticker->isStickerMakeFailed());
    EXPECT_TRUE(sticker->stickerImageKeyArray().empty());
    EXPECT_FALSE(manager->firstStickerImageWithSticker(*sticker));
    EXPECT_FALSE(manager->makeStickerGif(*sticker));
    EXPECT_TRUE(sticker->stickerGifKey().empty());
    // The Documents gif folder may be absent or empty, but it must hold no file.
    EXPECT_FALSE(std::filesystem::exists(home() / "Documents" / "StickerGIF")
        && !std::filesystem::is_empty(home() / "Documents" / "StickerGIF"));
}

TEST_F(StickerMakerManagerTests, MakeFirstStressAgainstTwoWorkersRendersEachStickerOnce) {
    // Four packets give 58 stickers, so a page of make-first requests races the two workers for a
    // long time.
    writeBuiltInPackets({20, 17, 9, 12});
    auto manager = managerFor(kTwoWorkers);
    prepare(manager);
    auto stickers = allStickers(*manager);
    manager->startMakeSticker();
    // A second start must not bring more renders: each sticker must still be rendered exactly
    // once.
    manager->startMakeSticker(); // late workers join the same lists
    // The fixed seed gives the same sequence of picks on every run.
    std::mt19937 random(22);
    while (!allFinished(*manager)) {
        auto& sticker = stickers[random() % stickers.size()];
        manager->setStickerMakeFirst(sticker);
        (void)manager->stickerMakerQueueArray();
    }
    // Each sticker's announcement is this test's to hear, not the next one's.
    ASSERT_TRUE(waitForWorkers());
    // Finish announcements still queued on the main queue are delivered here.
    RunLoop::main().runUntilIdle();
    // The renders map is written by worker threads under this mutex.
    std::lock_guard lock(m_log->mutex);
    // One entry per sticker shows that none was skipped, and a count of one shows that none was
    // rendered twice.
    EXPECT_EQ(m_log->renders.size(), stickers.size());
    for (const auto& [name, count] : m_log->renders)
        EXPECT_EQ(count, 1) << name;
}

// Stickers are made on workers, whose heap arenas kept what the making and the frames freed: the
// home after 16 stickers held about 249 MB.
TEST_F(StickerMakerManagerTests, MakingStickersAndLettingThemGoEachGiveTheHeapBack) {
    writeBuiltInPackets({5, 3});
    auto manager = managerFor(kTwoWorkers);
    prepare(manager);
    ASSERT_TRUE(waitForWorkers());
    // The count is read only after preparation's workers are done, so trims from preparation are
    // not counted.
    const int before = HeapTrim::trimsDone();
    manager->startMakeSticker();
    ASSERT_TRUE(runUntilAllMade(*manager, 60));
    ASSERT_TRUE(waitForWorkers());
    RunLoop::main().runUntilIdle();
    const int made = HeapTrim::trimsDone();
    EXPECT_GT(made, before) << "no trim once the stickers were made";
    // Clearing lets the frames go, and the test expects another trim once the workers finish.
    manager->clearManager();
    ASSERT_TRUE(waitForWorkers());
    EXPECT_GT(HeapTrim::trimsDone(), made) << "no trim once the frames were let go";
}

TEST_F(StickerMakerManagerTests, ClearWhileRenderingFinishesTheStickersInHandOnly) {
    writeBuiltInPackets({10});
    auto manager = managerFor(kTwoWorkers);
    prepare(manager);
    std::atomic<int> announced {0};
    auto id = NSNotificationCenter::defaultCenter().addObserverForName(
        StickerMakerManager::StickerMakeFinishNotification, nullptr,
        [&, own = sendersOf(*manager)](const NSNotification& note) {
            if (own.count(note.object)) ++announced;
        });
    // The fake renderer now blocks each render until release is called.
    m_log->hold();
    manager->startMakeSticker();
    // Two held renders mean each of the two workers has taken one sticker.
    ASSERT_TRUE(m_log->waitForHeld(2)) << "the two workers did not start";
    // The clear runs while both renders are blocked, so it removes the face, the face images and
    // the lists out from under them.
    manager->clearManager();
    EXPECT_FALSE(manager->faceImage());
    EXPECT_FALSE(manager->userfaceImageArray());
    EXPECT_TRUE(manager->stickerMakerQueueArray().empty());
    // Once released, the two blocked renders finish and announce.
    m_log->release();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return announced.load() == 2; }, 30));
    NSNotificationCenter::defaultCenter().removeObserver(id);

    // The two in hand kept their own face images and were made whole; nothing else was taken.
    int finished = 0;
    for (const auto& sticker : allStickers(*manager)) {
        if (!sticker->isStickerMakeFinish()) continue;
        ++finished;
        EXPECT_EQ(sticker->stickerImageKeyArray().size(), 3u);
    }
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(m_log->total(), 2);
    // After the clear the lists are empty, so starting again renders nothing and the total stays
    // at 2.
    manager->startMakeSticker();
    EXPECT_EQ(m_log->total(), 2);
}

TEST_F(StickerMakerManagerTests, DownloadedPacketComesFirstButWaitsBehindOthers) {
    writeBuiltInPackets({2});
    std::filesystem::create_directories(home() / "packets" / "d1");
    Value manifest = packetManifest("d1", 3);
    // The downloaded manifest carries no "Path" entry.
    manifest.mutableDict().erase("Path");
    ASSERT_TRUE(PropertyList::writeFile(home() / "packets" / "d1" / "StickerPacket.plist", manifest));
    auto manager = managerFor(kOneWorker);
    prepare(manager);
    // d1 is registered after preparation, so only a later explicit load can add it.
    LocalStickerPacketManager().saveStickerPacketWithId("d1", "d", "", "packets/d1");

    // An unknown id and an unparseable manifest both return false and add no packet.
    EXPECT_FALSE(manager->loadDownloadedStickerPacketPlistByPackerId("missing"));
    std::filesystem::create_directories(home() / "packets" / "d2");
    std::ofstream(home() / "packets" / "d2" / "StickerPacket.plist") << "not a property list";
    LocalStickerPacketManager().saveStickerPacketWithId("d2", "broken", "", "packets/d2");
    EXPECT_FALSE(manager->loadDownloadedStickerPacketPlistByPackerId("d2"));
    EXPECT_EQ(manager->stickerPacketArray().size(), 1u);
    ASSERT_TRUE(manager->loadDownloadedStickerPacketPlistByPackerId("d1"));
    ASSERT_EQ(manager->stickerPacketArray().size(), 2u);
    // d1 is first in the packet array, yet its stickers are dealt after b0's in the single list.
    EXPECT_EQ(manager->stickerPacketArray()[0]->Id(), "d1");
    using Lists = std::vector<std::vector<std::string>>;
    EXPECT_EQ(listsOf(*manager), (Lists {{"b0:0", "b0:1", "d1:0", "d1:1", "d1:2"}}));
}

TEST_F(StickerMakerManagerTests, LaunchCleanupLeavesAFolderInUse) {
    auto manager = managerFor(kOneWorker);
    std::filesystem::create_directories(home() / "tmp" / "StickerGIF");
    std::ofstream(home() / "tmp" / "StickerGIF" / "frame") << "png";
    // A manager is alive here, and its tmp frame folder keeps its file through the launch cleanup.
    StickerMakerManager::clearDiskCachePath();
    EXPECT_TRUE(std::filesystem::exists(home() / "tmp" / "StickerGIF" / "frame"));
}

TEST_F(StickerMakerManagerTests, TheRealEngineMakesEveryBuiltInStickerFromThePortrait) {
    // No renderer factory is set here, so the manager uses the real engine with the real bundle.
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    auto photo = UIImage::imageWithContentsOfFile(
        std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos/astronaut.png");
    ASSERT_TRUE(photo);
    // The portrait is scaled down to 240 by 320 before preparation.
    auto face = UIImageResize::resizedImageToSize(*photo, CGSizeMake(240, 320));
    ASSERT_TRUE(face);
    SystemInfo::setValueForName("hw.machine", kTwoWorkers);
    auto manager = StickerMakerManager::create();
    prepare(manager, face);
    // Unlike a solid picture, the portrait gives a face rectangle of real size.
    CGRect rect = manager->faceRect();
    EXPECT_GT(rect.size.width, 0);
    EXPECT_GT(rect.size.height, 0);
    ASSERT_TRUE(manager->userfaceImageArray());
    EXPECT_EQ(manager->userfaceImageArray()->size(), 6u);
    size_t builtIn = StickerPacketManifest::builtInManifests().size();
    ASSERT_GT(builtIn, 0u);
    // The manager holds one packet for each built-in manifest.
    EXPECT_EQ(manager->stickerPacketArray().size(), builtIn);

    manager->startMakeSticker();
    ASSERT_TRUE(runUntilAllMade(*manager, 120));
    // Every frame file of every sticker, in order: the renderer's buffers are reused between
    // stickers and workers, and no byte may change with it.
    uint64_t digest = 14695981039346656037ull; // FNV-1a
    size_t frames = 0;
    for (const auto& sticker : allStickers(*manager)) {
        EXPECT_FALSE(sticker->stickerImageKeyArray().empty()) << sticker->stickerFile();
        EXPECT_TRUE(manager->firstStickerImageWithSticker(*sticker)) << sticker->stickerFile();
        for (const auto& key : sticker->stickerImageKeyArray()) {
            auto data = manager->imageCache()->diskDataForKey(key);
            ASSERT_TRUE(data) << key;
            for (uint8_t byte : *data)
                digest = (digest ^ byte) * 1099511628211ull;
            ++frames;
        }
    }
    // The frame count and the digest are fixed reference values. Any change to a rendered byte, or
    // to the order of the frames, changes the digest.
    EXPECT_EQ(frames, 122u);
    EXPECT_EQ(digest, 10436717061761180796ull);
    auto first = stickerOf(*manager, 0, 0);
    ASSERT_TRUE(manager->makeStickerGif(*first));
    auto gif
        = PXImageCache(PXImageCacheSavePathDocuments, "StickerGIF").diskDataForKey(first->stickerGifKey());
    ASSERT_TRUE(gif);
    // The gif has one frame for each frame key of the sticker.
    EXPECT_EQ(UIImage::animatedFramesWithGIFData(*gif).size(), first->stickerImageKeyArray().size());
}

TEST_F(StickerMakerManagerTests, ActivityPackGivesOnePacketOfAtMostTwentyStickers) {
    auto& activity = ActivityAdManager::sharedActivityAdManager();
    activity.setActivityId("act_1");
    Value record = Value::dict();
    record["title"] = "Festival";
    record["id"] = "act_1";
    activity.saveActivityJson(record);
    std::filesystem::create_directories(activity.efcPath());
    // Twenty-five templates are written so the cap of twenty applies.
    for (int i = 0; i < 25; ++i) {
        char name[16];
        // %02d gives the names t00 to t24.
        std::snprintf(name, sizeof name, "t%02d.efc", i);
        std::ofstream(std::filesystem::path(activity.efcPath()) / name) << "template";
    }
    auto manager = managerFor(kTwoWorkers);
    manager->addStickerPacketDict(StickerMakerManager::activityStickerPacketDict());
    // The activity id is cleared so the shared activity manager does not carry it into later
    // tests; the packet has already taken act_1.
    activity.setActivityId("");
    ASSERT_EQ(manager->stickerPacketArray().size(), 1u);
    const auto& packet = *manager->stickerPacketArray()[0];
    EXPECT_EQ(packet.Id(), "act_1");
    EXPECT_EQ(packet.name(), "Festival");
    ASSERT_EQ(packet.stickerArray().size(), 20u);
    // The twentieth sticker kept is t19.efc.
    EXPECT_EQ(packet.stickerArray()[19]->stickerFile(), "t19.efc");
    EXPECT_EQ(packet.stickerArray()[0]->packetId(), "act_1");
}
