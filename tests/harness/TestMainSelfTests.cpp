// Cases that the shared test main must judge, run by check-test-main, which reads the verdicts:
// some of them fail on purpose, so this program is not one of the suites.

#include "tests/support/CommandRun.h"

#include "Utilities/ClickCount.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/web/WholeDecodeTurn.h"
#include "tests/support/ExecList.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiedChild.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::atomic<bool> s_leftTaskRan {false};
std::optional<std::thread::id> s_leftTaskReleasedOn;

/// Notes where the task that holds it is let go.
struct NotesRelease {
    ~NotesRelease() { s_leftTaskReleasedOn = std::this_thread::get_id(); }
};

std::optional<std::thread::id> s_goneQueuesTimerReleasedOn;

/// Held by a timer whose queue goes: notes where it is let go, and posts as it goes, as a
/// capture's destructor may.
struct PostsWhenLetGo {
    ~PostsWhenLetGo() {
        s_goneQueuesTimerReleasedOn = std::this_thread::get_id();
        DispatchQueue::main()->async([] {});
    }
};

pid_t s_leftProcess = 0;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

/// A statistics server of the case's own, with one click counted for it.
class ClickServer {
public:
    ClickServer() {
        Sandbox::setHome(m_home.path());
        NSUserDefaults::resetStandardUserDefaults();
        m_server.addRoute("/action.php", FixtureResponse::text("ok"));
        if (!m_server.start()) return;
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(m_server.baseUrl()), ClickCount::kServerBaseUrlKey);
        ClickCount::increaseCountForIndex(22201);
    }
    ~ClickServer() { NSUserDefaults::resetStandardUserDefaults(); }
    size_t uploads() const { return m_server.requestCount("/action.php"); }

private:
    TempDir m_home;
    FixtureServer m_server;
};

bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

/// Where check-test-main reads what a case started: a file of its scratch folder.
std::filesystem::path noteFor(const char* name) {
    return std::filesystem::path(environment("HARNESS_SCRATCH")) / name;
}

/// Starts `/bin/sleep <seconds>` and notes its number in `note`; -1 when it could not start.
pid_t startNotedSleep(const char* seconds, const char* note) {
    char program[] = "/bin/sleep";
    std::string duration = seconds;
    char* arguments[] = {program, duration.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) != 0) return -1;
    std::ofstream(noteFor(note)) << pid << "\n";
    return pid;
}

/// Notes, in `note`, the file that this process's standard error now goes to.
void noteStandardError(const char* note) {
    std::error_code error;
    std::ofstream(noteFor(note)) << std::filesystem::read_symlink("/proc/self/fd/2", error).string() << "\n";
}

/// An environment that, when check-test-main asks for it, starts a process for the whole run and
/// leaves it running.
class LeavesAProcessWhenAsked final : public ::testing::Environment {
public:
    void SetUp() override {
        if (!environment("HARNESS_ENVIRONMENT_PROCESS").empty()) startNotedSleep("63", "environment-sleep");
    }
};

[[maybe_unused]] const auto* const s_leavesAProcess
    = ::testing::AddGlobalTestEnvironment(new LeavesAProcessWhenAsked);

/// The numbers `fd` gives, one a line, until `count` lines came.
std::string readLines(int fd, int count) {
    std::string text;
    char byte = 0;
    while (count > 0 && ::read(fd, &byte, 1) == 1) {
        text += byte;
        if (byte == '\n') --count;
    }
    return text;
}

} // namespace

// A worker's answer that arrives on the main queue after the case: it would write into this
// case's ended frame if it ever ran.
TEST(Harness, LeavesAMainQueueTask) {
    int local = 0;
    auto release = std::make_shared<NotesRelease>();
    DispatchQueue::global()->async([&local, release = std::move(release)] {
        DispatchQueue::main()->async([&local, release] {
            local = 1;
            s_leftTaskRan = true;
        });
    });
}

TEST(Harness, LeavesAWorkerQueueTimer) {
    static const auto queue = DispatchQueue::createSerial("harness.worker");
    ScopedManualClock clock;
    queue->after(1, [] {});
}

// A timer on the real clock whose queue is let go: it never runs, and what it captured goes on
// the main thread as the case ends, where what that posts is the case's.
TEST(Harness, LetsGoAQueueWithATimer) {
    auto queue = DispatchQueue::createSerial("harness.gone");
    queue->after(60, [held = std::make_shared<PostsWhenLetGo>()] {});
}

