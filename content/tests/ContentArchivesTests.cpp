/*
 * Tests that download, unpack and install content archives: shop packet 201 through
 * PXMateriaManager from a fixture server, and activity pack 301 through ActivityAdManager from a
 * local file. Downloads report back through the finished notification, and the tests wait on the
 * main run loop until it arrives. PacketUpdateTests first installs a good version of the packet.
 * It then feeds four damaged archives and checks that each one fails with the packet-file error
 * code and leaves the installed folder unchanged. Finally a good second version must replace the
 * folder entirely.
 */
#include "kit/helpers/tests/ZipFixture.h"

#include "content/ActivityAdManager.h"
#include "content/ContentServer.h"
#include "content/LocalStickerPacketManager.h"
#include "content/PXMateriaManager.h"
#include "content/StickerPacketFolder.h"
#include "content/StickerPacketManifest.h"
#include "content/tests/ContentTestSupport.h"
#include "engine/PXZepaForge.h"
#include "engine/UIImage+ImageData.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "tests/support/FixtureServer.h"

namespace fs = std::filesystem;

namespace {

const fs::path kArchives = ZEPA_CONTENT_ARCHIVES_DIR;

class ContentArchivesTests : public ContentTest { };

/// Downloads shop packet 201 from the given server path and waits for its finished note.
class PacketUpdateTests : public ContentTest {
protected:
    // The server is started before its base URL is given to ContentServer. The statistics route
    // answers "ok", so the statistics request after a download gets an answer.
    void SetUp() override {
        ContentTest::SetUp();
        ASSERT_TRUE(m_server.start());
        ContentServer::setBaseUrl(m_server.baseUrl());
        m_server.addRoute("statistics.php", FixtureResponse::text("ok"));
        NSNotificationCenter::defaultCenter().addObserver(this,
            PXMateriaManagerDidDownloadFinishedNotification, nullptr, [this](const NSNotification& note) {
                // Only the notification's completion entry is kept; download() reads success and
                // error from it.
                m_finished.push_back(note.userInfo[PXMateriaManagerCompleteUserInfoKey]);
            });
    }
    void TearDown() override {
        // The observer is removed first so that no note arrives into a fixture that is being torn
        // down.
        NSNotificationCenter::defaultCenter().removeObserver(this);
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        ContentTest::TearDown();
    }

    // Serves bytes with range support at path and starts a download of packet 201 from it. It
    // waits for one more finished note than before and returns the latest one, or a null Value
    // when no note has come. The id and name are the same on every call, so each download targets
    // the same installed folder.
    Value download(const std::string& path, const std::string& bytes) {
        m_server.addRanged(path, bytes);
        Value json = Value::dict();
        json["id"] = 201;
        json["name"] = "上班族";
        json["material_package"] = m_server.url(path);
        size_t before = m_finished.size();
        m_manager->downloadMateriaForMateria(MateriaContainer(json));
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return m_finished.size() > before; }));
        return m_finished.empty() ? Value() : m_finished.back();
    }

    // Writes the entries as a zip to a scratch file, removing the file left by the previous call
    // first, and returns the zip's bytes.
    std::string zipOf(const std::vector<ZipFixtureEntry>& entries) {
        fs::path file = scratch() / "update.zip";
        fs::remove(file);
        EXPECT_TRUE(writeZipFixture(file, entries));
        return readFile(file);
    }

    /// The installed packet is listed, opens, and its first template runs.
    static void expectUsable(const char* version) {
        SCOPED_TRACE(version);
        LocalStickerPacketManager store;
        auto listed = store.findAllLocalStickerPacketDict();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0]["ID"].toText(), "201");
        auto opened = store.findLocalStickerPacketDictByPackerId("201");
        ASSERT_TRUE(opened.has_value());
        std::string file = (*opened)["Stickers"].at(0)["File"].asString();
        std::vector<uint8_t> argb(64 * 64 * 4, 0xC0);
        std::vector<std::shared_ptr<UIImage>> faces {UIImageImageData::imageWithARGBData(argb, 64, 64)};
        PXZepaForge forge;
        EXPECT_EQ(forge.load(faces, fs::path((*opened)["Path"].asString()) / file, {}), PXZepaForge::Read);
        EXPECT_GT(forge.resultCount(), 0);
    }

    FixtureServer m_server;
    std::shared_ptr<PXMateriaManager> m_manager = PXMateriaManager::create();
    std::vector<Value> m_finished;
};

} // namespace

