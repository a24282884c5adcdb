/*
 * Exercises the shared ActivityAdManager against real files: unpacking zip fixtures into per-id
 * folders under Documents/Ad_Activity, reading templates and share texts from a pack, recording
 * which pack URL is on disk, sweeping packs unused for over seven days, refusing ids that could
 * leave the packs folder, and fetching a pack from a local fixture server. Most tests go through
 * the unpack helper, which sets the current id first and spins the main run loop until the
 * completion arrives. A manual clock lets the sweep tests move time by exact seconds.
 */
#include "content/tests/ContentTestSupport.h"

#include "Utilities/PXNetWorking.h"
#include "content/ActivityAdManager.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/helpers/tests/ZipFixture.h"
#include "tests/support/FixtureServer.h"

namespace fs = std::filesystem;

namespace {

class ActivityAdManagerTests : public ContentTest {
protected:
    // The process-wide instance, so every test sets the activity id it works on before relying on
    // any per-pack answer.
    ActivityAdManager& manager = ActivityAdManager::sharedActivityAdManager();

    /// Unpacks a pack for the id from the given entries and waits for the completion.
    Result<void> unpack(const std::string& id, const std::vector<ZipFixtureEntry>& entries) {
        // The manager unpacks for its current activity, so the id is set before the archive is
        // written to tmp under that id's name.
        manager.setActivityId(id);
        fs::path archive = Sandbox::tmp() / id;
        EXPECT_TRUE(writeZipFixture(archive, entries));
        std::optional<Result<void>> outcome;
        manager.UnpackActivityFile(archive.string(), [&](Result<void> result) { outcome = result; });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }));
        // A completion that never arrived becomes a failing Result, so a caller asserting on the
        // outcome fails instead of reading an empty optional.
        return outcome.value_or(Result<void>(makeError("test", "no completion")));
    }

    // Three template spellings, a non-template file, a background and a share config; the first
    // test expects efcFile to be exactly a.efc then b.EFC, which pins both which spellings count
    // and the order.
    static std::vector<ZipFixtureEntry> campaignPack() {
        return {
            {"activity/material/c.Efc", "c"},
            {"activity/material/b.EFC", "b"},
            {"activity/material/a.efc", "a"},
            {"activity/material/notes.txt", "n"},
            {"activity/bg_activity.jpg", "jpg"},
            {"activity/share.config",
                R"({"shareText":{"qzone":"空间","timeLineText":"朋友圈","sina":"微博","sinaUserId":"123","sinaFocusText":"关注"}})"},
        };
    }

    // The tests expect last-use times to move by exactly the seconds passed to advance, as the
    // 100-second difference checked below shows.
    ScopedManualClock m_clock;
};

} // namespace

TEST_F(ActivityAdManagerTests, UnpackedPackListsTemplatesAndShareTexts) {
    ASSERT_TRUE(unpack("spring_2015", campaignPack()));
    EXPECT_FALSE(fs::exists(Sandbox::tmp() / "spring_2015")); // the archive is gone
    EXPECT_TRUE(manager.checkActivityId());
    EXPECT_EQ(manager.activityFilePath(), (Sandbox::documents() / "Ad_Activity/spring_2015/").string());
    EXPECT_EQ(manager.efcFile(), (std::vector<std::string> {"a.efc", "b.EFC"}));
    EXPECT_EQ(
        manager.efcPath(), (Sandbox::documents() / "Ad_Activity/spring_2015/activity/material").string());
    EXPECT_EQ(readFile(manager.activityBackgroundImagePath()), "jpg");

    // Share types 2, 4 and 5 map to the config's qzone, timeLineText and sina texts; 1, 3 and 6
    // have none.
    const std::vector<std::pair<int, std::optional<std::string>>> texts = {
        {1, std::nullopt},
        {2, "空间"},
        {3, std::nullopt},
        {4, "朋友圈"},
        {5, "微博"},
        {6, std::nullopt},
    };
    for (const auto& [platform, text] : texts)
        EXPECT_EQ(manager.activityShareContentForShareType(platform), text);
    EXPECT_EQ(manager.weiboUserId(), "123");
    EXPECT_EQ(manager.followWeiboContent(), "关注");

    // The follow flag reads true for a pack that never set it; the sweep test shows it reads true
    // again once the pack is deleted.
    EXPECT_TRUE(manager.needFollowWeibo());
    manager.setNeedFollowWeibo(false);
    EXPECT_FALSE(manager.needFollowWeibo());

    // A pack without its files answers nothing rather than failing.
    manager.setActivityId("other");
    EXPECT_FALSE(manager.checkActivityId());
    EXPECT_TRUE(manager.efcFile().empty());
    EXPECT_EQ(manager.shareText(), std::nullopt);
    EXPECT_EQ(manager.activityBackgroundImagePath(), "");
}

