#include "kit/foundation/FileUtil.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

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
