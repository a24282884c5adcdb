/*
 * Tests PXMateriaManager against a local FixtureServer: a sticker packet archive is downloaded,
 * unpacked into a folder named by the container's id under StickerPacketFolder::root(),
 * registered, and reported through finished, cancel and all-complete notifications, followed by a
 * count request to statistics.php. Server handlers shape each transfer with gates that hold it
 * halfway, dropped connections, ranged answers and missing lengths, so tests can cancel, suspend,
 * fail and resume at known points. The fixture collects notifications in vectors and a counter,
 * and settle and waitForFinished drive the main run loop until the awaited work is done.
 */
#include "Utilities/PXNetWorking.h"
#include "content/ContentServer.h"
#include "content/LocalStickerPacketManager.h"
#include "content/PXMateriaManager.h"
#include "content/StickerPacketFolder.h"
#include "content/StickerPacketManifest.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/helpers/tests/ZipFixture.h"
#include "kit/net/HttpClient.h"
#include "tests/support/FixtureServer.h"

#include <atomic>

namespace fs = std::filesystem;

namespace {

// Builds the manifest as a property list whose single sticker entry names file, so a test can
// point it outside the packet. Its ID "999" does not decide where the packet goes: the folder and
// registration use the container's id, as the checks on folder 12 show.
std::string manifestText(const char* file = "a.efc") {
    Value dict = Value::dict();
    dict["ID"] = "999";
    dict["Name"] = "猫";
    dict["ImageA"] = "icon.png";
    dict["Stickers"] = Value(Value::Array {Value(Value::Dict {{"File", Value(file)}})});
    auto bytes = PropertyList::write(dict);
    return std::string(bytes->begin(), bytes->end());
}

class PXMateriaManagerTests : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        ASSERT_TRUE(m_server.start());
        // Count requests go to the fixture server; statistics.php answers "ok" unless a test
        // replaces the route.
        ContentServer::setBaseUrl(m_server.baseUrl());
        m_server.addRoute("statistics.php", FixtureResponse::text("ok"));
        auto& center = NSNotificationCenter::defaultCenter();
        // All three observers are owned by this, so the single removeObserver(this) in TearDown
        // drops them together.
        center.addObserver(this, PXMateriaManagerDidDownloadFinishedNotification, nullptr,
            [this](const NSNotification& note) {
                Value result = note.userInfo[PXMateriaManagerCompleteUserInfoKey];
                // Registration comes before the notification.
                result["registered"]
                    = LocalStickerPacketManager().checkLocalStickerPacketByPackerId(result["id"].asString());
                m_finished.push_back(result);
            });
        center.addObserver(this, PXMateriaManagerDidDownloadCancelNotification, nullptr,
            [this](const NSNotification& note) { m_cancelled.push_back(note.userInfo); });
        center.addObserver(this, PXMateriaManagerAllDownloadCompleteNotification, nullptr,
            [this](const NSNotification&) { ++m_allComplete; });
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter().removeObserver(this);
        // Observers go first, then the manager, then the server, so no notification reaches a
        // fixture being torn down.
        m_manager.reset();
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        ContentTest::TearDown();
    }

    // name and store_thumbnail become the registered model's name and image URL; material_package
    // is the archive's URL on the fixture server.
    MateriaContainer item(int id, const std::string& path) {
        Value json = Value::dict();
        json["id"] = id;
        json["name"] = "packet " + std::to_string(id);
        json["store_thumbnail"] = "http://t/" + std::to_string(id) + ".png";
        json["material_package"] = m_server.url(path);
        return MateriaContainer(json);
    }

    // Every call writes the same scratch file, so the bytes are read back at once; EXPECT lets a
    // failed write carry on into the test's own checks.
    std::string zipBytes(const std::vector<ZipFixtureEntry>& entries) {
        fs::path file = scratch() / "fixture.zip";
        EXPECT_TRUE(writeZipFixture(file, entries));
        return readFile(file);
    }
    // The good archive: manifest, a 30000-byte a.efc of 't' and icon.png; several tests compare
    // the unpacked a.efc with that content.
    std::string packetZip() {
        return zipBytes({{StickerPacketManifest::kFileName, manifestText()},
            {"a.efc", std::string(30000, 't')}, {"icon.png", "png"}});
    }

    /// Bytes that do not compress, so that half an archive is half its content.
    static std::string noiseOf(size_t size) {
        // Each byte comes from its index by a multiply and a right shift of 13, so the same size
        // always gives the same bytes.
        std::string noise(size, '\0');
        for (size_t i = 0; i < size; ++i)
            noise[i] = static_cast<char>((i * 2654435761u) >> 13);
        return noise;
    }

    bool waitForFinished(size_t count) {
        // Returns runUntil's result, which callers ASSERT on before reading m_finished.
        return RunLoop::main().runUntil([&] { return m_finished.size() >= count; });
    }
    /// Waits until no transfer runs and the main queue is idle: every retry has been sent.
    void settle() {
        // Both conditions are needed: a transfer can end with its retry still queued on the main
        // loop, and a queued block can start a new transfer.
        RunLoop::main().runUntil([] {
            return HttpClient::shared().activeTransferCount() == 0 && !RunLoop::main().hasPendingTasks();
        });
    }

    FixtureServer m_server;
    std::shared_ptr<PXMateriaManager> m_manager = PXMateriaManager::create();
    std::vector<Value> m_finished;
    std::vector<Value> m_cancelled;
    int m_allComplete {0};
};

} // namespace

