/*
 * Exercises how downloaded sticker packets are registered and read back. installPacket writes a
 * manifest plist under the packet folder root and then registers the id, name, thumbnail URL and
 * relative path through LocalStickerPacketManager. The tests then read models, which come from
 * registrations, separately from manifest dictionaries, which come from files on disk. A manual
 * clock fixes registration dates so the newest-first order can be checked. Other cases cover
 * manifests that no longer load, re-registration, per-queue contexts, the bundle's built-in
 * manifests and the one-time move of a legacy folder.
 */
#include "content/LocalStickerPacketManager.h"
#include "content/StickerPacketFolder.h"
#include "content/StickerPacketManager.h"
#include "content/StickerPacketManifest.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Builds a manifest with the given ID and Name, a fixed ImageA, and one Stickers entry per file
// name; the default is a single a.efc.
Value manifest(const char* id, const char* name, std::vector<const char*> files = {"a.efc"}) {
    Value dict = Value::dict();
    dict["ID"] = id;
    dict["Name"] = name;
    dict["ImageA"] = "a.png";
    Value::Array stickers;
    for (const char* file : files)
        stickers.push_back(Value(Value::Dict {{"File", Value(file)}}));
    dict["Stickers"] = Value(std::move(stickers));
    return dict;
}

class LocalStickerPacketManagerTests : public ContentTest {
protected:
    /// A downloaded packet folder with its manifest, registered under the id.
    void installPacket(const std::string& id, const Value& dict) {
        // The manifest is on disk before the registration, so the registered folder already holds
        // it.
        writePlist(StickerPacketFolder::root() / id / StickerPacketManifest::kFileName, dict);
        LocalStickerPacketManager().saveStickerPacketWithId(
            id, dict["Name"].asString(), "http://t/" + id + ".png", StickerPacketFolder::relativePath(id));
    }

    // Supplies the time stamped on each registration; advancing it between installs gives distinct
    // dates.
    ScopedManualClock m_clock;
};

} // namespace

TEST_F(LocalStickerPacketManagerTests, ManifestsComeNewestFirstWithTheRegisteredId) {
    // The manifest's own ID differs from the registered id "3", so each lookup below shows which
    // of the two it reports.
    installPacket("3", manifest("ignored", "first"));
    // Ten seconds later, so packet 4 is the newer registration and sorts first.
    m_clock->advance(10);
    installPacket("4", manifest("4", "second"));

    LocalStickerPacketManager store;
    auto models = store.findAllLocalStickerPacketModel();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].packerId(), "4");
    EXPECT_EQ(models[1].packerId(), "3");
    EXPECT_EQ(models[1].packerImageUrl(), "http://t/3.png");
    // The model keeps the relative path given at registration, while the manifest reads report the
    // absolute folder under the root.
    EXPECT_EQ(models[1].packerPath(), "Documents/StickerPacket/3");
    EXPECT_DOUBLE_EQ(models[0].date() - models[1].date(), 10);

    auto manifests = store.findAllLocalStickerPacketDict();
    ASSERT_EQ(manifests.size(), 2u);
    EXPECT_EQ(manifests[0]["ID"].asString(), "4");
    EXPECT_EQ(manifests[1]["ID"].asString(), "3"); // the manifest's own "ID" is replaced
    EXPECT_EQ(manifests[1]["Path"].asString(), (StickerPacketFolder::root() / "3").string());

    auto one = store.findLocalStickerPacketDictByPackerId("3");
    ASSERT_TRUE(one);
    // The single-packet lookup, unlike the list, keeps the manifest's own ID and only adds Path.
    EXPECT_EQ((*one)["ID"].asString(), "ignored");
    EXPECT_EQ((*one)["Path"].asString(), (StickerPacketFolder::root() / "3").string());
    // An unregistered id gives an empty result.
    EXPECT_FALSE(store.findLocalStickerPacketDictByPackerId("99"));
}

TEST_F(LocalStickerPacketManagerTests, PacketsWithoutUsableFilesCountAsNotDownloaded) {
    installPacket("5", manifest("5", "gone"));
    installPacket("6", manifest("6", "broken"));
    installPacket("7", manifest("7", "hostile", {"../../escape.efc"}));
    installPacket("8", manifest("8", "fine"));
    // Packet 5 loses its folder, 6 gets an unreadable manifest and 7 names a sticker file outside
    // its folder; only 8 stays loadable.
    fs::remove_all(StickerPacketFolder::root() / "5");
    writeFile(StickerPacketFolder::root() / "6" / StickerPacketManifest::kFileName, "not a plist");

    LocalStickerPacketManager store;
    EXPECT_EQ(store.findAllLocalStickerPacketModel().size(), 4u); // registrations stay
    auto manifests = store.findAllLocalStickerPacketDict();
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests[0]["ID"].asString(), "8");
    for (const char* id : {"5", "6", "7"}) {
        // Registered but unloadable packets check as not downloaded, the same as the
        // never-registered id 9.
        EXPECT_FALSE(store.checkLocalStickerPacketByPackerId(id)) << id;
        EXPECT_FALSE(store.findLocalStickerPacketDictByPackerId(id)) << id;
    }
    EXPECT_TRUE(store.checkLocalStickerPacketByPackerId("8"));
    EXPECT_FALSE(store.checkLocalStickerPacketByPackerId("9"));
}

