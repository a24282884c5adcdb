/*
 * Tests ZipArchiveReader by writing fixture archives into temporary folders, unpacking them with
 * unzipFileAtPath and checking the folder tree, file bytes, the returned info and the delegate
 * callbacks. RecordingDelegate counts the success and failure callbacks. treeOf takes
 * before-and-after snapshots to show that a refused archive changed nothing. The cases cover a
 * normal unpack, merging into an existing folder, hostile entry names and links, damaged or
 * oversized archives, and the rules of sanitizedEntryName.
 */
#include "kit/helpers/ZipArchiveReader.h"

#include "kit/helpers/tests/ZipFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;

namespace {

// Counts each callback and keeps the info and path from the last success, so a test can show that
// exactly one of the two callbacks fired.
struct RecordingDelegate : ZipArchiveDelegate {
    int successes {0};
    int failures {0};
    ZipInfo info;
    std::string unzippedPath;
    void zipArchiveDidUnzipArchiveAtPath(
        const std::string&, const ZipInfo& zipInfo, const std::string& unzipped) override {
        ++successes;
        info = zipInfo;
        unzippedPath = unzipped;
    }
    void zipArchiveDidFailToUnzipArchiveAtPath(
        const std::string&, const std::string&, const Error&) override {
        ++failures;
    }
};

std::string readFile(const fs::path& path) {
    return readZipFixtureBytes(path);
}

// Creates the parent folders first, so a nested path such as "out/sub/keep.txt" can be written
// into an empty TempDir.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// Every path under root, relative, symbolic links not followed.
std::set<std::string> treeOf(const fs::path& root) {
    // A std::set lets two snapshots be compared with == whatever order the iterator visits entries
    // in.
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        paths.insert(fs::relative(it->path(), root).string());
    return paths;
}

} // namespace

// The "img/" entry counts toward entryCount (4) but adds no bytes; the last entry's fourth field
// marks it stored, as in the checksum case.
TEST(ZipArchiveReaderTests, UnpacksNestedEntriesAndReportsThem) {
    TempDir dir;
    ASSERT_TRUE(writeZipFixture(dir / "p.zip",
        {{"StickerPacket.plist", "<plist/>"}, {"img/", ""}, {"img/a.png", std::string(100000, 'x')},
            {"deep/er/b.efc", "tpl", false, true}}));
    RecordingDelegate delegate;
    auto info
        = ZipArchiveReader::unzipFileAtPath((dir / "p.zip").string(), (dir / "out").string(), &delegate);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->entryCount, 4u);
    // Sum of the file data only: 100000 'x' bytes, 8 for "<plist/>" and 3 for "tpl".
    EXPECT_EQ(info->totalSize, 100000u + 8u + 3u);
    EXPECT_EQ(delegate.successes, 1);
    EXPECT_EQ(delegate.failures, 0);
    EXPECT_EQ(delegate.unzippedPath, (dir / "out").string());
    EXPECT_EQ(readFile(dir / "out/img/a.png"), std::string(100000, 'x'));
    EXPECT_EQ(readFile(dir / "out/deep/er/b.efc"), "tpl");
    // The staging folder is gone: only the archive and the result remain.
    EXPECT_EQ(treeOf(dir.path()).count("p.zip"), 1u);
    // Every top-level item must be the archive or the result folder.
    for (const auto& item : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(item.path().filename() == "p.zip" || item.path().filename() == "out") << item.path();
}

// Files named in the archive replace existing ones ("stale" becomes "fresh"), files not in it
// stay, and "sub" is merged rather than replaced.
TEST(ZipArchiveReaderTests, UnpacksOverAnExistingFolderKeepingOtherFiles) {
    TempDir dir;
    writeFile(dir / "out/old.txt", "old");
    writeFile(dir / "out/a.txt", "stale");
    writeFile(dir / "out/sub/keep.txt", "keep");
    ASSERT_TRUE(writeZipFixture(dir / "p.zip", {{"a.txt", "fresh"}, {"sub/new.txt", "new"}}));
    ASSERT_TRUE(ZipArchiveReader::unzipFileAtPath((dir / "p.zip").string(), (dir / "out").string()));
    EXPECT_EQ(readFile(dir / "out/a.txt"), "fresh");
    EXPECT_EQ(readFile(dir / "out/old.txt"), "old");
    EXPECT_EQ(readFile(dir / "out/sub/keep.txt"), "keep");
    EXPECT_EQ(readFile(dir / "out/sub/new.txt"), "new");
}

