/*
 * Tests the sticker and packet models. Stickers ask whichever StickerUnlockTables object is
 * installed for their share type and lock. The fixture installs a fake that maps three unlock ids
 * to share-type texts and uninstalls it after each test. The packet tests cover the attach-bar
 * lock fields, the loader that builds numbered stickers from a manifest, and manifest validation
 * that refuses file names reaching outside the packet folder.
 */
#include "content/StickerPacket.h"
#include "content/StickerPacketManifest.h"
#include "content/StickerUnlockTables.h"
#include "content/tests/ContentTestSupport.h"

#include <map>

namespace {

// Unlock tables backed by two maps: an unknown id gives an empty type text and counts as not
// unlocked.
struct FakeUnlockTables : StickerUnlockTables {
    std::map<std::string, std::string> types;
    std::map<std::string, bool> unlocked;
    std::string unlockTypeForId(const std::string& id) const override {
        auto found = types.find(id);
        return found == types.end() ? std::string() : found->second;
    }
    bool isUnlocked(const std::string& id) const override {
        auto found = unlocked.find(id);
        return found != unlocked.end() && found->second;
    }
};

class StickerModelTests : public ::testing::Test {
protected:
    void SetUp() override {
        m_tables = std::make_shared<FakeUnlockTables>();
        // The texts are in mixed case, which typeForString matches regardless of case.
        m_tables->types = {{"u1", "WeChat"}, {"u2", "TIMELINE"}, {"u3", "qzone"}};
        StickerUnlockTables::install(m_tables);
    }
    void TearDown() override { StickerUnlockTables::install(nullptr); }

    // Every entry carries the same Path, so the loader test can show the packet's Path replacing
    // it.
    static Value entry(const char* file, std::optional<const char*> unlockId = std::nullopt) {
        Value dict = Value::dict();
        dict["File"] = file;
        dict["Path"] = "/packets/9";
        // An absent optional leaves out UnlockID, while an empty string sets it to "".
        if (unlockId) dict["UnlockID"] = *unlockId;
        return dict;
    }

    std::shared_ptr<FakeUnlockTables> m_tables;
};

} // namespace

TEST_F(StickerModelTests, ShareTypeTextsMatchInAnyCase) {
    // Names match regardless of case, but a trailing space, an empty text or an unknown name gives
    // None.
    const std::vector<std::pair<const char*, StickerShareType>> table = {
        {"wechat", StickerShareType::WeChat},
        {"WeChat", StickerShareType::WeChat},
        {"TimeLine", StickerShareType::Timeline},
        {"weibo", StickerShareType::Weibo},
        {"QZONE", StickerShareType::Qzone},
        {"qq", StickerShareType::QQ},
        {"", StickerShareType::None},
        {"wechat ", StickerShareType::None},
        {"sina", StickerShareType::None},
    };
    for (const auto& [text, type] : table)
        EXPECT_EQ(Sticker::typeForString(text), type) << text;
}

TEST_F(StickerModelTests, ShareLockFollowsTheUnlockTables) {
    Sticker plain(entry("a.efc"));
    EXPECT_EQ(plain.stickerFile(), "a.efc");
    EXPECT_EQ(plain.stickerFilePath(), "/packets/9");
    EXPECT_FALSE(plain.hasShareLock());
    EXPECT_EQ(plain.shareType(), StickerShareType::None);

    // An empty UnlockID counts as no lock.
    Sticker emptyId(entry("b.efc", ""));
    EXPECT_FALSE(emptyId.hasShareLock());
    EXPECT_EQ(emptyId.shareType(), StickerShareType::None);

    Sticker wechat(entry("c.efc", "u1"));
    EXPECT_EQ(wechat.shareType(), StickerShareType::WeChat);
    EXPECT_TRUE(wechat.hasShareLock());
    m_tables->unlocked["u1"] = true;
    EXPECT_FALSE(wechat.hasShareLock()); // asked on every call

    // An id missing from the tables has no share type, yet it is locked because the fake never
    // reports it unlocked.
    Sticker unknown(entry("d.efc", "nowhere"));
    EXPECT_EQ(unknown.shareType(), StickerShareType::None);
    EXPECT_TRUE(unknown.hasShareLock());

    EXPECT_EQ(Sticker(entry("e.efc", "u2")).shareType(), StickerShareType::Timeline);
    // With no tables installed, a sticker that has an UnlockID still reports a lock.
    StickerUnlockTables::install(nullptr);
    EXPECT_TRUE(Sticker(entry("f.efc", "u3")).hasShareLock());
}

