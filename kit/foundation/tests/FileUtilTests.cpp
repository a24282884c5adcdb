/*
 * Exercises the file helpers in a temporary directory. The helpers cover atomic writes that create
 * parent folders, reads capped by size, listing, copying, moving and removing. Stamps tell
 * versions of a file apart, and a sweep clears what interrupted atomic writes left behind.
 * readRegularFile follows links but refuses anything that is not a regular file or is larger than
 * the cap. readKeptFile refuses links as well. For its failures, isDamagedEntry tells whether the
 * entry at the path is to blame or the path is simply absent.
 */
#include "kit/foundation/FileUtil.h"

#include "kit/foundation/UnixSocketAddress.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(FileUtilTests, WritesReadsListsCopiesAndMoves) {
    TempDir dir;
    // The folders a and a/b do not exist yet, so the write creates them; the second write replaces
    // the whole content.
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "a" / "b" / "one.txt", "hello"));
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "a" / "b" / "one.txt", "replaced"));
    EXPECT_EQ(FileUtil::readTextFile(dir / "a" / "b" / "one.txt").valueOr(""), "replaced");
    EXPECT_EQ(FileUtil::fileSize(dir / "a" / "b" / "one.txt"), 8u);

    EXPECT_TRUE(FileUtil::isDirectory(dir / "a"));
    EXPECT_FALSE(FileUtil::isDirectory(dir / "a" / "b" / "one.txt"));
    EXPECT_TRUE(FileUtil::fileExists(dir / "a"));

    ASSERT_TRUE(FileUtil::copyItem(dir / "a", dir / "c"));
    EXPECT_EQ(FileUtil::readTextFile(dir / "c" / "b" / "one.txt").valueOr(""), "replaced");
    // Copying onto an existing destination fails rather than merging or overwriting.
    EXPECT_FALSE(FileUtil::copyItem(dir / "a", dir / "c"));
    ASSERT_TRUE(FileUtil::moveItem(dir / "c", dir / "d"));
    EXPECT_FALSE(FileUtil::fileExists(dir / "c"));
    // The listing holds bare entry names, in the order a then d.
    EXPECT_EQ(FileUtil::contentsOfDirectory(dir.path()).valueOr({}), (std::vector<std::string> {"a", "d"}));

    ASSERT_TRUE(FileUtil::removeItem(dir / "d"));
    ASSERT_TRUE(FileUtil::removeItem(dir / "d")); // already gone
    EXPECT_FALSE(FileUtil::readFile(dir / "missing"));
    // A directory cannot be read as a file, and a missing directory cannot be listed.
    EXPECT_FALSE(FileUtil::readFile(dir / "a"));
    EXPECT_FALSE(FileUtil::contentsOfDirectory(dir / "missing"));
}