// checkActivityPack is true only after a record whose material_package equals the asked URL is
// saved for the current id.
TEST_F(ActivityAdManagerTests, RecordTellsWhetherThePackOnDiskIsTheOneOffered) {
    manager.setActivityId("42");
    EXPECT_FALSE(manager.checkActivityPack("http://x/a.zip"));
    Value record = Value::dict();
    record["material_package"] = "http://x/a.zip";
    record["title"] = "春节";
    manager.saveActivityJson(record);
    EXPECT_TRUE(manager.checkActivityPack("http://x/a.zip"));
    EXPECT_FALSE(manager.checkActivityPack("http://x/b.zip"));
    EXPECT_EQ((*manager.activityJson())["title"].asString(), "春节");
}

TEST_F(ActivityAdManagerTests, ARecordWithNullsIsStoredWithoutThemAndLaterSavesStillReachTheFile) {
    manager.setActivityId("43");
    auto record = JSON::parse(
        R"({"id":"43","appid":null,"material_package":"http://x/c.zip","function":[null,{"type":"4","text":null}]})");
    ASSERT_TRUE(record);
    manager.saveActivityJson(*record);
    EXPECT_TRUE(manager.checkActivityPack("http://x/c.zip"));
    // Nulls go at every depth: appid at the top, the null array element, and the nested text key,
    // leaving one dict with only type.
    EXPECT_EQ(manager.activityJson()->get("function"),
        Value(Value::Array {Value(Value::Dict {{"type", Value("4")}})}));
    // An unrelated key is written and synchronized after the record, then the defaults are
    // reloaded; both must come back, so storing the record must not stop the defaults from being
    // written out.
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setBool(false, "AutoSaveCameraPhoto");
    ASSERT_TRUE(defaults->synchronize());
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(manager.checkActivityPack("http://x/c.zip"));
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey("AutoSaveCameraPhoto").isNull());
}

TEST_F(ActivityAdManagerTests, UnpackingTwiceListsOnceAndRenewsTheLastUse) {
    ASSERT_TRUE(unpack("a1", campaignPack()));
    auto first = manager.activityDeleteLastUseTime();
    m_clock->advance(100);
    ASSERT_TRUE(unpack("a1", campaignPack()));
    // A second unpack of the same id keeps one listing entry and moves its last-use time forward
    // by the clock's 100 seconds.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->arrayForKey(ActivityAdManager::kArrayKey)->size(), 1u);
    EXPECT_DOUBLE_EQ(manager.activityDeleteLastUseTime()->secondsSince1970 - first->secondsSince1970, 100);
}

