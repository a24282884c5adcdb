#include "app/ZepaProgram.h"

#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

TEST(ZepaProgramTests, CommandLine) {
    auto options
        = ZepaProgram::parse({"--home", "/tmp/h", "--short", "--zoom", "2", "wx01://req/getmessage"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->home, std::filesystem::path("/tmp/h"));
    EXPECT_EQ(options->screenHeight, 480);
    EXPECT_EQ(options->zoom, 2);
    EXPECT_EQ(options->urls, std::vector<std::string> {"wx01://req/getmessage"});

    auto defaults = ZepaProgram::parse({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->screenHeight, 568);
    EXPECT_FALSE(defaults->home);

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {{"--home"},
             {"--zoom", "x"}, {"--zoom", "100"}, {"--quit-after", "-1"}, {"--frobnicate"}, {"plainword"}})
        EXPECT_FALSE(ZepaProgram::parse(bad)) << bad.front();
}

TEST(ZepaProgramTests, SecondInstanceOnOneHomeStopsWithAMessage) {
    TempDir home;
    // The first instance: a lock on the home's lock file through another open file.
    int first = ::open((home / Sandbox::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(first, 0);
    ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
    std::vector<std::string> arguments {"zepa", "--home", home.path().string(), "--quit-after", "1"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    testing::internal::CaptureStderr();
    int status = ZepaProgram::run(static_cast<int>(argv.size()), argv.data());
    std::string message = testing::internal::GetCapturedStderr();
    ::close(first);
    EXPECT_EQ(status, ZepaProgram::kExitHomeInUse);
    EXPECT_NE(message.find("in use by another zepa"), std::string::npos) << message;
    EXPECT_NE(message.find(home.path().string()), std::string::npos) << message;
}

} // namespace