TEST_F(LocalStickerPacketManagerTests, RegisteringAgainReplacesTheEarlierRegistration) {
    installPacket("3", manifest("3", "old name"));
    m_clock->advance(5);
    // The same id installed again five seconds later leaves one model carrying the newer name.
    installPacket("3", manifest("3", "new name"));
    LocalStickerPacketManager store;
    auto models = store.findAllLocalStickerPacketModel();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].packerName(), "new name");

    // Deleting the model removes the registration, so fresh managers find nothing and the check
    // for 3 fails.
    store.deleteLocalStickerPacketModel(models[0]);
    EXPECT_TRUE(LocalStickerPacketManager().findAllLocalStickerPacketModel().empty());
    EXPECT_FALSE(LocalStickerPacketManager().checkLocalStickerPacketByPackerId("3"));
}

TEST_F(LocalStickerPacketManagerTests, WorkerQueueReadsThroughItsOwnContext) {
    installPacket("3", manifest("3", "cat"));
    std::atomic<bool> done {false};
    std::shared_ptr<NSManagedObjectContext> workerContext;
    Value::Array seen;
    // The manager is made on a global queue; the by-reference captures are read on the main thread
    // only after done is set.
    DispatchQueue::global()->async([&] {
        LocalStickerPacketManager store;
        workerContext = store.context();
        seen = store.findAllLocalStickerPacketDict();
        done = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }));
    // Contexts are compared by pointer: the worker's differs from the one a main-thread manager
    // returns.
    EXPECT_NE(workerContext, LocalStickerPacketManager().context());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["Name"].asString(), "cat");
}

TEST_F(LocalStickerPacketManagerTests, BuiltInManifestsComeFromTheBundle) {
    Value hostile = manifest("9", "bad");
    hostile["ImageB"] = "../b.png";
    // Three bundle manifests, the middle one with an ImageB path that climbs out of its folder.
    writePlist(bundle() / "StickerPacket.plist",
        Value(Value::Array {manifest("1", "one"), hostile, manifest("2", "two")}));
    auto manifests = StickerPacketManifest::builtInManifests();
    // That entry is dropped and the other two keep their order, each with Path set to the bundle
    // folder.
    ASSERT_EQ(manifests.size(), 2u);
    EXPECT_EQ(manifests[1]["ID"].asString(), "2");
    EXPECT_EQ(manifests[0]["Path"].asString(), bundle().string());
}

TEST_F(LocalStickerPacketManagerTests, LegacyFolderMigratesOnce) {
    // With no legacy folder present, migration registers nothing and creates no packet 1.
    StickerPacketManager::migrateLegacyPacketFolder();
    EXPECT_TRUE(LocalStickerPacketManager().findAllLocalStickerPacketModel().empty());
    EXPECT_FALSE(fs::exists(StickerPacketFolder::root() / "1"));

    // A legacy th01 folder with one template, plus the bundle icons and th01 manifest that the
    // move copies in.
    writeFile(StickerPacketFolder::root() / "th01/s1.efc", "template");
    for (const char* icon : {"th01_a.png", "th01_a@2x.png", "th01_b.png", "th01_b@2x.png", "th01.png"})
        writeFile(bundle() / icon, icon);
    writePlist(bundle() / "th01_StickerPacket.plist", manifest("th01", "西游记", {"s1.efc"}));

    // An icon that cannot be copied stops the move; the legacy folder waits for the next launch.
    fs::remove(bundle() / "th01_b.png");
    // A FIFO in place of an icon makes its copy fail, so migration stops partway and leaves th01
    // in place.
    ASSERT_EQ(mkfifo((bundle() / "th01_b.png").c_str(), 0600), 0);
    StickerPacketManager::migrateLegacyPacketFolder();
    EXPECT_TRUE(fs::exists(StickerPacketFolder::root() / "th01/s1.efc"));
    EXPECT_FALSE(fs::exists(StickerPacketFolder::root() / "1"));
    EXPECT_TRUE(LocalStickerPacketManager().findAllLocalStickerPacketModel().empty());
    fs::remove(bundle() / "th01_b.png");
    writeFile(bundle() / "th01_b.png", "th01_b.png");

    // With the icon readable again the move completes: th01 becomes packet 1, holding the
    // template, four icons and the manifest under its standard name.
    StickerPacketManager::migrateLegacyPacketFolder();
    fs::path packet = StickerPacketFolder::root() / "1";
    EXPECT_FALSE(fs::exists(StickerPacketFolder::root() / "th01"));
    EXPECT_EQ(treeOf(packet),
        (std::set<std::string> {
            "s1.efc", "th01_a.png", "th01_a@2x.png", "th01_b.png", "th01_b@2x.png", "StickerPacket.plist"}));
    LocalStickerPacketManager store;
    auto models = store.findAllLocalStickerPacketModel();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].packerId(), "1");
    EXPECT_EQ(models[0].packerName(), "西游记");
    // The thumbnail is a file URL to the bundle's th01.png, which is not copied into the packet.
    EXPECT_EQ(models[0].packerImageUrl(), "file://" + (bundle() / "th01.png").string());
    EXPECT_TRUE(store.checkLocalStickerPacketByPackerId("1"));

    // A second legacy folder beside an existing packet "1" is left alone.
    writeFile(StickerPacketFolder::root() / "th01/s2.efc", "template");
    // A new th01 folder is left where it is because packet 1 already exists, and the registration
    // count stays at one.
    StickerPacketManager::migrateLegacyPacketFolder();
    EXPECT_TRUE(fs::exists(StickerPacketFolder::root() / "th01/s2.efc"));
    EXPECT_FALSE(fs::exists(packet / "s2.efc"));
    EXPECT_EQ(store.findAllLocalStickerPacketModel().size(), 1u);
}