TEST_F(ActivityAdManagerTests, SweepDeletesPacksUnusedForMoreThanSevenDays) {
    ASSERT_TRUE(unpack("old1", campaignPack()));
    ASSERT_TRUE(unpack("old2", campaignPack()));
    manager.setNeedFollowWeibo(false);
    m_clock->advance(1);
    ASSERT_TRUE(unpack("edge", campaignPack()));
    // old1 and old2 were stamped at T and edge at T+1; now the old ones are 604801 seconds unused
    // and edge exactly 604800 (7 × 86400), so only packs strictly older than seven days go.
    m_clock->advance(604800);

    manager.checkNeedDeleteLocalActivity();
    auto listed = NSUserDefaults::standardUserDefaults()->arrayForKey(ActivityAdManager::kArrayKey);
    EXPECT_EQ(*listed, (Value::Array {Value("edge")}));
    EXPECT_FALSE(fs::exists(Sandbox::documents() / "Ad_Activity/old1"));
    EXPECT_FALSE(fs::exists(Sandbox::documents() / "Ad_Activity/old2"));
    EXPECT_TRUE(fs::exists(Sandbox::documents() / "Ad_Activity/edge/activity/material/a.efc"));
    manager.setActivityId("old2");
    EXPECT_TRUE(manager.needFollowWeibo()); // its follow flag went with it
    // The saved record was removed along with old2's folder.
    EXPECT_EQ(manager.activityJson(), std::nullopt);

    // One more second puts edge past the limit as well, emptying the listing and removing its
    // folder.
    m_clock->advance(1);
    manager.checkNeedDeleteLocalActivity();
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->arrayForKey(ActivityAdManager::kArrayKey)->empty());
    EXPECT_FALSE(fs::exists(Sandbox::documents() / "Ad_Activity/edge"));
}