// A process started and left running.
TEST(Harness, LeavesAProcessRunning) {
    char program[] = "/bin/sleep";
    char duration[] = "60";
    char* arguments[] = {program, duration, nullptr};
    ASSERT_EQ(posix_spawn(&s_leftProcess, program, nullptr, nullptr, arguments, environ), 0);
}

// A process left running whose own children run: they are ended with it.
TEST(Harness, LeavesAProcessWhoseChildrenRun) {
    ASSERT_FALSE(environment("HARNESS_SCRATCH").empty());
    int said[2];
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, said[1], 1);
    char program[] = "/bin/sh", option[] = "-c", script[] = "sleep 60 & echo $!; sleep 60 & echo $!; wait";
    char* arguments[] = {program, option, script, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(said[1]);
    ASSERT_EQ(spawned, 0);
    std::ofstream(noteFor("sleeps")) << readLines(said[0], 2);
    ::close(said[0]);
}

// A grandchild in a session of its own, whose parent ended: it comes back to this program and
// is ended before it writes, late, to its file. It waits far longer than the moment the check
// gives a child to end, so that only a kill, never a busy machine, decides whether it writes.
TEST(Harness, LeavesASessionOfItsOwnRunning) {
    ASSERT_FALSE(environment("HARNESS_SCRATCH").empty());
    int said[2];
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    std::vector<std::string> strings {
        "/bin/sh", "-c", "sleep 10; echo late >\"$0\"", noteFor("late").string()};
    auto arguments = testsupport::execList(strings);
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            const pid_t self = ::getpid();
            if (::setsid() < 0 || ::write(said[1], &self, sizeof self) != sizeof self) ::_exit(1);
            ::execve(arguments[0], arguments.data(), environ);
            ::_exit(127);
        }
        ::_exit(grandchild > 0 ? 0 : 1);
    }
    ::close(said[1]);
    ASSERT_GT(middle, 0);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    pid_t grandchild = 0;
    const bool named = ::read(said[0], &grandchild, sizeof grandchild) == sizeof grandchild;
    ::close(said[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(named);
    std::ofstream(noteFor("session")) << grandchild << "\n";
}

TEST(Harness, TheNextCasePassesAndTheLeftTaskNeverRan) {
    EXPECT_FALSE(s_leftTaskRan);
    ASSERT_TRUE(s_leftTaskReleasedOn.has_value());
    EXPECT_TRUE(*s_leftTaskReleasedOn == std::this_thread::get_id()) << "let go off the main thread";
    ASSERT_TRUE(s_goneQueuesTimerReleasedOn.has_value()) << "the gone queue's timer is still held";
    EXPECT_TRUE(*s_goneQueuesTimerReleasedOn == std::this_thread::get_id()) << "let go off the main thread";
    ASSERT_GT(s_leftProcess, 0);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(s_leftProcess))) << "still there";
    const PendingWork pending = DispatchQueue::pendingWork();
    EXPECT_EQ(pending.workerTasks + pending.mainTasks + pending.mainTimers + pending.workerTimers, 0);
}

// What a dropped answer held under way goes with it: the next case's whole decode starts at once,
// and its desktop lookup too.
TEST(Harness, LeavesAWholeDecodesAnswer) {
    WholeDecodeTurn::shared().take(WholeDecodeTurn::newOwner(), [](WholeDecodeTurn::Turn turn) {
        DispatchQueue::global()->runThenOnMain([] { return 0; },
            [turn = std::move(turn)](int) mutable { WholeDecodeTurn::shared().done(std::move(turn)); });
    });
}

TEST(Harness, AWholeDecodeAfterOneWhoseAnswerWasDroppedStartsAtOnce) {
    bool started = false;
    WholeDecodeTurn::shared().take(
        WholeDecodeTurn::newOwner(), [&started](WholeDecodeTurn::Turn) { started = true; });
    EXPECT_TRUE(started);
}

TEST(Harness, LeavesADesktopLookupsAnswer) {
    DesktopOpener::askHandlerForScheme("zepa-harness", [](Result<void>) {});
}

TEST(Harness, ADesktopLookupAfterOneWhoseAnswerWasDroppedStartsAtOnce) {
    ScopedManualClock clock;
    EXPECT_FALSE(DesktopOpener::isLookingUpHandler());
    std::optional<Result<void>> answer;
    DesktopOpener::askHandlerForScheme("zepa-harness", [&answer](Result<void> named) { answer = named; });
    EXPECT_TRUE(DesktopOpener::isLookingUpHandler());
    ASSERT_TRUE(RunLoop::main().runUntil([&answer] { return answer.has_value(); }, 60));
    EXPECT_FALSE(*answer) << "nothing opens zepa-harness links in this home";
}