TEST(FileUtilTests, ReadsOnlyRegularFilesUpToTheCapAndAKeptFileNeverThroughALink) {
    TempDir dir;
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "ten", "0123456789"));
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "empty", ""));
    // Each entry set up here is a kind the regular-file readers must refuse: a named pipe, a link
    // to a device, a directory and a socket. A link to a real file stands beside them.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    std::filesystem::create_symlink(dir / "ten", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    {
        // Binding a Unix socket leaves a socket entry at the path; the listener is closed at once
        // because only that entry is needed.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        const auto address = UnixSocketAddress::at(dir / "socket");
        ASSERT_TRUE(address && address->bind(listener));
        ::close(listener);
    }
    struct Case {
        const char* name;
        uint64_t cap;
        bool reads; // readRegularFile
        bool keptReads; // readKeptFile: the same, but no link
        bool damaged; // what stands there is to blame
    };
    // The cap is inclusive: the ten-byte file reads under cap 10, and under cap 9 it fails with
    // the entry to blame. A missing path is not blamed.
    const std::vector<Case> cases {
        {"ten", 10, true, true, false},
        {"ten", 9, false, false, true},
        {"link", 100, true, false, true}, // a link to a regular file is that file, but not a kept one
        {"fifo", 100, false, false, true}, // no writer: must not wait for one
        {"zero", UINT64_MAX, false, false, true},
        {"folder", 100, false, false, true},
        {"socket", 100, false, false, true},
        {"missing", 100, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " cap " + std::to_string(c.cap));
        auto read = FileUtil::readRegularFile(dir / c.name, c.cap);
        EXPECT_EQ(static_cast<bool>(read), c.reads);
        if (read) {
            EXPECT_EQ(std::string(read->begin(), read->end()), "0123456789");
        }
        auto kept = FileUtil::readKeptFile(dir / c.name, c.cap);
        EXPECT_EQ(static_cast<bool>(kept), c.keptReads);
        if (!kept) {
            EXPECT_EQ(FileUtil::isDamagedEntry(kept.error()), c.damaged) << kept.error().message;
        }
        // hasKeptFile is true only for ten. It is false for the link, the other kinds and the
        // missing name.
        EXPECT_EQ(FileUtil::hasKeptFile(dir / c.name), std::string(c.name) == "ten");
    }
    // An empty regular file does not count as kept.
    EXPECT_FALSE(FileUtil::hasKeptFile(dir / "empty"));
}

TEST(FileUtilTests, AStampedReadTakesThePrefixButHoldsTheWholeFileToTheCap) {
    TempDir dir;
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "ten", "0123456789"));
    // The arguments are the path, the cap on the whole file, and how many leading bytes to return;
    // the stamp equals what stampOf reports for that file.
    auto head = FileUtil::readRegularFileStamped(dir / "ten", 10, 4);
    ASSERT_TRUE(head);
    EXPECT_EQ(std::string(head->bytes.begin(), head->bytes.end()), "0123");
    EXPECT_EQ(head->stamp, FileUtil::stampOf(dir / "ten"));
    // The stamp's size is the full ten bytes, not the four returned.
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
    // The current process id builds one of the kept names below, so the sweep must leave a
    // leftover that carries this process's id.
    const std::string mine = std::to_string(::getpid());
    // Stale names end in .tmp- plus a process id and a nine-digit tag, and they are found at any
    // depth below the swept root.
    const std::vector<std::string> stale {
        "prefs.plist.tmp-1-000000042", "a/b/list.json.tmp-99999999-123456789"};
    // Only the writer's exact form: a process id and its nine-digit tag.
    const std::vector<std::string> kept {"prefs.plist", "notes.tmp-draft", "x.tmp-1-2b", ".tmp-1-2",
        "budget.tmp-2024-12", "list.json.tmp-1-42", "x.tmp-01-000000042", "x.tmp-1-0000000042",
        "ours.plist.tmp-" + mine + "-000000005", "a/b/list.json"};
    // Each kept name misses that form in one way: a tag of another length, a process id with a
    // leading zero, letters in place of digits, nothing before .tmp-, or this process's own id.
    for (const auto& name : stale)
        ASSERT_TRUE(FileUtil::writeFileAtomically(dir / name, "x"));
    for (const auto& name : kept)
        ASSERT_TRUE(FileUtil::writeFileAtomically(dir / name, "x"));
    // A directory with a matching name is left alone; only files are swept.
    std::filesystem::create_directory(dir / "folder.tmp-1-000000002");

    // The return value is the count of files removed, here the two stale ones.
    EXPECT_EQ(FileUtil::removeStaleTemporaryFiles(dir.path()), stale.size());
    for (const auto& name : stale)
        EXPECT_FALSE(FileUtil::fileExists(dir / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(FileUtil::fileExists(dir / name)) << name;
    EXPECT_TRUE(FileUtil::isDirectory(dir / "folder.tmp-1-000000002"));
    // A missing root is not an error: nothing is removed, and zero is returned.
    EXPECT_EQ(FileUtil::removeStaleTemporaryFiles(dir / "missing"), 0u);
}