TEST_F(PXMateriaManagerTests, DownloadUnpacksRegistersAndCountsWithProgress) {
    // 100000 noise bytes keep the archive large, so holding it at half its size stops progress
    // near 0.5.
    std::string noise = noiseOf(100000);
    std::string archive = zipBytes({{StickerPacketManifest::kFileName, manifestText()},
        {"a.efc", noise, false, true}, {"icon.png", "png"}});
    auto gate = std::make_shared<FixtureGate>();
    m_server.addHandler("p/12.zip", [&](const FixtureRequest& request) {
        FixtureResponse response = FixtureResponse::ranged(request, archive);
        // The server sends half the archive, then waits on the gate until the test opens it.
        response.bytesBeforeGate = archive.size() / 2;
        response.gate = gate;
        return response;
    });
    auto packet = item(12, "p/12.zip");
    // No download for "12" runs yet, so the block is refused.
    EXPECT_FALSE(m_manager->setDownloadProgressBlock(nullptr, "12"));
    m_manager->downloadMateriaForMateria(packet);
    EXPECT_TRUE(m_manager->checkDownloadingForMateria(packet));
    std::vector<float> progress;
    EXPECT_TRUE(m_manager->setDownloadProgressBlock([&](float value) { progress.push_back(value); }, "12"));

    // The wait ends once the transfer is parked at the gate with more than 0.4 reported; half the
    // bytes cap it at 0.5.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return gate->hasWaiter() && !progress.empty() && progress.back() > 0.4f; }));
    EXPECT_LE(progress.back(), 0.5f);
    EXPECT_NEAR(m_manager->downloadProgressCacheForMateria(packet), progress.back(), 1e-6);
    // A nil block keeps the cache current.
    EXPECT_TRUE(m_manager->setDownloadProgressBlock(nullptr, "12"));
    gate->open();
    ASSERT_TRUE(waitForFinished(1));

    EXPECT_TRUE(m_finished[0]["success"].toBool());
    EXPECT_EQ(m_finished[0]["id"].asString(), "12");
    EXPECT_TRUE(m_finished[0]["registered"].toBool());
    EXPECT_EQ(m_finished[0].find("error"), nullptr);
    EXPECT_EQ(m_allComplete, 1);
    EXPECT_FALSE(m_manager->checkDownloadingForMateria(packet));
    EXPECT_TRUE(m_manager->checkDownloadedForMateria(packet));
    EXPECT_FALSE(m_manager->checkMateriaDownloadIsFaild(packet));
    // After success the cached progress goes back to 0.
    EXPECT_EQ(m_manager->downloadProgressCacheForMateria(packet), 0.0f);
    // Reported progress never goes down.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]);

    fs::path folder = StickerPacketFolder::root() / "12";
    EXPECT_EQ(readFile(folder / "a.efc"), noise);
    auto model = LocalStickerPacketManager().findLocalStickerPacketModelByPacketId("12");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->packerName(), "packet 12");
    EXPECT_EQ(model->packerImageUrl(), "http://t/12.png");
    // The registered path is relative to the sandbox home.
    EXPECT_EQ(model->packerPath(), "Documents/StickerPacket/12");
    // The partial-download folder is left empty or removed, and the cached copy under
    // PXNetWorking's key for the URL is gone after unpacking.
    EXPECT_TRUE(fs::is_empty(Sandbox::tmp() / "Incomplete") || !fs::exists(Sandbox::tmp() / "Incomplete"));
    EXPECT_FALSE(fs::exists(Sandbox::tmp() / PXNetWorking::cachedFileNameForKey(packet.url())));

    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_server.requestCount("statistics.php") == 1; }));
    // The count request carries the packet id, the platform and a count of 1.
    EXPECT_EQ(m_server.requestsFor("statistics.php")[0].query, "id=12&os=iPhone&count=1");

    // Deleting removes the folder and the registration; the packet can come again.
    m_manager->deleteMateriaForModel(*model);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(m_manager->checkDownloadedForMateria(packet));
}

