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
/// queue of this process runs meanwhile when `runMainQueue`. A run still going after
/// `patienceSeconds` is killed and reaped, and the test fails saying so.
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
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << arguments[0] << ": " << std::strerror(spawned);
        return {};
    }
    int status = 0;
    const auto ended = [&] {
        pid_t reaped = 0;
        while ((reaped = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) { }
        return reaped == pid;
    };
    bool done = false;
    if (runMainQueue) {
        done = RunLoop::main().runUntil(ended, patienceSeconds);
    } else {
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::duration<double>(patienceSeconds);
        while (!(done = ended()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!done) {
        // Ended and reaped here: a run left going would outlast its test.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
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
