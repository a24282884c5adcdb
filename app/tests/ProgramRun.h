#pragma once

// Runs of the zepa program as a child process, for tests that start it from the outside.

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "tests/support/ExecList.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

/// This process's environment without its display (and no Wayland), `display` first when given.
inline std::vector<std::string> environmentOnDisplay(const std::string& display) {
    std::vector<std::string> environment;
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY="))
            environment.push_back(text);
    }
    return environment;
}

/// Spawn attributes that start the child in a process group of its own, numbered as the child,
/// so that it ends with every process it started (endGroupAndReap()).
class OwnProcessGroup {
public:
    OwnProcessGroup() {
        posix_spawnattr_init(&m_attributes);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&m_attributes, 0);
    }
    ~OwnProcessGroup() { posix_spawnattr_destroy(&m_attributes); }
    OwnProcessGroup(const OwnProcessGroup&) = delete;
    OwnProcessGroup& operator=(const OwnProcessGroup&) = delete;
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

/// True once the child `pid` has ended; it is not reaped, so its number, and its group's, stay
/// its own until endGroupAndReap().
inline bool hasEnded(pid_t pid) {
    siginfo_t info {};
    while (
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == EINTR) { }
    return info.si_pid == pid;
}

/// Ends the child started in a group of its own (OwnProcessGroup), when it still runs, and every
/// process left in its group, then reaps it; returns its wait status.
inline int endGroupAndReap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

/// What a run of the program said and how it ended.
struct ProgramRun {
    int status {-1}; // the exit status; -1 when it ended by a signal, was ended, or never started
    std::string output;
    std::string errors;
    pid_t pid {0};
};

/// How long a run may take before it is ended and its test fails, in real seconds (a hang
/// guard, not a timing).
constexpr double kProgramRunPatienceSeconds = 30;

/// Runs `arguments` (a program's path, then its arguments), keeping what it prints; the main
/// queue of this process runs meanwhile when `runMainQueue`. The run has a process group of its
/// own, which ends with it: whatever it started and left running is killed. A run still going
/// after `patienceSeconds` is killed with its group and reaped, and the test fails saying so.
inline ProgramRun runCommand(std::vector<std::string> arguments, bool runMainQueue,
    double patienceSeconds = kProgramRunPatienceSeconds) {
    TempDir scratch;
    const auto output = scratch / "stdout.txt";
    const auto errors = scratch / "stderr.txt";
    auto argv = testsupport::execList(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const OwnProcessGroup group;
    const int spawned = posix_spawn(&pid, argv[0], &actions, group.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << arguments[0] << ": " << std::strerror(spawned);
        return {};
    }
    const auto ended = [pid] { return hasEnded(pid); };
    bool done = false;
    if (runMainQueue) {
        done = RunLoop::main().runUntil(ended, patienceSeconds);
    } else {
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::duration<double>(patienceSeconds);
        while (!(done = ended()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Ended and reaped here, with what it started: a run left going would outlast its test.
    const int status = endGroupAndReap(pid);
    if (!done) {
        char patience[32];
        std::snprintf(patience, sizeof patience, "%g", patienceSeconds);
        ADD_FAILURE() << arguments[0] << " did not end within " << patience << " s";
        return {
            -1, FileUtil::readTextFile(output).valueOr(""), FileUtil::readTextFile(errors).valueOr(""), pid};
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileUtil::readTextFile(output).valueOr(""),
        FileUtil::readTextFile(errors).valueOr(""), pid};
}

/// Runs the zepa program with the arguments, as runCommand() runs a program (the app a second
/// launch hands over to lives in this process, so its main queue runs when `runMainQueue`).
inline ProgramRun runProgram(const std::vector<std::string>& extra, bool runMainQueue) {
    std::vector<std::string> arguments {ZEPA_PROGRAM};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runCommand(std::move(arguments), runMainQueue);
}
