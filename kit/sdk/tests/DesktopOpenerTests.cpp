#include "kit/sdk/DesktopOpener.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

class DesktopOpenerTests : public ::testing::Test {
protected:
    void SetUp() override {
        DesktopOpener::setLauncherForTesting([this](const std::string& url) -> Result<void> {
            m_launched.push_back(url);
            return {};
        });
    }
    void TearDown() override { DesktopOpener::setLauncherForTesting(nullptr); }

    std::vector<std::string> m_launched;
};

TEST_F(DesktopOpenerTests, OnlyPlainWebLinksLeaveTheApp) {
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.org/a?b=1", true},
        {"HTTP://Example.org/", true},
        {"http://127.0.0.1:8080/update.html", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"itms-apps://store.example/id1", false},
        {"zepa://browser?link=x", false},
        {"https://", false}, // no host
        {"https:///path", false},
        {"https://example.org/a b", false}, // a blank would split nothing, but is no link
        {"https://example.org/\n--help", false},
        {"-https://example.org/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        m_launched.clear();
        EXPECT_EQ(bool(DesktopOpener::open(c.url)), c.opens) << c.url;
        EXPECT_EQ(m_launched.size(), c.opens ? 1u : 0u) << c.url;
    }
}

TEST_F(DesktopOpenerTests, TheOpenerIsFoundOnlyInAbsoluteFoldersAndMustBeExecutable) {
    TempDir first, second;
    auto write = [](const std::filesystem::path& file, mode_t mode) {
        std::ofstream(file) << "#!/bin/sh\n";
        ::chmod(file.c_str(), mode);
    };
    write(first / "xdg-open", 0644); // not executable: skipped
    write(second / "xdg-open", 0755);
    const std::string path = "relative/bin::" + first.path().string() + ":" + second.path().string();
    EXPECT_EQ(DesktopOpener::findProgram("xdg-open", path), second / "xdg-open");
    EXPECT_FALSE(DesktopOpener::findProgram("xdg-open", first.path().string()));
    EXPECT_FALSE(DesktopOpener::findProgram("xdg-open", ""));
    // A relative entry is never searched, even when it names a folder holding the program.
    std::error_code ignored;
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(second.path());
    EXPECT_FALSE(DesktopOpener::findProgram("xdg-open", ".:"));
    std::filesystem::current_path(here, ignored);
}

/// Asks GIO, in a fresh process whose desktop folders are `data` and `config` only, whether a
/// scheme has an application; GIO reads those folders once per process.
bool desktopNamesHandler(
    const std::filesystem::path& data, const std::filesystem::path& config, const std::string& scheme) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bool named = false;
    EXPECT_EXIT(
        {
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            ::setenv("XDG_DATA_DIRS", (data / "none").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::setenv("XDG_CONFIG_DIRS", (config / "none").c_str(), 1);
            std::_Exit(DesktopOpener::hasHandlerForScheme(scheme) ? 0 : 1);
        },
        [&](int status) {
            named = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return WIFEXITED(status);
        },
        "");
    return named;
}

TEST_F(DesktopOpenerTests, AnotherAppsLinkOpensOnlyWhereTheDesktopNamesAnApplicationForItsScheme) {
    TempDir data, config;
    std::filesystem::create_directories(data / "applications");
    EXPECT_FALSE(desktopNamesHandler(data.path(), config.path(), "weixin"));
    std::ofstream(data / "applications" / "chat.desktop")
        << "[Desktop Entry]\nType=Application\nName=Chat\nExec=true %u\n"
           "MimeType=x-scheme-handler/weixin;\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/weixin=chat.desktop\n";
    EXPECT_TRUE(desktopNamesHandler(data.path(), config.path(), "weixin"));
    EXPECT_FALSE(desktopNamesHandler(data.path(), config.path(), "qq"));
    EXPECT_FALSE(desktopNamesHandler(data.path(), config.path(), "we ixin"));

    bool handler = true;
    DesktopOpener::setHandlerQueryForTesting([&](const std::string&) { return handler; });
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"weixin://", true},
        {"WEIXIN://", true},
        {"https://example.org/", false}, // the browser's, through open()
        {"file:///etc/passwd", false},
        {"weixin://\n--help", false},
        {"-weixin://", false},
        {"", false},
    };
    for (const auto& c : cases) {
        m_launched.clear();
        EXPECT_EQ(bool(DesktopOpener::openInApp(c.url)), c.opens) << c.url;
        EXPECT_EQ(m_launched.size(), c.opens ? 1u : 0u) << c.url;
    }
    handler = false;
    EXPECT_FALSE(DesktopOpener::openInApp("weixin://"));
    DesktopOpener::setHandlerQueryForTesting(nullptr);
}

} // namespace
