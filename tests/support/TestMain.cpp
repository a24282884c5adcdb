// The main of every test program: GoogleTest's, plus the check that each test leaves nothing
// behind for the next one. Installed here, once, so that no fixture can forget it; it is linked
// as an object of each program, so that a suite with a main of its own fails to link.

#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerminationSignals.h"
#include "tests/support/TiedChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::Process;
using testsupport::seeProcess;

/// The children of `pid`, from each of its threads' lists of the children it started (or took
/// in: this program is their subreaper).
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& thread : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream list(thread.path() / "children");
        for (long child = 0; list >> child;)
            children.push_back(static_cast<pid_t>(child));
    }
    return children;
}

/// The descendants of `pid`, each parent before its children.
std::vector<pid_t> descendantsOf(pid_t pid) {
    std::vector<pid_t> found = childrenOf(pid);
    for (size_t next = 0; next < found.size() && found.size() < 10000; ++next)
        for (const pid_t child : childrenOf(found[next]))
            found.push_back(child);
    return found;
}

/// Every process below this program, running or ended.
std::set<Process> allDescendants() {
    std::set<Process> all;
    for (const pid_t pid : descendantsOf(::getpid()))
        if (const auto seen = seeProcess(pid)) all.insert(seen->process);
    return all;
}

/// "<pid> <name>: <command line>", for a report.
std::string describeProcess(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::string name, commandLine;
    std::getline(std::ifstream(folder + "/comm"), name);
    std::ifstream arguments(folder + "/cmdline");
    std::string argument;
    while (std::getline(arguments, argument, '\0') && commandLine.size() < 200)
        commandLine += (commandLine.empty() ? "" : " ") + argument;
    return std::to_string(pid) + " " + name + ": " + commandLine;
}

/// Kills `pid` and everything below it, and the process group of each that leads one, then reaps
/// what comes back to this program. Parents go first: each one's children are this program's
/// (their subreaper's) once it is reaped.
void endWithDescendants(pid_t pid) {
    std::vector<pid_t> tree {pid};
    for (const pid_t below : descendantsOf(pid))
        tree.push_back(below);
    for (const pid_t each : tree) {
        ::kill(::getpgid(each) == each ? -each : each, SIGKILL);
        ::kill(each, SIGKILL);
    }
    for (const pid_t each : tree)
        while (::waitpid(each, nullptr, 0) < 0 && errno == EINTR) { }
}

/// After each test (its fixture gone, so its clock too): waits for the workers it started, then
/// fails it, by name, when work is left for the next test, and drops that work; and fails it
/// when a process it started, or one that came back to this program when its parent ended, still
/// runs, which is then ended with everything below it. The same holds for a process started
/// outside any test: after each suite (its SetUpTestSuite or TearDownTestSuite) and after the
/// last test, once the environments are torn down, what still runs fails the suite or the run,
/// but for the daemons tied to the program (testsupport::TiedChildren), which end with it.
class NothingLeftBehind final : public ::testing::EmptyTestEventListener {
public:
    void OnTestSuiteStart(const ::testing::TestSuite&) override { m_suiteBefore = allDescendants(); }

    void OnTestStart(const ::testing::TestInfo&) override { m_testBefore = allDescendants(); }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (!test.should_run()) return;
        const std::string who = std::string(test.test_suite_name()) + "." + test.name();
        // A failure added here still belongs to the test: gtest reports it before the result.
        expectNothingLeftBehind(who);
        expectNoProcessLeftRunning({who + " left ", m_testBefore, Tied::Blamed, Ended::Reaped});
    }

    // A failure added here belongs to the suite, which gtest names among the failed ones.
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override {
        expectNoProcessLeftRunning({std::string(suite.name()) + ", outside its tests, left ", m_suiteBefore,
            Tied::LetBe, Ended::Reaped});
    }

    // Every process still below the program would outlive it (the tied daemons aside). One that
    // ended is left to whoever waits for it as the program ends.
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest&) override {
        expectNoProcessLeftRunning(
            {"after the last test, the program's environments left ", {}, Tied::LetBe, Ended::Left});
    }