TEST_F(PXMateriaManagerTests, DroppedDownloadFailsThenResumesWithRange) {
    std::string archive = packetZip();
    std::atomic<int> calls {0};
    m_server.addHandler("p/20.zip", [&](const FixtureRequest& request) {
        // Only the first request drops halfway; later ones are served by range.
        if (calls++ == 0) {
            FixtureResponse response = FixtureResponse::ranged(request, archive);
            response.dropAfter = archive.size() / 2;
            return response;
        }
        return FixtureResponse::ranged(request, archive);
    });
    auto packet = item(20, "p/20.zip");
    m_manager->downloadMateriaForMateria(packet);
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_FALSE(m_finished[0]["success"].toBool());
    // A dropped transfer is a different error from a refused archive, and it still ends the batch
    // with an all-complete post.
    EXPECT_NE(m_finished[0]["error"]["code"].toInteger(), PXMateriaManager::kPacketFileErrorCode);
    EXPECT_EQ(m_allComplete, 1);
    EXPECT_TRUE(m_manager->checkMateriaDownloadIsFaild(packet));
    NSUserDefaults::resetStandardUserDefaults(); // the mark survives a restart
    EXPECT_TRUE(m_manager->checkMateriaDownloadIsFaild(packet));
    // Waiting until every transfer and queued block has ended shows the count is never sent, not
    // merely late.
    settle();
    EXPECT_EQ(m_server.requestCount("statistics.php"), 0u); // no count for a failed transfer

    // The second try sends a Range starting after the bytes kept from the dropped one, and success
    // clears the failed mark.
    m_manager->downloadMateriaForMateria(packet);
    ASSERT_TRUE(waitForFinished(2));
    EXPECT_TRUE(m_finished[1]["success"].toBool());
    auto requests = m_server.requestsFor("p/20.zip");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GT(requests[1].rangeStart().value_or(0), 0u);
    EXPECT_FALSE(m_manager->checkMateriaDownloadIsFaild(packet));
    EXPECT_EQ(readFile(StickerPacketFolder::root() / "20/a.efc"), std::string(30000, 't'));
}

