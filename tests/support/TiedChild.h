#pragma once

// Children a test starts (a session bus, a keyring, a virtual display, a program run from the
// outside) that end with the test program however it ends: one killed mid-run (kill -9, a time
// limit) leaves none of them behind.

#include <algorithm>
#include <cerrno>
#include <compare>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

/// The file PATH names for `name`, or empty.
inline std::string programPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= folders.size();) {
        const size_t to = std::min(folders.find(':', from), folders.size());
        const std::string folder = folders.substr(from, to - from);
        const auto candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        from = to + 1;
    }
    return {};
}

/// A process: its number and when it started (which tells a number used again from the process
/// that had it).
struct Process {
    pid_t pid {0};
    unsigned long long started {0};
    auto operator<=>(const Process&) const = default;
};

/// A process as /proc/<pid>/stat shows it, and whether it has ended (waits to be reaped).
struct SeenProcess {
    Process process;
    bool ended {false};
};

/// `pid` as it is now; none when it is gone.
inline std::optional<SeenProcess> seeProcess(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // The fields after the command's name: the state, then 18 more to the start time (stat(5)'s
    // 22nd field).
    const auto name = stat.rfind(')');
    if (name == std::string::npos || name + 2 > stat.size()) return std::nullopt;
    std::istringstream fields(stat.substr(name + 2));
    std::string state, skipped;
    fields >> state;
    for (int i = 0; i < 18; ++i)
        fields >> skipped;
    unsigned long long started = 0;
    if (!(fields >> started)) return std::nullopt;
    return SeenProcess {{pid, started}, state == "Z" || state == "X"};
}

/// The children started below, by number and start time: the kernel ends each with this
/// program, so the test main's check after the last test leaves them be (a daemon kept for a
/// whole suite). Any thread.
class TiedChildren {
public:
    static void add(pid_t pid) {
        const auto seen = seeProcess(pid);
        if (!seen) return;
        std::lock_guard lock(mutex());
        started().insert(seen->process);
    }
    static bool contains(const Process& process) {
        std::lock_guard lock(mutex());
        return started().contains(process);
    }

private:
    static std::mutex& mutex() {
        static std::mutex value;
        return value;
    }
    static std::set<Process>& started() {
        static std::set<Process> value;
        return value;
    }
};

/// This program's environment, for a child that inherits it.
inline std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry)
        out.emplace_back(*entry);
    return out;
}

/// In a child just forked from `parent`: has the kernel kill it when the thread that forked it
/// ends. False when that parent is already gone (the tie came too late), or the tie is refused.
inline bool tieToParent(pid_t parent) {
    return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
}

/// Whether a child shares this program's process group or leads one of its own (which ends with
/// every process it started: kill(-pid)).
enum class ProcessGroup { Shared, OfItsOwn };

/// How spawnTiedChild() starts a child: its group, and the files its standard output and error
/// are written to anew (this program's own when null).
struct TiedChildOptions {
    ProcessGroup group {ProcessGroup::Shared};
    const char* output {nullptr};
    const char* errors {nullptr};
};

/// Starts `program` as posix_spawn() does (0, or the errno that kept it from starting), tied as
/// startTiedChild()'s children are. It keeps this program's other files, as posix_spawn's do.
inline int spawnTiedChild(pid_t& pid, const char* program, char* const argv[], char* const envp[],
    const TiedChildOptions& options = {}) {
    // The child writes why it could not start here; the pipe closes unwritten once exec succeeds.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const auto writeTo = [](int into, const char* path) {
        if (!path) return true;
        const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        return file >= 0 && ::dup2(file, into) == into && (file == into || ::close(file) == 0);
    };
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Between fork and exec only system calls: another thread may hold any lock.
        int error = ESRCH;
        if (tieToParent(parent)) {
            if ((options.group == ProcessGroup::Shared || ::setpgid(0, 0) == 0)
                && writeTo(STDOUT_FILENO, options.output) && writeTo(STDERR_FILENO, options.errors))
                ::execve(program, argv, envp);
            error = errno;
        }
        if (::write(report[1], &error, sizeof error) < 0) ::_exit(127);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(report[1]);
    int error = 0;
    ssize_t said = 0;
    while (child > 0 && (said = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) { }
    ::close(report[0]);
    if (child < 0) return forkError;
    if (said > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
        return error != 0 ? error : ECHILD;
    }
    TiedChildren::add(child);
    pid = child;
    return 0;
}

/// Starts `arguments` (the program found on PATH) as a child that the kernel kills when the
/// thread that started it ends (the tests start their daemons on the main thread), so that it
/// ends with the program. `input` is its whole standard input (a few KB at most); its standard
/// output goes to `output` when given (the write end of a pipe, say), else nowhere, and its
/// standard error to `errors` alike; it keeps no other file of the program. -1 when it could
/// not be started.
inline pid_t startTiedChild(const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const std::string& input = {}, int output = -1,
    int errors = -1) {
    if (arguments.empty()) return -1;
    const std::string program = programPath(arguments.front());
    if (program.empty()) return -1;
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    // Written before the child exists, so that it can never end the write by going away.
    const bool inputFits = input.size() <= 4096
        && ::write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(in[1]);
    if (!inputFits) {
        ::close(in[0]);
        return -1;
    }
    // Everything the child uses is made before the fork: between it and exec only system calls.
    std::vector<char*> argv, envp;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!tieToParent(parent)) ::_exit(127);
        const int nowhere = ::open("/dev/null", O_WRONLY);
        if (::dup2(in[0], 0) < 0 || ::dup2(output >= 0 ? output : nowhere, 1) < 0
            || ::dup2(errors >= 0 ? errors : nowhere, 2) < 0)
            ::_exit(127);
        ::close_range(3, ~0U, 0);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    if (pid < 0) return -1;
    TiedChildren::add(pid);
    return pid;
}

/// Ends a child started above and reaps it.
inline void stopTiedChild(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    pid = 0;
}

} // namespace testsupport