private:
    enum class Tied { Blamed, LetBe };
    enum class Ended { Reaped, Left };

    /// What one check looks for: the children of this program that still run, but for those
    /// that were below it as the test, suite or run began, and the tied daemons when they are let
    /// be. `lead` starts its failure's message.
    struct Check {
        std::string lead;
        std::set<Process> before;
        Tied tied;
        Ended ended;
    };

    /// The children that still run and were not below the program as the check's span began.
    /// Those that ended meanwhile (an orphan that came back and ended by itself) are reaped when
    /// the check says so; those that were there before are not, whoever started them waits for
    /// them.
    static std::vector<pid_t> newChildrenRunning(const Check& check) {
        std::vector<pid_t> running;
        for (const pid_t pid : childrenOf(::getpid())) {
            const auto seen = seeProcess(pid);
            if (!seen || check.before.contains(seen->process)) continue;
            if (check.tied == Tied::LetBe && testsupport::TiedChildren::contains(seen->process)) continue;
            if (!seen->ended)
                running.push_back(pid);
            else if (check.ended == Ended::Reaped)
                ::waitpid(pid, nullptr, WNOHANG);
        }
        return running;
    }

    /// The new children that still run. One just ended (a signal sent as a fixture went) is given
    /// a moment to end (a hang guard, not a timing).
    static std::vector<pid_t> childrenLeftRunning(const Check& check) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            std::vector<pid_t> left = newChildrenRunning(check);
            if (left.empty() || std::chrono::steady_clock::now() >= deadline) return left;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static void expectNoProcessLeftRunning(const Check& check) {
        std::vector<pid_t> left = childrenLeftRunning(check);
        if (left.empty()) return;
        std::string list;
        size_t count = 0;
        for (const pid_t child : left) {
            const std::vector<pid_t> below = descendantsOf(child);
            list += "\n  process " + describeProcess(child);
            for (const pid_t descendant : below)
                list += "\n    process " + describeProcess(descendant);
            count += 1 + below.size();
        }
        ADD_FAILURE() << check.lead << count << " processes running:" << list;
        // Ended and reaped, so that none of them acts during the next test. One forked while the
        // tree was walked comes back here as its parent ends, and goes in the next round.
        for (int round = 0; round < 100 && !left.empty(); ++round) {
            for (const pid_t child : left)
                endWithDescendants(child);
            left = newChildrenRunning(check);
        }
    }

    std::set<Process> m_suiteBefore;
    std::set<Process> m_testBefore;
};

/// Sends SIGKILL to each child of this program, and to the group of each that leads one; returns
/// how many it found (ended ones too). Only system calls: it runs in a signal handler.
int killEachChild() {
    const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return 0;
    int found = 0;
    char entries[4096];
    for (ssize_t got; (got = ::getdents64(tasks, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (entry->d_name[0] == '.') continue;
            // "<thread>/children", within the task folder.
            char path[300] = {};
            size_t length = 0;
            for (const char* from : {static_cast<const char*>(entry->d_name), "/children"})
                for (; *from && length + 1 < sizeof path; ++from)
                    path[length++] = *from;
            const int list = ::openat(tasks, path, O_RDONLY | O_CLOEXEC);
            if (list < 0) continue;
            // Numbers parted by spaces, which a read may cut in two.
            pid_t pid = 0;
            char text[512];
            for (ssize_t read; (read = ::read(list, text, sizeof text)) > 0;)
                for (ssize_t i = 0; i < read; ++i) {
                    if (text[i] >= '0' && text[i] <= '9') {
                        pid = pid * 10 + (text[i] - '0');
                        continue;
                    }
                    if (pid > 0) {
                        ::kill(::getpgid(pid) == pid ? -pid : pid, SIGKILL);
                        ::kill(pid, SIGKILL);
                        ++found;
                    }
                    pid = 0;
                }
            ::close(list);
        }
    }
    ::close(tasks);
    return found;
}

/// The program whose captures removeCaptureFiles() may remove: not a death test's child, which
/// shares its parent's capture file and whose parent reads it once the child ended.
pid_t s_captureOwner = 0;

/// Removes the file that GoogleTest captures this program's standard output or error in (a
/// test's CaptureStderr(), a death test's output), open as that output until the capture ends:
/// GoogleTest makes it in /tmp whatever TMPDIR says, and removes it only then. Only system calls:
/// it runs in a signal handler.
void removeCaptureFiles() {
    if (::getpid() != s_captureOwner) return;
    static constexpr char kPrefix[] = "/tmp/gtest_captured_stream.";
    constexpr size_t kNameLength = sizeof kPrefix - 1 + 6; // mkstemp()'s six characters
    for (const char* output : {"/proc/self/fd/1", "/proc/self/fd/2"}) {
        char target[kNameLength + 1] = {};
        // A longer name is no such file, or one removed already (" (deleted)").
        if (::readlink(output, target, sizeof target) != static_cast<ssize_t>(kNameLength)) continue;
        if (std::memcmp(target, kPrefix, sizeof kPrefix - 1) == 0) ::unlink(target);
    }
}

/// On a signal that ends the program (a time limit's TERM to its process group, Ctrl-C): ends
/// every process below it first, which that signal would not reach (one in a group of its own,
/// what such a one started), and removes the file of a capture under way, then ends by the
/// signal as it would have.
void endEverythingBelowThenDie(int signal) {
    // One reaped at a time: what it started comes back to this program, to be killed in turn.
    for (int round = 0; round < 10000 && killEachChild() > 0; ++round)
        while (::waitpid(-1, nullptr, 0) < 0 && errno == EINTR) { }
    removeCaptureFiles();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

/// Makes this program the subreaper of everything it starts: a process whose parent ends comes
/// back to it (not to init), where the check after each test sees it. And a signal that ends the
/// program ends everything below it first. A signal ignored or handled already is left so.
bool takeChargeOfDescendants() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return false;
    struct sigaction ending { };
    ending.sa_handler = endEverythingBelowThenDie;
    sigemptyset(&ending.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending.sa_mask, signal);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current { };
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL
            && !(current.sa_flags & SA_SIGINFO))
            ::sigaction(signal, &ending, nullptr);
    }
    return true;
}