TEST_F(PXMateriaManagerTests, BadArchivesAreRefusedWithoutWritingOutsideThePacketFolder) {
    fs::path absoluteTarget = scratch() / "abs-evil.efc";
    const std::string valid = manifestText();
    const std::string whole = packetZip();
    // Each archive fails unpacking differently: no manifest, entry names that climb out of the
    // folder or are absolute, a symbolic link entry, a manifest naming a file in the parent, a
    // cut-short archive, and a page that is no archive.
    const std::vector<std::pair<const char*, std::string>> archives = {
        {"no manifest", zipBytes({{"a.efc", "t"}})},
        {"parent entry", zipBytes({{StickerPacketManifest::kFileName, valid}, {"../evil.efc", "x"}})},
        {"deep parent entry",
            zipBytes({{StickerPacketManifest::kFileName, valid}, {"a/../../../../evil.efc", "x"}})},
        {"absolute entry",
            zipBytes({{StickerPacketManifest::kFileName, valid}, {absoluteTarget.string(), "x"}})},
        {"symbolic link", zipBytes({{StickerPacketManifest::kFileName, valid}, {"link", "/", true}})},
        {"manifest naming a parent file",
            zipBytes({{StickerPacketManifest::kFileName, manifestText("../a.efc")}})},
        {"truncated", whole.substr(0, whole.size() - 60)},
        {"not an archive", "<html>busy</html>"},
    };
    // Every path under the sandbox home, compared with the tree after all cases.
    auto before = treeOf(home());
    int id = 30;
    for (const auto& [what, bytes] : archives) {
        SCOPED_TRACE(what);
        std::string path = "p/" + std::to_string(id) + ".zip";
        m_server.addRanged(path, bytes);
        // Each case gets its own id from 30 up, so no two share a folder or URL.
        auto packet = item(id++, path);
        size_t counted = m_server.requestCount("statistics.php");
        m_manager->downloadMateriaForMateria(packet);
        ASSERT_TRUE(waitForFinished(m_finished.size() + 1));
        const Value& result = m_finished.back();
        EXPECT_FALSE(result["success"].toBool());
        EXPECT_EQ(result["error"]["code"].toInteger(), PXMateriaManager::kPacketFileErrorCode);
        EXPECT_EQ(result["error"]["localizedDescription"].asString(), "Packet file error");
        EXPECT_FALSE(result["registered"].toBool());
        EXPECT_FALSE(m_manager->checkDownloadingForMateria(packet));
        // A refused archive does not set the failed mark that a dropped transfer sets, and since
        // the transfer itself succeeded a count request still goes out for each case.
        EXPECT_FALSE(m_manager->checkMateriaDownloadIsFaild(packet));
        EXPECT_TRUE(
            RunLoop::main().runUntil([&] { return m_server.requestCount("statistics.php") > counted; }));
    }
    // No refused archive gives an all-complete post, unlike the dropped transfer in the test
    // above.
    EXPECT_EQ(m_allComplete, 0);
    // Only the defaults, the store and empty working folders are new anywhere in the sandbox.
    for (const auto& path : treeOf(home())) {
        if (before.count(path)) continue;
        bool allowed
            = path.starts_with("Library/") || path == "Documents/StickerPacket" || path == "tmp/Incomplete";
        EXPECT_TRUE(allowed) << path;
    }
    // The packet root stays empty, and none of the outside targets checked below holds a file.
    EXPECT_TRUE(fs::is_empty(StickerPacketFolder::root()));
    EXPECT_FALSE(fs::exists(absoluteTarget));
    EXPECT_FALSE(fs::exists(Sandbox::documents() / "evil.efc"));
    EXPECT_EQ(treeOf(scratch()).count("evil.efc"), 0u);
}

TEST_F(PXMateriaManagerTests, CountRequestIsTriedThreeTimes) {
    // Replacing the route makes every count request get a 500.
    m_server.addRoute("statistics.php", FixtureResponse::text("busy", 500));
    m_server.addRanged("p/40.zip", packetZip());
    m_manager->downloadMateriaForMateria(item(40, "p/40.zip"));
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_TRUE(m_finished[0]["success"].toBool());
    // The download itself still succeeds while the count is retried.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_server.requestCount("statistics.php") >= 3; }));
    settle();
    // After everything settles no fourth try has been made.
    EXPECT_EQ(m_server.requestCount("statistics.php"), 3u);
}