TEST_F(ContentArchivesTests, ShopPacketDownloadsUnpacksAndRegisters) {
    FixtureServer server;
    ASSERT_TRUE(server.start());
    ContentServer::setBaseUrl(server.baseUrl());
    server.addRoute("statistics.php", FixtureResponse::text("ok"));
    // Served as a plain file rather than ranged.
    server.addFile("packets/201.zip", kArchives / "packet_201.zip");

    std::vector<Value> finished;
    NSNotificationCenter::defaultCenter().addObserver(
        this, PXMateriaManagerDidDownloadFinishedNotification, nullptr, [&](const NSNotification& note) {
            finished.push_back(note.userInfo[PXMateriaManagerCompleteUserInfoKey]);
        });
    Value json = Value::dict();
    json["id"] = 201;
    json["name"] = "上班族";
    json["material_package"] = server.url("packets/201.zip");
    MateriaContainer packet(json);
    auto manager = PXMateriaManager::create();
    manager->downloadMateriaForMateria(packet);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !finished.empty(); }));
    NSNotificationCenter::defaultCenter().removeObserver(this);

    // The download must succeed, and the manifest in folder 201 must list four stickers whose
    // files are all on disk.
    EXPECT_TRUE(finished[0]["success"].toBool());
    EXPECT_TRUE(manager->checkDownloadedForMateria(packet));
    const fs::path folder = StickerPacketFolder::root() / "201";
    auto manifest = StickerPacketManifest::readPacketFolder(folder);
    ASSERT_TRUE(manifest) << manifest.error().description();
    const auto& stickers = (*manifest)["Stickers"].asArray();
    EXPECT_EQ(stickers.size(), 4u);
    for (const auto& sticker : stickers)
        EXPECT_TRUE(fs::exists(folder / sticker["File"].asString())) << sticker["File"].asString();
    // Waits for the statistics request. The result is not asserted, so a missing request only
    // costs the wait.
    RunLoop::main().runUntil([&] { return server.requestCount("statistics.php") == 1; });
    server.stop();
}