TEST_F(StickerModelTests, PacketReadsTheLockOnlyWhenAttachBarLockIsSet) {
    Value manifest = Value::dict();
    manifest["ID"] = "7";
    manifest["Name"] = "猫";
    manifest["ImageA"] = "a.png";
    manifest["ImageB"] = "b.png";
    manifest["ImageLock"] = "lock.png";
    manifest["NameLock"] = "锁";
    // Without AttachBarLock, the lock image and lock name read as empty even though the manifest
    // holds them.
    StickerPacket open(manifest);
    EXPECT_FALSE(open.hasAttachBarLock());
    EXPECT_EQ(open.imageLock(), "");
    EXPECT_EQ(open.nameLock(), "");

    manifest["AttachBarLock"] = false;
    EXPECT_FALSE(StickerPacket(manifest).hasAttachBarLock());

    manifest["AttachBarLock"] = true;
    StickerPacket locked(manifest);
    EXPECT_TRUE(locked.hasAttachBarLock());
    EXPECT_EQ(locked.imageLock(), "lock.png");
    EXPECT_EQ(locked.nameLock(), "锁");
    EXPECT_EQ(locked.Id(), "7");
    EXPECT_EQ(locked.name(), "猫");
    EXPECT_TRUE(locked.stickerArray().empty());
    // A packet built directly from a manifest with no Path or Stickers has an empty path and no
    // stickers.
    EXPECT_EQ(locked.sticketPacketPath(), "");
}

TEST_F(StickerModelTests, LoaderNumbersStickersInManifestOrder) {
    Value manifest = Value::dict();
    manifest["ID"] = "12";
    manifest["Path"] = "/packets/12";
    manifest["Stickers"] = Value(Value::Array {entry("x.efc"), entry("y.efc", "u3"), entry("z.efc")});
    // packetWithManifest numbers the stickers by position from 0 and gives each one the packet's
    // ID.
    auto packet = StickerPacket::packetWithManifest(manifest);
    EXPECT_EQ(packet->sticketPacketPath(), "/packets/12");
    ASSERT_EQ(packet->stickerArray().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& sticker = packet->stickerArray()[i];
        EXPECT_EQ(sticker->Id(), std::to_string(i));
        EXPECT_EQ(sticker->packetId(), "12");
        EXPECT_EQ(sticker->stickerFilePath(), "/packets/12"); // the packet's "Path" wins
    }
    EXPECT_EQ(packet->stickerArray()[1]->stickerFile(), "y.efc");
    EXPECT_EQ(packet->stickerArray()[1]->shareType(), StickerShareType::Qzone);

    // A manifest without Stickers gives an empty list rather than failing.
    manifest.mutableDict().erase("Stickers");
    EXPECT_TRUE(StickerPacket::packetWithManifest(manifest)->stickerArray().empty());
}

TEST_F(StickerModelTests, ManifestsNamingFilesOutsideTheirFolderAreRefused) {
    auto manifestWith = [](const char* key, Value value) {
        Value manifest = Value::dict();
        manifest["ImageA"] = "a.png";
        manifest["Stickers"] = Value(Value::Array {Value(Value::Dict {{"File", Value("s.efc")}})});
        if (std::string(key) == "File")
            manifest["Stickers"].mutableArray()[0]["File"] = std::move(value);
        else
            manifest[key] = std::move(value);
        return manifest;
    };
    EXPECT_TRUE(StickerPacketManifest::validate(manifestWith("ImageB", Value("b.png"))));
    // Optional images may be given, and ImageLock may be an empty string.
    EXPECT_TRUE(StickerPacketManifest::validate(manifestWith("ImageLock", Value(""))));
    // For every key, a parent step, a bare .., a subfolder, an absolute path and a backslash are
    // each refused.
    for (const char* key : {"ImageA", "ImageB", "ImageLock", "File"})
        for (const char* bad : {"../x.png", "..", "a/b.png", "/etc/passwd", "a\\b"})
            EXPECT_FALSE(StickerPacketManifest::validate(manifestWith(key, Value(bad)))) << key << " " << bad;
    // A sticker's File must be a non-empty string, Stickers must be an array, and the manifest
    // must be a dictionary.
    EXPECT_FALSE(StickerPacketManifest::validate(manifestWith("File", Value(""))));
    EXPECT_FALSE(StickerPacketManifest::validate(manifestWith("File", Value())));
    EXPECT_FALSE(StickerPacketManifest::validate(manifestWith("Stickers", Value("s.efc"))));
    EXPECT_FALSE(StickerPacketManifest::validate(Value(Value::Array {})));
}
