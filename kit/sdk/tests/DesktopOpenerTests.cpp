#include "kit/sdk/DesktopOpener.h"

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/UnixSocketAddress.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST_F(DesktopOpenerTests, AWebLinkReachesTheBrowserInItsAsciiFormOrIsRefusedWithItsReason) {
    const std::string path(DesktopOpener::kMaxLinkLength - std::string("https://example.org/").size(), 'a');
    const struct {
        std::string url;
        std::string opened; // empty: refused
        std::string reason;
    } cases[] = {
        {"https://пример.рф/", "https://xn--e1afmkfd.xn--p1ai/", ""},
        {"http://Bücher.example:8080/straße?q=ü#ä",
            "http://xn--bcher-kva.example:8080/stra%C3%9Fe?q=%C3%BC#%C3%A4", ""},
        {"https://user@пример.рф", "https://user@xn--e1afmkfd.xn--p1ai", ""},
        {"https://example.org/путь", "https://example.org/%D0%BF%D1%83%D1%82%D1%8C", ""},
        {"https://example.org/" + path, "https://example.org/" + path, ""},
        {"https://example.org/" + path + "a", "",
            "the link is too long to hand to the desktop (131072 bytes, at most 131071)"},
        {"https://example.org/" + std::string(2 << 20, 'a'), "",
            "the link is too long to hand to the desktop (2097172 bytes, at most 131071)"},
        {"https://example.org/" + std::string(50000, '\xd0') + "ж", "", "the link is not UTF-8 text"},
        {"https://exa\xffmple.org/", "", "the link is not UTF-8 text"},
        {"https://\xe2\x80\x8b/", "", "the link's host has no ASCII form"},
        // Fullwidth and compatibility forms that the conversion turns into delimiters would move
        // the link to another host.
        {"https://bank.example＠evil.test/login", "",
            "the link's host turns into \"bank.example@evil.test\", which is no host name"},
        {"https://bank.example﹫evil.test/", "",
            "the link's host turns into \"bank.example@evil.test\", which is no host name"},
        {"https://evil.test／bank.example/", "",
            "the link's host turns into \"evil.test/bank.example\", which is no host name"},
        {"https://evil.test？bank.example", "",
            "the link's host turns into \"evil.test?bank.example\", which is no host name"},
        {"https://evil.test＃bank.example", "",
            "the link's host turns into \"evil.test#bank.example\", which is no host name"},
        {"https://evil.test：8080/", "",
            "the link's host turns into \"evil.test:8080\", which is no host name"},
        {"https://℀.example/", "", "the link's host turns into \"a/c.example\", which is no host name"},
        {"https://Ｂücher.example/", "https://xn--bcher-kva.example/", ""},
        // Only the URL standard's forbidden domain code points refuse a host, whether it was
        // written in ASCII or came to hold them by the mapping: what browsers look up as written
        // (an underscore, "!", "~") opens in either form.
        {"https://abé_cd.example/", "https://xn--ab_cd-csa.example/", ""},
        {"https://ab_cd.example/", "https://ab_cd.example/", ""},
        {"https://xn--ab_cd-csa.example/", "https://xn--ab_cd-csa.example/", ""},
        {"https://ä!b~c$d.example/", "https://xn--!b~c$d-9ta.example/", ""},
        {"https://a!b~c.example/", "https://a!b~c.example/", ""},
        {"https://evil.test\\bank.example/", "",
            "the link's host \"evil.test\\\\bank.example\" is no host name"},
        {"https://evil.test＼bank.example/", "",
            "the link's host turns into \"evil.test\\\\bank.example\", which is no host name"},
        {"https://ex^mple.org/", "", "the link's host \"ex^mple.org\" is no host name"},
        {"https://ex|mple.org/", "", "the link's host \"ex|mple.org\" is no host name"},
        {"https://％41.example/", "", "the link's host turns into \"%41.example\", which is no host name"},
        {"https://ex%2541.example/", "",
            "the link's host turns into \"ex%41.example\", which is no host name"},
        // Non-transitional, as browsers read hosts: ß, ς and the zero-width joiners stay in the
        // name, and a joiner may stand only where the joiner check lets it (after a virama; a
        // non-joiner also between letters that join). Dropped, "ba\u200Cnk" would be bank.
        {"https://straße.example/", "https://xn--strae-oqa.example/", ""},
        {"https://ς.example/", "https://xn--3xa.example/", ""},
        {"https://ba\u200Cnk.example/", "",
            "the link's host holds a zero-width joiner or non-joiner where none may stand"},
        {"https://ba\u200Dnk.example/login", "",
            "the link's host holds a zero-width joiner or non-joiner where none may stand"},
        {"https://\u200Cbank.example/", "",
            "the link's host holds a zero-width joiner or non-joiner where none may stand"},
        {"https://ba\u200B\u200Cnk.example/", "",
            "the link's host holds a zero-width joiner or non-joiner where none may stand"},
        {"https://ba%E2%80%8Cnk.example/", "",
            "the link's host holds a zero-width joiner or non-joiner where none may stand"},
        {"https://xn--bank-176a.example/", "",
            "the link's host holds a zero-width joiner or non-joiner where none may stand"},
        {"https://\u0627\u200C\u0628.example/", "",
            "the link's host holds a zero-width joiner or non-joiner where none may stand"},
        {"https://\u0915\u094D\u200D\u0937.example/", "https://xn--11b2ezcw70k.example/", ""},
        {"https://\u0915\u094D\u200C\u0937.example/", "https://xn--11b2ezcs70k.example/", ""},
        {"https://\u0628\u200C\u0628.example/", "https://xn--ngba799q.example/", ""},
        {"https://ex%61mple.org/", "https://example.org/", ""},
        // An address in brackets is never converted: one left open or holding more is refused.
        {"https://[::1]:8080/", "https://[::1]:8080/", ""},
        {"https://[::21.00é/", "", "the link's host is a malformed address"},
        // Brackets hold an IPv6 address and nothing else.
        {"https://[2001:db8::192.0.2.1]/a", "https://[2001:db8::192.0.2.1]/a", ""},
        {"https://[bank.example]/", "", "the link's host is a malformed address"},
        {"https://[]/", "", "the link's host is a malformed address"},
        {"https://[1:2:3:4:5:6:7:8:9]/", "", "the link's host is a malformed address"},
        {"https://[::1%25eth0]/", "", "the link's host is a malformed address"},
        {"https://[127.0.0.1]/", "", "the link's host is a malformed address"},
        {"https://xn--e1afmkfd.xn--p1ai/", "https://xn--e1afmkfd.xn--p1ai/", ""},
        {"https://пример.рф /", "", "the link holds blanks or control characters"},
        {"https:///путь", "", "the link is no well-formed URL with a host"},
        {"javascript:alert('ж')", "", "only http and https links open in the browser"},
    };
    for (const auto& c : cases) {
        m_launched.clear();
        auto opened = DesktopOpener::open(c.url);
        const std::string shown = c.url.substr(0, 60);
        if (c.opened.empty()) {
            ASSERT_FALSE(opened) << shown;
            EXPECT_EQ(opened.error().message, c.reason) << shown;
            EXPECT_TRUE(m_launched.empty()) << shown;
        } else {
            EXPECT_TRUE(opened) << shown;
            EXPECT_EQ(m_launched, std::vector<std::string> {c.opened}) << shown;
        }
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

TEST_F(DesktopOpenerTests, WhatKeptALinkFromOpeningIsLoggedWithItsReason) {
    DesktopOpener::setLauncherForTesting(nullptr);
    TempDir failingOpener, noOpener;
    std::ofstream(failingOpener / "xdg-open") << "#!/bin/sh\nexit 4\n";
    ::chmod((failingOpener / "xdg-open").c_str(), 0755);
    // Named by its short path: the whole one may be longer than a socket's address holds, and
    // cut, it would name another file (a folder that refuses the connection).
    const auto absentSocket = UnixSocketAddress::at(noOpener / "bus");
    ASSERT_TRUE(absentSocket);
    const std::string absentBus = "unix:path=" + absentSocket->shortPath();
    const struct {
        const char* name;
        std::string path;
        std::optional<std::string> bus;
        std::string refusal; // the error said at once; empty when the failure is known later
        std::string logged; // the warning then
    } cases[] = {
        {"the opener fails", failingOpener.path(), std::nullopt, "",
            "zepa warning [opener] xdg-open did not open the link (exit status 4)\n"},
        {"no opener and no bus", noOpener.path(), std::nullopt,
            "no xdg-open on PATH, and no desktop session bus", ""},
        {"no opener and a bus that is not there", noOpener.path(), absentBus, "",
            "zepa warning [opener] no xdg-open on PATH, and the desktop portal did not open the link: Could "
            "not "
            "connect: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedManualClock clock;
        ScopedEnvironment path("PATH", c.path);
        ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", c.bus);
        bool notOpened = false;
        testing::internal::CaptureStderr();
        auto opened = DesktopOpener::open("https://example.org/", [&] { notOpened = true; });
        if (opened) RunLoop::main().runUntil([&] { return notOpened; });
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened ? "" : opened.error().message, c.refusal);
        EXPECT_EQ(notOpened, c.refusal.empty());
        EXPECT_EQ(log, c.logged);
        clock->advance(DesktopOpener::kPortalDeadline); // the portal's deadline, long answered
        RunLoop::main().runUntilIdle();
    }
}

/// Points GIO at the desktop folders `data` and `config` alone. GIO reads them once per
/// process: only a process of its own may use this.
void useDesktopFolders(const std::filesystem::path& data, const std::filesystem::path& config) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (data / "none").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (config / "none").c_str(), 1);
}