TEST_F(ActivityAdManagerTests, HostileIdsNeverReachOtherFolders) {
    ASSERT_TRUE(unpack("keep", campaignPack()));
    writeFile(Sandbox::tmp() / "unrelated", "tmp file");
    writeFile(Sandbox::documents() / "precious.txt", "mine");

    // Empty, dot-dot, separators, a leading dot, a space and a 65-character id: each must be
    // refused, leave the id and derived paths empty, and make deletion touch nothing.
    for (const std::string& id :
        std::vector<std::string> {"", "..", "../..", "a/b", "a b", ".hidden", std::string(65, 'a'), "x\\y"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(ActivityAdManager::isValidActivityId(id));
        manager.setActivityId(id);
        EXPECT_EQ(manager.activityId(), "");
        EXPECT_EQ(manager.activityFilePath(), "");
        EXPECT_EQ(manager.efcPath(), "");
        manager.deleteLocalActivityForActivityId(id);
    }
    // A tampered listing is skipped by the sweep.
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The listing is written straight into defaults, so the sweep itself must skip bad entries;
    // keep, at 604801 seconds, is the only pack deleted.
    defaults->setObject(
        Value(Value::Array {Value(""), Value(".."), Value("keep")}), ActivityAdManager::kArrayKey);
    m_clock->advance(604801);
    manager.checkNeedDeleteLocalActivity();
    EXPECT_TRUE(fs::exists(Sandbox::tmp() / "unrelated"));
    EXPECT_EQ(readFile(Sandbox::documents() / "precious.txt"), "mine");
    EXPECT_FALSE(fs::exists(Sandbox::documents() / "Ad_Activity/keep"));
    // The packs folder survives when its last pack is swept.
    EXPECT_TRUE(fs::exists(Sandbox::documents() / "Ad_Activity"));
}

TEST_F(ActivityAdManagerTests, BadArchiveWritesNothingAndIsDeleted) {
    auto before = treeOf(home());
    // One entry climbs out of the pack, so the whole archive fails: the valid a.efc is not left
    // behind either.
    auto result = unpack("evil", {{"activity/material/a.efc", "a"}, {"../../precious.txt", "x"}});
    EXPECT_FALSE(result);
    auto after = treeOf(home());
    // Only the defaults and the (empty) packs folder are new: no pack, no stray file, no archive.
    for (const auto& path : after)
        EXPECT_TRUE(before.count(path) || path.find("Preferences") != std::string::npos
            || path == "Documents/Ad_Activity")
            << path;
    EXPECT_TRUE(fs::is_empty(Sandbox::documents() / "Ad_Activity"));
    EXPECT_FALSE(fs::exists(Sandbox::tmp() / "evil"));
    // Nothing from the climbing entry may land just outside the sandbox home.
    EXPECT_FALSE(fs::exists(home().parent_path() / "precious.txt"));
}

TEST_F(ActivityAdManagerTests, PackArrivesFromTheServerAsTheAdBrowserFetchesIt) {
    FixtureServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(writeZipFixture(scratch() / "pack.zip", campaignPack()));
    server.addRanged("activity/pack.zip", readFile(scratch() / "pack.zip"));
    Value record = Value::dict();
    record["id"] = "1001";
    record["title"] = "中秋";
    record["material_package"] = server.url("activity/pack.zip");

    manager.setActivityId("1001");
    // Before the download the pack must read as absent or not the offered one, or the flow would
    // skip fetching it.
    ASSERT_FALSE(
        manager.checkActivityId() && manager.checkActivityPack(record["material_package"].asString()));
    auto networking = PXNetWorking::create();
    std::string archive = (Sandbox::tmp() / manager.activityId()).string();
    std::optional<Result<void>> unpacked;
    networking->downloadFile(record["material_package"].asString(), archive, true,
        [&](bool success, const Value&, const std::optional<Error>&) {
            // An ASSERT here returns only from the callback; unpacked then stays empty and the
            // runUntil assertion below fails the test.
            ASSERT_TRUE(success);
            // The record is saved before unpacking, so checkActivityPack sees the offered URL once
            // the pack lands.
            manager.saveActivityJson(record);
            manager.UnpackActivityFile(archive, [&](Result<void> result) { unpacked = result; });
        });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return unpacked.has_value(); }));
    EXPECT_TRUE(*unpacked);
    EXPECT_TRUE(manager.checkActivityId());
    EXPECT_TRUE(manager.checkActivityPack(record["material_package"].asString()));
    EXPECT_EQ((*manager.activityJson())["title"].asString(), "中秋");
    EXPECT_EQ(manager.efcFile().size(), 2u);
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(ActivityAdManagerTests, BrokenUpdateKeepsThePackInUseAndAGoodOneReplacesItWhole) {
    ASSERT_TRUE(unpack("keep2", campaignPack()));
    const fs::path folder = Sandbox::documents() / "Ad_Activity/keep2";
    const auto before = treeOf(folder);
    const std::vector<std::pair<const char*, std::vector<ZipFixtureEntry>>> broken = {
        {"no template", {{"activity/share.config", "{}"}, {"activity/bg_activity.jpg", "new"}}},
        {"empty template", {{"activity/material/a.efc", ""}}},
        {"hostile entry", {{"activity/material/z.efc", "z"}, {"../../z.txt", "x"}}},
    };
    // Each broken update must fail and leave keep2's tree as it was: no template, an empty
    // template, or a climbing entry beside a valid template.
    for (const auto& [what, entries] : broken) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(unpack("keep2", entries));
        EXPECT_EQ(treeOf(folder), before);
        EXPECT_EQ(manager.efcFile(), (std::vector<std::string> {"a.efc", "b.EFC"}));
    }
    // A valid update replaces the folder wholesale rather than merging: the old templates,
    // background and config are gone, and nothing else is left beside keep2.
    ASSERT_TRUE(unpack("keep2", {{"activity/material/z.efc", "z"}}));
    EXPECT_EQ(
        treeOf(folder), (std::set<std::string> {"activity", "activity/material", "activity/material/z.efc"}));
    EXPECT_EQ(*FileUtil::contentsOfDirectory(folder.parent_path()), std::vector<std::string> {"keep2"});
}

TEST_F(ActivityAdManagerTests, UnpackingWithoutACurrentActivitySaysWhy) {
    manager.setActivityId("301");
    // The refused id also clears 301, so the unpack has no current activity and must fail with
    // exactly this warning on stderr.
    manager.setActivityId("../301"); // refused: no current activity
    testing::internal::CaptureStderr();
    std::optional<Result<void>> outcome;
    manager.UnpackActivityFile(
        (Sandbox::tmp() / "301").string(), [&](Result<void> result) { outcome = result; });
    // The runUntil result is left unchecked here; ASSERT_TRUE(outcome) below catches a completion
    // that never came.
    RunLoop::main().runUntil([&] { return outcome.has_value(); });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(log, "zepa warning [activity] no current activity to unpack a pack for\n");
}
