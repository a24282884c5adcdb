#include "content/ActivityAdManager.h"
#include "content/ContentServer.h"
#include "content/LocalStickerPacketManager.h"
#include "content/PXMateriaManager.h"
#include "content/StickerPacketFolder.h"
#include "content/StickerPacketManifest.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "tests/support/FixtureServer.h"

namespace fs = std::filesystem;

namespace {

const fs::path kArchives = ZEPA_CONTENT_ARCHIVES_DIR;

class ContentArchivesTests : public ContentTest { };

} // namespace

TEST_F(ContentArchivesTests, ShopPacketDownloadsUnpacksAndRegisters) {
    FixtureServer server;
    ASSERT_TRUE(server.start());
    ContentServer::setBaseUrl(server.baseUrl());
    server.addRoute("statistics.php", FixtureResponse::text("ok"));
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

    EXPECT_TRUE(finished[0]["success"].toBool());
    EXPECT_TRUE(manager->checkDownloadedForMateria(packet));
    const fs::path folder = StickerPacketFolder::root() / "201";
    auto manifest = StickerPacketManifest::readPacketFolder(folder);
    ASSERT_TRUE(manifest) << manifest.error().description();
    const auto& stickers = (*manifest)["Stickers"].asArray();
    EXPECT_EQ(stickers.size(), 4u);
    for (const auto& sticker : stickers)
        EXPECT_TRUE(fs::exists(folder / sticker["File"].asString())) << sticker["File"].asString();
    RunLoop::main().runUntil([&] { return server.requestCount("statistics.php") == 1; });
    server.stop();
}

TEST_F(ContentArchivesTests, ActivityPackUnpacksWithTemplatesBackgroundAndShareTexts) {
    ScopedManualClock clock;
    auto& manager = ActivityAdManager::sharedActivityAdManager();
    manager.setActivityId("301");
    const fs::path archive = Sandbox::tmp() / "301";
    fs::copy_file(kArchives / "activity_301.zip", archive);
    std::optional<Result<void>> outcome;
    manager.UnpackActivityFile(archive.string(), [&](Result<void> result) { outcome = result; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome) << outcome->error().description();

    EXPECT_TRUE(manager.checkActivityId());
    EXPECT_FALSE(manager.efcFile().empty());
    for (const auto& name : manager.efcFile())
        EXPECT_TRUE(fs::exists(fs::path(manager.efcPath()) / name)) << name;
    EXPECT_TRUE(fs::exists(manager.activityBackgroundImagePath()));
    EXPECT_TRUE(manager.shareText().has_value());
}