/// The answer to an ask for `scheme` once it came: "named", or the reason why not.
std::string answerFor(const std::string& scheme) {
    std::optional<std::string> answer;
    DesktopOpener::askHandlerForScheme(
        scheme, [&](Result<void> named) { answer = named ? "named" : named.error().message; });
    RunLoop::main().runUntil([&] { return answer.has_value(); });
    return answer.value_or("no answer");
}

/// Asks GIO, in a fresh process whose desktop folders are `data` and `config` only, whether a
/// scheme has an application.
bool desktopNamesHandler(
    const std::filesystem::path& data, const std::filesystem::path& config, const std::string& scheme) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bool named = false;
    EXPECT_EXIT(
        {
            useDesktopFolders(data, config);
            // The deadline stays away while the worker answers.
            ScopedManualClock clock;
            std::_Exit(answerFor(scheme) == "named" ? 0 : 1);
        },
        [&](int status) {
            named = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return WIFEXITED(status);
        },
        "");
    return named;
}

size_t threadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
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
        bool asked; // the desktop is asked; with an application for the scheme, the link opens
    } cases[] = {
        {"weixin://", true},
        {"WEIXIN://", true},
        {"https://example.org/", false}, // the browser's, through open()
        {"file:///etc/passwd", false},
        {"weixin://\n--help", false},
        {"-weixin://", false},
        {"", false},
    };
    for (const bool named : {true, false})
        for (const auto& c : cases) {
            handler = named;
            m_launched.clear();
            std::vector<std::string> heard;
            EXPECT_EQ(bool(DesktopOpener::openInApp(
                          c.url, [&] { heard.push_back("opened"); }, [&] { heard.push_back("not opened"); })),
                c.asked)
                << c.url;
            RunLoop::main().runUntilIdle();
            const bool opens = c.asked && named;
            EXPECT_EQ(m_launched.size(), opens ? 1u : 0u) << c.url;
            const std::vector<std::string> expected = !c.asked ? std::vector<std::string> {}
                : named                                        ? std::vector<std::string> {"opened"}
                                                               : std::vector<std::string> {"not opened"};
            EXPECT_EQ(heard, expected) << c.url;
        }
    DesktopOpener::setHandlerQueryForTesting(nullptr);
}

