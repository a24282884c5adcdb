#include "app/ZepaProgram.h"

#include <gtest/gtest.h>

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

} // namespace
