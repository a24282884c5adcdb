#include "kit/foundation/Sandbox.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    EXPECT_EQ(NSTemporaryDirectory(), Sandbox::tmp());
}

TEST(SandboxTests, NarrowsAFolderLeftOpen) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home" / "tmp");
    ::chmod((dir / "home" / "tmp").c_str(), 0777);
    Sandbox::setHome(dir / "home");
    struct stat info { };
    ASSERT_EQ(::stat(Sandbox::tmp().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}