// Each case puts a valid entry before the hostile one, so refusal must come before anything is
// written, including ok.txt.
TEST(ZipArchiveReaderTests, HostileArchivesWriteNothingAnywhere) {
    struct Case {
        const char* what;
        std::vector<ZipFixtureEntry> entries;
    };
    const std::vector<Case> cases = {
        {"parent entry", {{"ok.txt", "1"}, {"../evil.txt", "x"}}},
        {"parent inside a path", {{"ok.txt", "1"}, {"a/../../evil.txt", "x"}}},
        {"backslash parent", {{"ok.txt", "1"}, {"..\\evil.txt", "x"}}},
        {"absolute entry", {{"ok.txt", "1"}, {"/tmp/zepa-evil.txt", "x"}}},
        {"drive letter", {{"ok.txt", "1"}, {"C:\\evil.txt", "x"}}},
        {"symbolic link", {{"ok.txt", "1"}, {"link", "/etc", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case keeps one case's leftovers from hiding another's writes.
        TempDir dir;
        fs::create_directories(dir / "home/out");
        writeFile(dir / "home/out/existing.txt", "mine");
        ASSERT_TRUE(writeZipFixture(dir / "p.zip", c.entries));
        // Taken after the fixture exists, so any difference comes from the unzip alone.
        auto before = treeOf(dir.path());
        RecordingDelegate delegate;
        auto info = ZipArchiveReader::unzipFileAtPath(
            (dir / "p.zip").string(), (dir / "home/out").string(), &delegate);
        EXPECT_FALSE(info);
        EXPECT_EQ(delegate.failures, 1);
        EXPECT_EQ(delegate.successes, 0);
        EXPECT_EQ(treeOf(dir.path()), before);
        EXPECT_EQ(readFile(dir / "home/out/existing.txt"), "mine");
        // Checks the real host path, since an absolute entry would escape the TempDir.
        EXPECT_FALSE(fs::exists("/tmp/zepa-evil.txt"));
    }
}

TEST(ZipArchiveReaderTests, DamagedOrOversizedArchivesAreRefused) {
    TempDir dir;
    std::vector<ZipFixtureEntry> packet
        = {{"StickerPacket.plist", std::string(5000, 'p')}, {"a.efc", std::string(5000, 'e')}};
    ASSERT_TRUE(writeTruncatedZipFixture(dir / "cut.zip", packet, 60));
    ASSERT_TRUE(writeZipFixture(dir / "whole.zip", packet));
    writeFile(dir / "text.zip", "not an archive");

    // A stored entry with one byte of its data changed fails its checksum.
    ASSERT_TRUE(writeZipFixture(dir / "crc.zip", {{"a.txt", "hello world", false, true}}));
    std::string bytes = readFile(dir / "crc.zip");
    auto at = bytes.find("hello world");
    ASSERT_NE(at, std::string::npos);
    // Keeps the length the same, and the entry is stored, so the text appears as-is in the file
    // and only the checksum can catch the change.
    bytes[at] = 'j';
    writeFile(dir / "crc.zip", bytes);

    struct Case {
        const char* archive;
        ZipUnpackLimits limits;
    };
    // whole.zip holds 2 entries and 10000 data bytes, so each limit here sits one below the
    // archive's real value.
    const std::vector<Case> cases = {
        {"cut.zip", {}},
        {"text.zip", {}},
        {"missing.zip", {}},
        {"crc.zip", {}},
        {"whole.zip", {.maxEntries = 1}},
        {"whole.zip", {.maxTotalBytes = 9999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        RecordingDelegate delegate;
        auto info = ZipArchiveReader::unzipFileAtPath(
            (dir / c.archive).string(), (dir / "out").string(), &delegate, c.limits);
        EXPECT_FALSE(info);
        EXPECT_EQ(delegate.failures, 1);
        // A refused archive must not leave even an empty destination behind.
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
    // Limits equal to the archive's 2 entries and 10000 bytes pass, so each limit is inclusive; a
    // null delegate is allowed.
    EXPECT_TRUE(ZipArchiveReader::unzipFileAtPath((dir / "whole.zip").string(), (dir / "out").string(),
        nullptr, {.maxEntries = 2, .maxTotalBytes = 10000}));
}

// "out/img" starts as a link to "outside"; after the unpack it must be a real folder, and
// "outside" must still be empty.
TEST(ZipArchiveReaderTests, ReplacesALinkInTheDestinationInsteadOfWritingThroughIt) {
    TempDir dir;
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "out");
    fs::create_directory_symlink(dir / "outside", dir / "out/img");
    ASSERT_TRUE(writeZipFixture(dir / "p.zip", {{"img/a.png", "png"}}));
    ASSERT_TRUE(ZipArchiveReader::unzipFileAtPath((dir / "p.zip").string(), (dir / "out").string()));
    EXPECT_FALSE(fs::is_symlink(dir / "out/img"));
    EXPECT_EQ(readFile(dir / "out/img/a.png"), "png");
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

TEST(ZipArchiveReaderTests, EntryNamesAreNormalisedOrRefused) {
    // Dot segments and repeated separators are dropped, backslashes become slashes and a trailing
    // slash is removed; "..name.png" passes because only a whole ".." segment is refused.
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {"a.png", "a.png"},
        {"a/./b.png", "a/b.png"},
        {"a//b.png", "a/b.png"},
        {"a\\b.png", "a/b.png"},
        {"dir/", "dir"},
        {"..name.png", "..name.png"},
    };
    for (const auto& [name, expected] : accepted) {
        auto safe = ZipArchiveReader::sanitizedEntryName(name);
        ASSERT_TRUE(safe) << name;
        EXPECT_EQ(*safe, expected);
    }
    // Any ".." segment is refused even where it would stay inside ("a/../b"), as are empty or
    // dot-only names, leading separators and a drive-style colon.
    for (std::string name : {"", "/", ".", "./", "..", "a/..", "/a", "\\a", "c:x", "a/../b"})
        EXPECT_FALSE(ZipArchiveReader::sanitizedEntryName(name)) << name;
}