TEST_F(PXMateriaManagerTests, CancelForgetsTheDownloadAndTheNextStartsAtZero) {
    std::string archive = packetZip();
    auto gate = std::make_shared<FixtureGate>();
    std::atomic<int> calls {0};
    m_server.addHandler("p/50.zip", [&](const FixtureRequest& request) {
        FixtureResponse response = FixtureResponse::ranged(request, archive);
        // Only the first request is held at the gate; a later one goes straight through.
        if (calls++ == 0) {
            response.bytesBeforeGate = archive.size() / 2;
            response.gate = gate;
        }
        return response;
    });
    auto packet = item(50, "p/50.zip");
    m_manager->downloadMateriaForMateria(packet);
    // The second call adds no request: the server later sees exactly two, the held one and the one
    // after the cancel.
    m_manager->downloadMateriaForMateria(packet); // not started twice
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter(); }));
    m_manager->cancelMateriaDownloadForMateria(packet);
    ASSERT_EQ(m_cancelled.size(), 1u);
    EXPECT_EQ(m_cancelled[0][PXMateriaManagerCancelUserInfoKey]["materia"]["id"].toInteger(), 50);
    EXPECT_FALSE(m_manager->checkDownloadingForMateria(packet));
    // After the cancel the manager no longer tracks "50", so the block is refused.
    EXPECT_FALSE(m_manager->setDownloadProgressBlock(nullptr, "50"));
    m_manager->cancelMateriaDownloadForMateria(packet); // nothing runs: nothing happens
    EXPECT_EQ(m_cancelled.size(), 1u);
    // Opening the gate lets the held server response end before the next download.
    gate->open();

    m_manager->downloadMateriaForMateria(packet);
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_TRUE(m_finished[0]["success"].toBool());
    auto requests = m_server.requestsFor("p/50.zip");
    ASSERT_EQ(requests.size(), 2u);
    // The new request has no Range: the cancel dropped the partial bytes, so the download starts
    // at zero.
    EXPECT_FALSE(requests[1].rangeStart().has_value());
}

TEST_F(PXMateriaManagerTests, OnlyTheLastRunningDownloadPostsAllComplete) {
    std::string archive = packetZip();
    auto gateA = std::make_shared<FixtureGate>();
    auto gateB = std::make_shared<FixtureGate>();
    auto gated = [&](std::shared_ptr<FixtureGate> gate) {
        return [&archive, gate](const FixtureRequest& request) {
            FixtureResponse response = FixtureResponse::ranged(request, archive);
            // Each archive stops after 100 bytes, so both downloads run at once before either gate
            // opens.
            response.bytesBeforeGate = 100;
            response.gate = gate;
            return response;
        };
    };
    m_server.addHandler("p/60.zip", gated(gateA));
    m_server.addHandler("p/61.zip", gated(gateB));
    m_manager->downloadMateriaForMateria(item(60, "p/60.zip"));
    m_manager->downloadMateriaForMateria(item(61, "p/61.zip"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gateA->hasWaiter() && gateB->hasWaiter(); }));
    gateA->open();
    ASSERT_TRUE(waitForFinished(1));
    // Download 61 still runs, so the first finish posts no all-complete.
    EXPECT_EQ(m_allComplete, 0);
    gateB->open();
    ASSERT_TRUE(waitForFinished(2));
    EXPECT_EQ(m_allComplete, 1);
}

