#include "kit/foundation/FileUtil.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(FileUtilTests, WritesReadsListsCopiesAndMoves) {
    TempDir dir;
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "a" / "b" / "one.txt", "hello"));
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "a" / "b" / "one.txt", "replaced"));
    EXPECT_EQ(FileUtil::readTextFile(dir / "a" / "b" / "one.txt").valueOr(""), "replaced");
    EXPECT_EQ(FileUtil::fileSize(dir / "a" / "b" / "one.txt"), 8u);

    EXPECT_TRUE(FileUtil::isDirectory(dir / "a"));
    EXPECT_FALSE(FileUtil::isDirectory(dir / "a" / "b" / "one.txt"));
    EXPECT_TRUE(FileUtil::fileExists(dir / "a"));

    ASSERT_TRUE(FileUtil::copyItem(dir / "a", dir / "c"));
    EXPECT_EQ(FileUtil::readTextFile(dir / "c" / "b" / "one.txt").valueOr(""), "replaced");
    EXPECT_FALSE(FileUtil::copyItem(dir / "a", dir / "c"));
    ASSERT_TRUE(FileUtil::moveItem(dir / "c", dir / "d"));
    EXPECT_FALSE(FileUtil::fileExists(dir / "c"));
    EXPECT_EQ(FileUtil::contentsOfDirectory(dir.path()).valueOr({}), (std::vector<std::string> {"a", "d"}));

    ASSERT_TRUE(FileUtil::removeItem(dir / "d"));
    ASSERT_TRUE(FileUtil::removeItem(dir / "d")); // already gone
    EXPECT_FALSE(FileUtil::readFile(dir / "missing"));
    EXPECT_FALSE(FileUtil::readFile(dir / "a"));
    EXPECT_FALSE(FileUtil::contentsOfDirectory(dir / "missing"));
}

TEST(FileUtilTests, ReadsOnlyRegularFilesUpToTheCap) {
    TempDir dir;
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "ten", "0123456789"));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    std::filesystem::create_symlink(dir / "ten", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        const char* name;
        uint64_t cap;
        bool reads;
    };
    const std::vector<Case> cases {
        {"ten", 10, true},
        {"ten", 9, false},
        {"link", 100, true}, // a link to a regular file is that file
        {"fifo", 100, false}, // no writer: must not wait for one
        {"zero", UINT64_MAX, false},
        {"folder", 100, false},
        {"missing", 100, false},
    };
    for (const auto& c : cases) {
        auto read = FileUtil::readRegularFile(dir / c.name, c.cap);
        EXPECT_EQ(static_cast<bool>(read), c.reads) << c.name << " cap " << c.cap;
        if (read) {
            EXPECT_EQ(std::string(read->begin(), read->end()), "0123456789");
        }
    }
}

TEST(FileUtilTests, AStampedReadTakesThePrefixButHoldsTheWholeFileToTheCap) {
    TempDir dir;
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "ten", "0123456789"));
    auto head = FileUtil::readRegularFileStamped(dir / "ten", 10, 4);
    ASSERT_TRUE(head);
    EXPECT_EQ(std::string(head->bytes.begin(), head->bytes.end()), "0123");
    EXPECT_EQ(head->stamp, FileUtil::stampOf(dir / "ten"));
    EXPECT_EQ(head->stamp.size, 10);
    // The cap is for the file, not for what is read of it.
    EXPECT_FALSE(FileUtil::readRegularFileStamped(dir / "ten", 9, 4));
    // New content is another stamp; a missing path has the default one.
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "ten", "01234567890"));
    EXPECT_NE(FileUtil::stampOf(dir / "ten"), head->stamp);
    EXPECT_EQ(FileUtil::stampOf(dir / "missing"), FileUtil::FileStamp {});
}

TEST(FileUtilTests, SweepsWhatInterruptedWritesLeftAndNothingElse) {
    TempDir dir;
    const std::string mine = std::to_string(::getpid());
    const std::vector<std::string> stale {"prefs.plist.tmp-1-42", "a/b/list.json.tmp-99999999-7"};
    const std::vector<std::string> kept {"prefs.plist", "notes.tmp-draft", "x.tmp-1-2b", ".tmp-1-2",
        "ours.plist.tmp-" + mine + "-5", "a/b/list.json"};
    for (const auto& name : stale)
        ASSERT_TRUE(FileUtil::writeFileAtomically(dir / name, "x"));
    for (const auto& name : kept)
        ASSERT_TRUE(FileUtil::writeFileAtomically(dir / name, "x"));
    std::filesystem::create_directory(dir / "folder.tmp-1-2");

    EXPECT_EQ(FileUtil::removeStaleTemporaryFiles(dir.path()), stale.size());
    for (const auto& name : stale)
        EXPECT_FALSE(FileUtil::fileExists(dir / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(FileUtil::fileExists(dir / name)) << name;
    EXPECT_TRUE(FileUtil::isDirectory(dir / "folder.tmp-1-2"));
    EXPECT_EQ(FileUtil::removeStaleTemporaryFiles(dir / "missing"), 0u);
}