TEST_F(ContentArchivesTests, ActivityPackUnpacksWithTemplatesBackgroundAndShareTexts) {
    // The activity archive is copied to a temporary file named "301" with no extension, and the
    // test waits for the unpack callback, whose result must hold no error.
    ScopedManualClock clock;
    auto& manager = ActivityAdManager::sharedActivityAdManager();
    manager.setActivityId("301");
    const fs::path archive = Sandbox::tmp() / "301";
    fs::copy_file(kArchives / "activity_301.zip", archive);
    std::optional<Result<void>> outcome;
    manager.UnpackActivityFile(archive.string(), [&](Result<void> result) { outcome = result; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome) << outcome->error().description();

    // The template file list must be non-empty and each name must exist under the template path,
    // along with the background image and share texts.
    EXPECT_TRUE(manager.checkActivityId());
    EXPECT_FALSE(manager.efcFile().empty());
    for (const auto& name : manager.efcFile())
        EXPECT_TRUE(fs::exists(fs::path(manager.efcPath()) / name)) << name;
    EXPECT_TRUE(fs::exists(manager.activityBackgroundImagePath()));
    EXPECT_TRUE(manager.shareText().has_value());
}

TEST_F(PacketUpdateTests, FailedUpdateKeepsTheInstalledPacketAndAGoodOneReplacesItWhole) {
    const fs::path folder = StickerPacketFolder::root() / "201";
    ASSERT_TRUE(download("v1.zip", readFile(kArchives / "packet_201.zip"))["success"].toBool());
    expectUsable("v1");
    // Snapshot of the installed v1 tree; each failed update below must leave it exactly as it is.
    const auto v1 = treeOf(folder);
    auto manifest = StickerPacketManifest::readPacketFolder(folder);
    ASSERT_TRUE(manifest);

    // Version 2 keeps every sticker but the last, drops its template and adds a file.
    std::vector<ZipFixtureEntry> v2;
    Value::Array stickers = (*manifest)["Stickers"].asArray();
    ASSERT_GT(stickers.size(), 1u);
    const std::string dropped = stickers.back()["File"].asString();
    stickers.pop_back();
    Value v2Manifest = *manifest;
    v2Manifest["Stickers"] = Value(stickers);
    auto v2ManifestBytes = PropertyList::write(v2Manifest);
    ASSERT_TRUE(v2ManifestBytes);
    // Directories are skipped because the zip lists files only. The manifest entry carries the
    // rewritten plist, which lists one sticker fewer.
    for (const auto& path : v1) {
        if (fs::is_directory(folder / path) || path == dropped) continue;
        v2.push_back({path, readFile(folder / path)});
        if (path == StickerPacketManifest::kFileName)
            v2.back().data.assign(v2ManifestBytes->begin(), v2ManifestBytes->end());
    }
    v2.push_back({"v2.txt", "2"});

    // Three variants of v2 with a damaged manifest: one without the manifest, one whose plist is
    // cut off after its opening dict, and one missing the first remaining sticker's template file.
    std::vector<ZipFixtureEntry> noManifest = v2;
    std::erase_if(noManifest, [](const auto& e) { return e.name == StickerPacketManifest::kFileName; });
    std::vector<ZipFixtureEntry> brokenManifest = v2;
    for (auto& entry : brokenManifest)
        if (entry.name == StickerPacketManifest::kFileName) entry.data = "<plist version=\"1.0\"><dict>";
    std::vector<ZipFixtureEntry> missingTemplate = v2;
    std::erase_if(
        missingTemplate, [&](const auto& e) { return e.name == stickers.at(0)["File"].asString(); });
    const std::vector<std::pair<const char*, std::string>> broken = {
        {"broken manifest", zipOf(brokenManifest)},
        {"no manifest", zipOf(noManifest)},
        {"missing template", zipOf(missingTemplate)},
        {"cut short", zipOf(v2).substr(0, 200)},
    };
    int attempt = 0;
    for (const auto& [what, bytes] : broken) {
        SCOPED_TRACE(what);
        // Each damaged archive gets its own path (bad0.zip to bad3.zip), so no earlier route
        // answers for it.
        Value result = download("bad" + std::to_string(attempt++) + ".zip", bytes);
        EXPECT_FALSE(result["success"].toBool());
        EXPECT_EQ(result["error"]["code"].toInteger(), PXMateriaManager::kPacketFileErrorCode);
        EXPECT_EQ(treeOf(folder), v1);
        // Nothing but folder 201 may be left in the packet root after a failure.
        EXPECT_EQ(
            *FileUtil::contentsOfDirectory(StickerPacketFolder::root()), std::vector<std::string> {"201"});
        expectUsable("v1 after a failed update");
    }

    ASSERT_TRUE(download("v2.zip", zipOf(v2))["success"].toBool());
    std::set<std::string> expected;
    // Every entry adds its own path and each parent folder, found by walking parent_path until it
    // is empty. For example, "a/b.png" adds "a/b.png" and "a". The resulting set must equal the
    // installed tree, which shows that v1's dropped file is gone.
    for (const auto& entry : v2) {
        for (fs::path p = entry.name; !p.empty(); p = p.parent_path())
            expected.insert(p.string());
    }
    EXPECT_EQ(treeOf(folder), expected);
    EXPECT_FALSE(fs::exists(folder / dropped));
    // Nothing but the packet's own folder is left beside it.
    EXPECT_EQ(*FileUtil::contentsOfDirectory(StickerPacketFolder::root()), std::vector<std::string> {"201"});
    expectUsable("v2");
}