TEST_F(PXMateriaManagerTests, UnknownLengthAndBadIdsAreHandled) {
    std::string archive = packetZip();
    m_server.addHandler("p/70.zip", [&](const FixtureRequest&) {
        FixtureResponse response = FixtureResponse::text(archive, 200, "application/zip");
        // Without a length the total is unknown, yet every reported value must stay between 0 and
        // 1.
        response.omitContentLength = true;
        return response;
    });
    auto packet = item(70, "p/70.zip");
    m_manager->downloadMateriaForMateria(packet);
    std::vector<float> progress;
    m_manager->setDownloadProgressBlock([&](float value) { progress.push_back(value); }, "70");
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_TRUE(m_finished[0]["success"].toBool());
    for (float value : progress)
        EXPECT_TRUE(value >= 0 && value <= 1);

    Value json = Value::dict();
    // An id with a parent step is refused before any transfer: the server counts only the first
    // request for this URL, and a failed finish is posted.
    json["id"] = "../70";
    json["material_package"] = m_server.url("p/70.zip");
    m_manager->downloadMateriaForMateria(MateriaContainer(json));
    ASSERT_TRUE(waitForFinished(2));
    EXPECT_FALSE(m_finished[1]["success"].toBool());
    EXPECT_EQ(m_server.requestCount("p/70.zip"), 1u);
}

TEST_F(PXMateriaManagerTests, ResumeAnsweredWithAWholeFileOrOutOfRangeStartsAgain) {
    std::string archive = packetZip();
    // What the server answers to a ranged request after the first try dropped halfway.
    struct Case {
        const char* what;
        int rangeStatus;
    };
    int id = 80;
    for (const Case& c : {Case {"200 to a range", 200}, Case {"416 to a range", 416}}) {
        SCOPED_TRACE(c.what);
        std::string path = "p/" + std::to_string(id) + ".zip";
        std::atomic<int> calls {0};
        int rangeStatus = c.rangeStatus;
        m_server.addHandler(path, [&archive, &calls, rangeStatus](const FixtureRequest& request) {
            // Every answer is a plain 200 with the whole archive, ignoring any Range, except the
            // first, which drops halfway, and, in the 416 case, a ranged request, which is
            // refused.
            FixtureResponse response = FixtureResponse::text(archive, 200, "application/zip");
            if (calls++ == 0) {
                response.dropAfter = archive.size() / 2;
            } else if (request.rangeStart() && rangeStatus == 416) {
                response = FixtureResponse::text("", 416);
            }
            return response;
        });
        auto packet = item(id++, path);
        size_t finished = m_finished.size();
        m_manager->downloadMateriaForMateria(packet);
        ASSERT_TRUE(waitForFinished(finished + 1));
        EXPECT_FALSE(m_finished.back()["success"].toBool());
        // The second try asks for a range, as checked below. With 200 the whole body must replace
        // the kept half, not follow it, to give the exact a.efc; with 416 only a request without
        // Range returns data, so success needs a further request from zero.
        m_manager->downloadMateriaForMateria(packet);
        ASSERT_TRUE(waitForFinished(finished + 2));
        EXPECT_TRUE(m_finished.back()["success"].toBool());
        EXPECT_EQ(
            readFile(StickerPacketFolder::root() / packet.materiaId() / "a.efc"), std::string(30000, 't'));
        EXPECT_GT(m_server.requestsFor(path)[1].rangeStart().value_or(0), 0u);
    }
}

TEST_F(PXMateriaManagerTests, SuspendedDownloadsContinueWhereTheyStopped) {
    // 200000 noise bytes; half the archive passes before the gate.
    std::string noise = noiseOf(200000);
    std::string archive
        = zipBytes({{StickerPacketManifest::kFileName, manifestText()}, {"a.efc", noise, false, true}});
    auto gate = std::make_shared<FixtureGate>();
    std::atomic<int> calls {0};
    m_server.addHandler("p/90.zip", [&](const FixtureRequest& request) {
        FixtureResponse response = FixtureResponse::ranged(request, archive);
        if (calls++ == 0) {
            response.bytesBeforeGate = archive.size() / 2;
            response.gate = gate;
        }
        return response;
    });
    auto packet = item(90, "p/90.zip");
    m_manager->downloadMateriaForMateria(packet);
    float progress = 0;
    m_manager->setDownloadProgressBlock([&](float value) { progress = value; }, "90");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter() && progress > 0.4f; }));
    m_manager->suspendedAllTask();
    // A suspended download still counts as downloading.
    EXPECT_TRUE(m_manager->checkDownloadingForMateria(packet));
    gate->open();
    // The held request ends when the gate opens; continuing sends a second request that resumes
    // from the bytes already received.
    m_manager->continueAllTask();
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_TRUE(m_finished[0]["success"].toBool());
    auto requests = m_server.requestsFor("p/90.zip");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GT(requests[1].rangeStart().value_or(0), 0u);
    EXPECT_EQ(readFile(StickerPacketFolder::root() / "90/a.efc"), noise);
}

