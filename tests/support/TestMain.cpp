// The main of every test program: GoogleTest's, plus the check that each test leaves nothing
// behind for the next one. Installed here, once, so that no fixture can forget it; it is linked
// as an object of each program, so that a suite with a main of its own fails to link.

#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"
#include "tests/support/TerminationSignals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/// A child process of this program: its number and when it started (which tells a number used
/// again from the process that had it).
struct Child {
    pid_t pid {0};
    unsigned long long started {0};
    auto operator<=>(const Child&) const = default;
};

/// The fields of /proc/<pid>/stat after the command's name: its state first.
std::string statAfterName(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const auto name = stat.rfind(')');
    return name == std::string::npos || name + 2 > stat.size() ? std::string() : stat.substr(name + 2);
}

/// The child processes of this program that still run (one that ended and waits to be reaped
/// runs nothing), from each thread's list of the children it started.
std::set<Child> runningChildren() {
    std::set<Child> children;
    std::error_code error;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream list(thread.path() / "children");
        for (long pid = 0; list >> pid;) {
            // The state, then 18 more fields to the start time (stat(5)'s 22nd field).
            std::istringstream fields(statAfterName(static_cast<pid_t>(pid)));
            std::string state, skipped;
            fields >> state;
            for (int i = 0; i < 18; ++i)
                fields >> skipped;
            unsigned long long started = 0;
            if (fields >> started && state != "Z" && state != "X")
                children.insert({static_cast<pid_t>(pid), started});
        }
    }
    return children;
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

/// After each test (its fixture gone, so its clock too): waits for the workers it started, then
/// fails it, by name, when work is left for the next test, and drops that work; and fails it
/// when a process it started still runs, which is then ended.
class NothingLeftBehind final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { m_childrenBefore = runningChildren(); }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (!test.should_run()) return;
        const std::string who = std::string(test.test_suite_name()) + "." + test.name();
        // A failure added here still belongs to the test: gtest reports it before the result.
        expectNothingLeftBehind(who);
        expectNoProcessLeftRunning(who);
    }

private:
    /// The children started since the test began that still run. One the test just ended (a
    /// signal sent as its fixture went) is given a moment to end (a hang guard, not a timing).
    std::vector<Child> childrenLeftRunning() const {
        std::vector<Child> left;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            left.clear();
            for (const Child& child : runningChildren())
                if (!m_childrenBefore.contains(child)) left.push_back(child);
            if (left.empty() || std::chrono::steady_clock::now() >= deadline) return left;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void expectNoProcessLeftRunning(const std::string& who) const {
        const std::vector<Child> left = childrenLeftRunning();
        if (left.empty()) return;
        std::string list;
        for (const Child& child : left)
            list += "\n  process " + describeProcess(child.pid);
        ADD_FAILURE() << who << " left " << left.size() << " processes running:" << list;
        // Ended and reaped, so that none of them acts during the next test; one that leads a
        // process group of its own ends with it.
        for (const Child& child : left) {
            ::kill(::getpgid(child.pid) == child.pid ? -child.pid : child.pid, SIGKILL);
            while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) { }
        }
    }

    std::set<Child> m_childrenBefore;
};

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