// Whether an upload is under way lives with its answer: dropped, that answer leaves none.
TEST(Harness, LeavesAClickUploadsAnswer) {
    ClickServer server;
    ClickCount::uploadClickCount();
    EXPECT_TRUE(ClickCount::isUploading());
}

TEST(Harness, AClickUploadAfterOneWhoseAnswerWasDroppedIsSent) {
    ClickServer server;
    EXPECT_FALSE(ClickCount::isUploading());
    ClickCount::uploadClickCount();
    ASSERT_TRUE(
        RunLoop::main().runUntil([&server] { return server.uploads() == 1 && !ClickCount::isUploading(); }));
}

TEST(Harness, TheProgramHasAFreshHomeOfItsOwn) {
    const std::filesystem::path home = environment("HOME");
    // check-test-main starts this program with ZEPA_TEST_HOME naming a folder of the shell's.
    const std::filesystem::path offered = environment("HARNESS_OFFERED_HOME");
    ASSERT_FALSE(offered.empty());
    EXPECT_NE(home, offered);
    EXPECT_EQ(environment("ZEPA_TEST_HOME"), home.string());
    EXPECT_TRUE(std::filesystem::is_directory(home));
    for (const char* name :
        {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
        EXPECT_TRUE(isInside(environment(name), home)) << name << " = " << environment(name);
    EXPECT_TRUE(isInside(TempDir().path(), home));
    EXPECT_TRUE(environment("DBUS_SESSION_BUS_ADDRESS").empty());
}

TEST(Harness, ADeathTestsChildKeepsItsParentsHomeAndItsFoldersGoWithIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string home = environment("HOME");
    EXPECT_EXIT(
        {
            // Left behind on purpose: the child ends without its destructors.
            auto* left = new TempDir;
            std::_Exit(environment("HOME") == home && isInside(left->path(), home) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Run on their own, with the environment above asked to leave its process: a suite that leaves a
// process of its set-up running fails, and so does the run; one that keeps a daemon tied to the
// program for its tests, which ends with it, passes.
class HarnessSetUpLeavesAProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startNotedSleep("62", "suite-sleep"); }
};

TEST_F(HarnessSetUpLeavesAProcess, Passes) {
    SUCCEED();
}

class HarnessSetUpKeepsATiedDaemon : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const pid_t pid = testsupport::startTiedChild({"sleep", "64"}, testsupport::inheritedEnvironment());
        std::ofstream(noteFor("tied-sleep")) << pid << "\n";
    }
};

TEST_F(HarnessSetUpKeepsATiedDaemon, Passes) {
    SUCCEED();
}

// Run on their own: the first ends the run. Its worker never ends, on a serial queue a static
// holds (whose destructor would join it at exit), yet the program ends.
TEST(HarnessStuck, LeavesAWorkerRunning) {
    leftWorkersPatienceSeconds() = 0.2;
    static const auto queue = DispatchQueue::createSerial("harness.stuck");
    queue->async([] {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });
}

TEST(HarnessStuck, RunsNoMore) {
    SUCCEED();
}

// Run on their own, each ended from the outside while its run goes (check-test-main writes
// nothing to the run's note until then): the run, and what it started, end with the program.
TEST(HarnessKilled, WhileARunsChildrenRun) {
    runCommand(
        {"/bin/sh", "-c", "sleep 60 & echo $! >>\"$0\"; echo $$ >>\"$0\"; wait", noteFor("run").string()},
        false, 60);
}

TEST(HarnessKilled, WhileARunRuns) {
    runCommand({"/bin/sh", "-c", "echo $$ >>\"$0\"; exec sleep 60", noteFor("run").string()}, false, 60);
}

// Each waits to be ended from the outside while GoogleTest captures its standard error (for the
// case, or for a death test's child) in a file it makes under /tmp.
TEST(HarnessKilled, WhileStderrIsCaptured) {
    testing::internal::CaptureStderr();
    noteStandardError("capture");
    for (;;)
        ::pause();
}

TEST(HarnessKilled, WhileADeathTestRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            noteStandardError("capture");
            for (;;)
                ::pause();
        },
        testing::ExitedWithCode(0), "");
}