/// True when this process is a death test's child that gtest started anew (the "threadsafe"
/// style): it runs this main again, with its parent's environment.
bool isDeathTestChild(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--gtest_internal_run_death_test")) return true;
    return false;
}

/// The whole program runs in a home of its own: whatever a test forgets to point elsewhere
/// (its Pictures folder, settings, keyring, session bus, temporary folders) never reaches the
/// person's own, and every folder it makes goes when it ends. A death test's child keeps the home
/// of the parent that started it; any other inherited home is not used.
class HomeOfItsOwn {
public:
    explicit HomeOfItsOwn(bool deathTestChild) {
        if (deathTestChild && parentMadeInheritedHome()) {
            m_ready = true;
            return;
        }
        const std::filesystem::path& home = m_home.emplace().path();
        std::error_code error;
        if (!std::filesystem::is_directory(home, error)) return;
        // Passable, not readable, by others: a test that runs the program as another user keeps
        // that user's folder in the home's tmp. Everything else in the home stays private.
        if (::chmod(home.c_str(), 0711) != 0) return;
        for (const char* folder : {".config", ".cache", ".local", ".local/share", ".local/state", "run"})
            if (::mkdir((home / folder).c_str(), 0700) != 0) return;
        if (::mkdir((home / "tmp").c_str(), 0711) != 0) return;
        // The token a death test's child checks: its parent made this home.
        std::ofstream(home / kToken) << ::getpid();
        if (!std::filesystem::is_regular_file(home / kToken, error)) return;
        ::setenv(kVariable, home.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
        // Its own runtime folder, so that no session bus or keyring is found there.
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_ready = true;
    }
    /// False when no home could be made: the program must not run in the person's own.
    bool isReady() const { return m_ready; }
    /// Removes the home now (when it is this program's), for an end that runs no destructors.
    void remove() { m_home.reset(); }

private:
    static constexpr const char* kVariable = "ZEPA_TEST_HOME";
    static constexpr const char* kToken = ".made-by";

    /// The inherited home is this user's folder holding a token of this user's that names the
    /// parent process.
    static bool parentMadeInheritedHome() {
        const char* inherited = std::getenv(kVariable);
        if (!inherited || !*inherited) return false;
        const std::filesystem::path home(inherited);
        struct stat folder {
        }, token {};
        if (::lstat(home.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid())
            return false;
        if (::lstat((home / kToken).c_str(), &token) != 0 || !S_ISREG(token.st_mode)
            || token.st_uid != ::geteuid())
            return false;
        long maker = 0;
        std::ifstream(home / kToken) >> maker;
        return maker == static_cast<long>(::getppid());
    }

    std::optional<TempDir> m_home; // none when the home is the parent's
    bool m_ready {false};
};

} // namespace

int main(int argc, char** argv) {
    if (!isDeathTestChild(argc, argv)) s_captureOwner = ::getpid();
    if (!takeChargeOfDescendants()) {
        std::fprintf(stderr, "cannot become the subreaper of what the tests start: not run\n");
        return 1;
    }
    HomeOfItsOwn home(isDeathTestChild(argc, argv));
    if (!home.isReady()) {
        std::fprintf(stderr, "no home of its own could be made in the temporary folder: not run\n");
        return 1;
    }
    leaveTerminationSignalsAlone();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NothingLeftBehind);
    const int result = RUN_ALL_TESTS();
    if (!testThatLeftWorkersRunning().empty()) {
        // A worker still runs: a normal exit would wait for it (a serial queue a static holds
        // joins its thread, the global pool waits a while) or destroy statics under it. The
        // results are written; end here, failing, without destructors.
        std::fflush(nullptr);
        home.remove();
        std::_Exit(1);
    }
    return result;
}
