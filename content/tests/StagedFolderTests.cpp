/*
 * Tests installing a packet folder through a hidden staging folder that is swapped in whole, and
 * the start-up sweeps that clean up after an interrupted swap. The first test works under a
 * scratch root. The other two work under the sticker-packet root and the Ad_Activity folder in the
 * sandbox documents. They exercise the sweeps run by the packet manager and by the activity ad
 * manager, which put back a folder set aside and remove working folders.
 */
#include "content/ActivityAdManager.h"
#include "content/StagedFolder.h"
#include "content/StickerPacketFolder.h"
#include "content/StickerPacketManager.h"
#include "content/tests/ContentTestSupport.h"

namespace fs = std::filesystem;

namespace {

class StagedFolderTests : public ContentTest { };

} // namespace

TEST_F(StagedFolderTests, InstallSwapsWholeFoldersAndKeepsTheOldOneWhenNothingIsStaged) {
    const fs::path root = scratch() / "packets";
    writeFile(root / "7/old.efc", "1");
    writeFile(root / "7/shared.efc", "1");
    // The staging path is derived from the target, and isWorkingName recognising its name lets a
    // sweep tell working folders apart from installed packets.
    fs::path staged = StagedFolder::stagingPathFor(root / "7");
    EXPECT_TRUE(StagedFolder::isWorkingName(staged.filename().string()));
    // With no staging folder on disk, install returns false and the installed folder stays exactly
    // as it was.
    EXPECT_FALSE(StagedFolder::install(staged, root / "7")); // nothing staged yet
    EXPECT_EQ(treeOf(root), (std::set<std::string> {"7", "7/old.efc", "7/shared.efc"}));

    writeFile(staged / "shared.efc", "2");
    writeFile(staged / "new.efc", "2");
    ASSERT_TRUE(StagedFolder::install(staged, root / "7"));
    // old.efc is gone, so the install replaces the folder as a whole rather than merging the new
    // files into it.
    EXPECT_EQ(treeOf(root), (std::set<std::string> {"7", "7/new.efc", "7/shared.efc"}));
    EXPECT_EQ(readFile(root / "7/shared.efc"), "2");

    fs::path first = StagedFolder::stagingPathFor(root / "8");
    writeFile(first / "a.efc", "a");
    // A target that does not exist yet is installed by the same call.
    ASSERT_TRUE(StagedFolder::install(first, root / "8")); // nothing installed before
    EXPECT_EQ(readFile(root / "8/a.efc"), "a");
}

TEST_F(StagedFolderTests, StartUpSweepRemovesStagingAndPutsBackAFolderSetAside) {
    const fs::path root = StickerPacketFolder::root();
    writeFile(root / ".201.aside-99-0/StickerPacket.plist", "v1"); // crash between the renames
    writeFile(root / ".202.aside-99-1/old.efc", "v1"); // crash before the old one was removed
    writeFile(root / "202/new.efc", "v2");
    writeFile(root / ".203.staging-99-2/half.efc", "x");
    writeFile(root / "..204.unzip-99-5-3/half.efc", "x");
    writeFile(root / "205/a.efc", "kept");
    writeFile(root / ".hidden/a.efc", "not ours");

    StickerPacketManager::cleanUpInterruptedInstalls();
    // 201's aside folder is renamed back because no 201 exists, 202's aside is dropped because 202
    // is installed, staging and unzip folders are removed, and .hidden does not match the
    // working-name pattern, so it stays.
    EXPECT_EQ(treeOf(root),
        (std::set<std::string> {"201", "201/StickerPacket.plist", "202", "202/new.efc", "205", "205/a.efc",
            ".hidden", ".hidden/a.efc"}));
    EXPECT_EQ(readFile(root / "201/StickerPacket.plist"), "v1");
}

TEST_F(StagedFolderTests, ActivityLaunchSweepCleansThePacksFolderToo) {
    const fs::path root = Sandbox::documents() / "Ad_Activity";
    writeFile(root / ".spring.staging-9-0/activity/material/a.efc", "new");
    writeFile(root / ".autumn.aside-9-1/activity/material/a.efc", "old");
    // The activity check runs the same sweep over Ad_Activity: the staging folder goes and the
    // folder set aside is put back as autumn.
    ActivityAdManager::sharedActivityAdManager().checkNeedDeleteLocalActivity();
    EXPECT_EQ(treeOf(root),
        (std::set<std::string> {
            "autumn", "autumn/activity", "autumn/activity/material", "autumn/activity/material/a.efc"}));
}
