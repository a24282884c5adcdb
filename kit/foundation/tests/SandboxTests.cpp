/*
 * Checks that setting a sandbox home creates its standard folders with owner-only mode 0700 and
 * leaves folders that already existed at their own mode. Also checks that lockHome holds an
 * exclusive flock on a lock file in the home, so that one process at a time holds it.
 */
#include "kit/foundation/Sandbox.h"

#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(SandboxTests, HomeHoldsPrivateFolders) {
    TempDir dir;
    Sandbox::setHome(dir / "home");
    for (const auto& folder : {Sandbox::home(), Sandbox::documents(), Sandbox::library(),
             Sandbox::preferences(), Sandbox::caches(), Sandbox::applicationSupport(), Sandbox::tmp()}) {
        struct stat info { };
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_EQ(Sandbox::preferences(), dir / "home" / "Library" / "Preferences");
    EXPECT_EQ(Sandbox::applicationSupport(), dir / "home" / "Library" / "Application Support");
    // The platform's temporary-directory call reports the same folder as Sandbox::tmp once a home
    // is set.
    EXPECT_EQ(NSTemporaryDirectory(), Sandbox::tmp());
}

TEST(SandboxTests, FoldersThatWereThereKeepTheirMode) {
    TempDir dir;
    const auto shared = dir / "shared";
    std::filesystem::create_directories(shared / "Documents");
    ::chmod(shared.c_str(), 01777);
    ::chmod((shared / "Documents").c_str(), 0755);
    Sandbox::setHome(shared);
    auto modeOf = [](const std::filesystem::path& path) {
        struct stat info { };
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    // 01777 is world access plus the sticky bit. Both preset modes survive setHome, while the
    // folders it had to create get 0700.
    EXPECT_EQ(modeOf(shared), 01777u);
    EXPECT_EQ(modeOf(shared / "Documents"), 0755u);
    EXPECT_EQ(modeOf(Sandbox::tmp()), 0700u); // made here
    EXPECT_EQ(modeOf(Sandbox::preferences()), 0700u);
}

TEST(SandboxTests, OneProcessAtATimeHoldsAHome) {
    TempDir dir;
    Sandbox::setHome(dir / "a");
    // Another instance's lock is one on another open file of the same name.
    int other = ::open((dir / "a" / Sandbox::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    auto refused = Sandbox::lockHome();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("another process"), std::string::npos);

    ::close(other);
    EXPECT_TRUE(Sandbox::lockHome());
    // Calling lockHome again while this process already holds the lock succeeds instead of
    // refusing itself.
    EXPECT_TRUE(Sandbox::lockHome()); // claimed already
    other = ::open((dir / "a" / Sandbox::kLockFileName).c_str(), O_RDWR | O_CLOEXEC);
    // flock locks belong to an open file description, so a fresh descriptor in this same process
    // is refused like another process would be.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0); // now this process holds it
    ::close(other);
    Sandbox::setHome(dir / "b");
    // Locking a new home releases the old home's lock, so a fresh descriptor can take it.
    EXPECT_TRUE(Sandbox::lockHome()); // the first home is let go
    other = ::open((dir / "a" / Sandbox::kLockFileName).c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}