TEST_F(PXMateriaManagerTests, CancelWhileUnpackingLeavesNoFolderAndReportsTheCancel) {
    m_server.addRanged("p/70.zip", packetZip());
    auto unpacked = std::make_shared<FixtureGate>();
    // The hook blocks the unpacking worker on the gate; its stop flag never turns true, so only
    // open() releases it.
    m_manager->setUnpackHook([unpacked] {
        std::atomic<bool> stopping {false};
        unpacked->wait(stopping);
    });
    auto packet = item(70, "p/70.zip");
    m_manager->downloadMateriaForMateria(packet);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return unpacked->hasWaiter(); }));
    // The worker holds a fully unpacked staging folder when the cancel arrives.
    ASSERT_EQ(FileUtil::contentsOfDirectory(StickerPacketFolder::root())->size(), 1u);
    m_manager->cancelMateriaDownloadForMateria(packet);
    ASSERT_EQ(m_cancelled.size(), 1u);
    EXPECT_EQ(m_cancelled[0][PXMateriaManagerCancelUserInfoKey]["materia"]["id"].toInteger(), 70);
    EXPECT_FALSE(m_manager->checkDownloadingForMateria(packet));

    // A new download of the packet starts before the cancelled unpacking has returned.
    m_manager->downloadMateriaForMateria(packet);
    // Opening the gate releases the cancelled unpacking, and the new download's too if it reaches
    // the hook.
    unpacked->open();
    ASSERT_TRUE(waitForFinished(1));
    EXPECT_TRUE(m_finished[0]["success"].toBool());
    // The cancelled staging folder is removed, leaving only the new packet's folder "70", and the
    // cancelled download posts no finish of its own.
    EXPECT_TRUE(RunLoop::main().runUntil([&] {
        return *FileUtil::contentsOfDirectory(StickerPacketFolder::root()) == std::vector<std::string> {"70"};
    }));
    EXPECT_EQ(m_finished.size(), 1u);
    EXPECT_TRUE(m_manager->checkDownloadedForMateria(packet));
}

TEST_F(PXMateriaManagerTests, CancelWhileUnpackingTheOnlyDownloadRemovesItsFiles) {
    m_server.addRanged("p/71.zip", packetZip());
    auto unpacked = std::make_shared<FixtureGate>();
    m_manager->setUnpackHook([unpacked] {
        std::atomic<bool> stopping {false};
        unpacked->wait(stopping);
    });
    auto packet = item(71, "p/71.zip");
    m_manager->downloadMateriaForMateria(packet);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return unpacked->hasWaiter(); }));
    // Here no other download of the packet follows the cancel.
    m_manager->cancelMateriaDownloadForMateria(packet);
    EXPECT_EQ(m_cancelled.size(), 1u);
    unpacked->open();
    // Once released, the cancelled worker removes what it unpacked.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return fs::is_empty(StickerPacketFolder::root()); }));
    settle();
    // settle lets any late work end before checking that no finish was posted and nothing was
    // registered or marked failed.
    EXPECT_TRUE(m_finished.empty());
    EXPECT_FALSE(m_manager->checkDownloadedForMateria(packet));
    EXPECT_FALSE(m_manager->checkMateriaDownloadIsFaild(packet));
}
