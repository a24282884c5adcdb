#include "app/tests/ProgramRun.h"

#include "app/SecondLaunchSocket.h"
#include "app/ZepaProgram.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/ExecList.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiedChild.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::execList;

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

    auto pushed = ZepaProgram::parse({"--open-push", R"({"d":{"ot":4,"u":"https://example.org/"}})"});
    ASSERT_TRUE(pushed);
    ASSERT_EQ(pushed->openedPushes.size(), 1u);
    EXPECT_EQ(pushed->openedPushes[0]["d"]["u"], Value("https://example.org/"));

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {{"--home"},
             {"--zoom", "x"}, {"--zoom", "100"}, {"--quit-after", "-1"}, {"--frobnicate"}, {"plainword"},
             {"--open-push"}, {"--open-push", "[1]"}, {"--open-push", "{"}})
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

/// Starts the zepa program with the arguments in this environment with DISPLAY set to
/// `display` and no Wayland, in a process group of its own and tied to this program; its standard
/// error goes to `errors` when given. Returns what posix_spawn would.
int spawnOnDisplay(pid_t& pid, const std::string& display, std::vector<std::string> arguments,
    const char* errors = nullptr) {
    std::vector<std::string> environment = environmentOnDisplay(display);
    auto argv = execList(arguments);
    auto envp = execList(environment);
    return testsupport::spawnTiedChild(pid, ZEPA_PROGRAM, argv.data(), envp.data(),
        {.group = testsupport::ProcessGroup::OfItsOwn, .errors = errors});
}

TEST(ZepaProgramTests, UnderQuitAfterASIGTERMStillEndsTheProgram) {
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to open a window in";
    TempDir home;
    pid_t pid = 0;
    ASSERT_EQ(spawnOnDisplay(
                  pid, display.name(), {ZEPA_PROGRAM, "--home", home.path().string(), "--quit-after", "600"}),
        0);
    // Its window is open once it listens for later launches.
    int status = 0;
    bool ended = false;
    const auto socket = home / SecondLaunchSocket::kSocketName;
    bool listening = false;
    RunLoop::main().runUntil(
        [&] {
            ended = hasEnded(pid);
            listening = std::filesystem::exists(socket);
            return ended || listening;
        },
        60);
    if (!ended) {
        ::kill(pid, SIGTERM);
        ended = RunLoop::main().runUntil([&] { return hasEnded(pid); }, 30);
    }
    status = endGroupAndReap(pid);
    ASSERT_TRUE(listening) << "the program did not start";
    ASSERT_TRUE(ended) << "SIGTERM did not end a program started with --quit-after";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ZepaProgramTests, ADisplayThatDoesNotAnswerEndsWithAClearError) {
    TempDir home;
    const auto errors = home / "stderr.txt";
    pid_t pid = 0;
    // A display name no X server serves, and no Wayland to fall back to.
    ASSERT_EQ(spawnOnDisplay(pid, ":9876",
                  {ZEPA_PROGRAM, "--home", (home / "h").string(), "--quit-after", "3"}, errors.c_str()),
        0);
    siginfo_t ended {};
    while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) { }
    const int status = endGroupAndReap(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string message = FileUtil::readTextFile(errors).valueOr("");
    EXPECT_NE(message.find("does not answer"), std::string::npos) << message;
    EXPECT_NE(message.find(":9876"), std::string::npos) << message;
}

// The runs these tests start: one that does not end fails its test and is ended, never read as
// a launch that succeeded.
TEST(ProgramRunTests, ARunThatDoesNotEndFailsAndIsEndedAndReaped) {
    for (const bool runMainQueue : {true, false}) {
        SCOPED_TRACE(runMainQueue ? "running the main queue" : "without the main queue");
        ProgramRun run;
        EXPECT_NONFATAL_FAILURE(
            run = runCommand({"/bin/sleep", "30"}, runMainQueue, 0.2), "/bin/sleep did not end within 0.2 s");
        EXPECT_EQ(run.status, -1);
        ASSERT_GT(run.pid, 0);
        // Reaped: no process, not even a zombie, is left under that number.
        EXPECT_EQ(::kill(run.pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

/// True while `pid` names a process that runs (one that ended and waits to be reaped does not).
bool processRuns(pid_t pid) {
    const std::string stat = FileUtil::readTextFile("/proc/" + std::to_string(pid) + "/stat").valueOr("");
    const auto state = stat.rfind(')');
    return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

// A process the run started ends with it, whether the run ended by itself or at its limit.
TEST(ProgramRunTests, WhatARunStartedEndsWithIt) {
    struct Case {
        const char* what;
        const char* script; // starts `sleep 30` in the background and writes its number first
        double patienceSeconds;
    };
    for (const Case& run : {Case {"a run that ends", "sleep 30 & echo $! >\"$0\"", 30},
             Case {"a run ended at its limit", "sleep 30 & echo $! >\"$0\"; wait", 1}}) {
        SCOPED_TRACE(run.what);
        TempDir scratch;
        const auto said = scratch / "grandchild";
        if (run.patienceSeconds < 5)
            EXPECT_NONFATAL_FAILURE(
                runCommand({"/bin/sh", "-c", run.script, said.string()}, false, run.patienceSeconds),
                "did not end within");
        else
            EXPECT_EQ(
                runCommand({"/bin/sh", "-c", run.script, said.string()}, false, run.patienceSeconds).status,
                0);
        const long grandchild = std::atol(FileUtil::readTextFile(said).valueOr("0").c_str());
        ASSERT_GT(grandchild, 0);
        // Killed, so gone at once or as soon as the system has reaped it (a hang guard).
        EXPECT_TRUE(
            RunLoop::main().runUntil([&] { return !processRuns(static_cast<pid_t>(grandchild)); }, 10))
            << "sleep " << grandchild << " still runs";
        if (processRuns(static_cast<pid_t>(grandchild))) ::kill(static_cast<pid_t>(grandchild), SIGKILL);
    }
}

TEST(ProgramRunTests, ARunThatEndsGivesItsStatusAndWhatItSaid) {
    const auto run = runCommand({"/bin/sh", "-c", "echo said; echo wrong >&2; exit 3"}, false);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, "said\n");
    EXPECT_EQ(run.errors, "wrong\n");
}

} // namespace
