#pragma once

// Runs of a program as a child process, for tests that start one from the outside.

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "tests/support/ExecList.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiedChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

/// True once the child `pid` has ended; it is not reaped, so its number, and its group's, stay
/// its own until endGroupAndReap().
inline bool hasEnded(pid_t pid) {
    siginfo_t info {};
    while (
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == EINTR) { }
    return info.si_pid == pid;
}

/// Ends the child started in a group of its own (ProcessGroup::OfItsOwn), when it still runs, and every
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
/// after `patienceSeconds` is killed with its group and reaped, and the test fails saying so. It
/// is tied to this program (testsupport::spawnTiedChild): it ends with it however that ends.
inline ProgramRun runCommand(std::vector<std::string> arguments, bool runMainQueue,
    double patienceSeconds = kProgramRunPatienceSeconds) {
    TempDir scratch;
    const auto output = scratch / "stdout.txt";
    const auto errors = scratch / "stderr.txt";
    auto argv = testsupport::execList(arguments);
    pid_t pid = 0;
    const int spawned = testsupport::spawnTiedChild(pid, argv[0], argv.data(), environ,
        {.group = testsupport::ProcessGroup::OfItsOwn, .output = output.c_str(), .errors = errors.c_str()});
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