TEST_F(DesktopOpenerTests, ADesktopThatNeverAnswersCountsAsNoApplicationAndHoldsOneThreadAtMost) {
    // A FIFO as the desktop's default-application list: reading it waits for a writer for ever.
    TempDir data, config;
    std::filesystem::create_directories(data / "applications");
    ASSERT_EQ(::mkfifo((config / "mimeapps.list").c_str(), 0600), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            useDesktopFolders(data.path(), config.path());
            ScopedManualClock clock;
            std::vector<std::string> answers;
            const auto ask = [&] {
                DesktopOpener::askHandlerForScheme("weixin",
                    [&](Result<void> named) { answers.push_back(named ? "named" : named.error().message); });
            };
            const size_t threadsBefore = threadCount();
            ask();
            clock->advance(DesktopOpener::kHandlerDeadline - 0.5);
            RunLoop::main().runUntilIdle();
            if (!answers.empty()) std::_Exit(10); // nothing can answer before the deadline
            clock->advance(0.5);
            RunLoop::main().runUntilIdle();
            if (answers
                != std::vector<std::string> {"the desktop did not say within 3 s which application "
                                             "opens weixin links"})
                std::_Exit(11);
            // Asks while the lookup is held wait for it, each until its own deadline: no more threads.
            for (int round = 0; round < 50; ++round) {
                ask();
                clock->advance(DesktopOpener::kHandlerDeadline);
                RunLoop::main().runUntilIdle();
            }
            if (answers.size() != 51 || !DesktopOpener::isLookingUpHandler()) std::_Exit(12);
            // The lookup and GLib's own helpers, never a thread per ask.
            if (threadCount() > threadsBefore + 3) std::_Exit(13);
            // The program ends although the lookup never will.
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(DesktopOpenerTests, ItsThreadsCountAsWorkUntilTheirAnswerIsOnTheMainQueue) {
    // A FIFO as the desktop's list holds the lookup, and an opener that reads a FIFO holds the
    // thread that waits for it, each until this test opens it for writing.
    TempDir data, config, opener;
    std::filesystem::create_directories(data / "applications");
    const auto list = config / "mimeapps.list";
    const auto line = opener / "line";
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(line.c_str(), 0600), 0);
    std::ofstream(opener / "xdg-open") << "#!/bin/sh\nread answer < '" << line.string() << "'\nexit 4\n";
    ::chmod((opener / "xdg-open").c_str(), 0755);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            useDesktopFolders(data.path(), config.path());
            ScopedManualClock clock;
            const int before = DispatchQueue::pendingWork().workerTasks;
            const auto workers = [&] { return DispatchQueue::pendingWork().workerTasks - before; };
            // Lets go of whoever waits on `fifo` once they do: they read its end. Nothing is
            // written, since GLib closes the list unread and a write after that ends this child.
            const auto release = [](const std::filesystem::path& fifo) {
                int writer = -1;
                RunLoop::main().runUntil(
                    [&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
                if (writer < 0) return false;
                ::close(writer);
                return true;
            };
            bool answered = false;
            DesktopOpener::askHandlerForScheme("weixin", [&](Result<void>) { answered = true; });
            if (workers() != 1) std::_Exit(10);
            if (!release(list)) std::_Exit(11);
            RunLoop::main().runUntil([&] { return answered && workers() == 0; });
            if (!answered || workers() != 0) std::_Exit(12);

            DesktopOpener::setLauncherForTesting(nullptr);
            ::setenv("PATH", opener.path().c_str(), 1);
            bool notOpened = false;
            if (!DesktopOpener::open("https://example.org/", [&] { notOpened = true; })) std::_Exit(13);
            if (workers() != 1) std::_Exit(14);
            if (!release(line)) std::_Exit(15);
            RunLoop::main().runUntil([&] { return notOpened && workers() == 0; });
            std::_Exit(notOpened && workers() == 0 ? 0 : 16);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(DesktopOpenerTests, ALateAnswerOfTheDesktopIsNotHeardTwice) {
    TempDir data, config;
    std::filesystem::create_directories(data / "applications");
    const auto list = config / "mimeapps.list";
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            useDesktopFolders(data.path(), config.path());
            ScopedManualClock clock;
            std::vector<std::string> answers;
            DesktopOpener::askHandlerForScheme("weixin",
                [&](Result<void> named) { answers.push_back(named ? "named" : named.error().message); });
            clock->advance(DesktopOpener::kHandlerDeadline);
            RunLoop::main().runUntilIdle();
            // A writer lets the lookup go: the list is no regular file, so it names nothing.
            int writer = -1;
            RunLoop::main().runUntil(
                [&] { return (writer = ::open(list.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
            if (writer < 0) std::_Exit(10); // the lookup never waited on the list
            ::close(writer);
            RunLoop::main().runUntil([] { return !DesktopOpener::isLookingUpHandler(); });
            if (DesktopOpener::isLookingUpHandler()) std::_Exit(11);
            if (answers.size() != 1) std::_Exit(12);
            // The desktop answers again once its files can be read.
            std::filesystem::remove(list);
            std::_Exit(answerFor("weixin") == "nothing on this desktop opens weixin links" ? 0 : 13);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
