#pragma once

// Runs of the zepa program as a child process, for tests that start it from the outside.

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "tests/support/ExecList.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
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
    int status {-1};
    std::string errors;
};

/// Runs the zepa program with the arguments; the main queue of this process runs meanwhile
/// when `runMainQueue` (the app a second launch hands over to lives here).
inline ProgramRun runProgram(const std::vector<std::string>& extra, bool runMainQueue) {
    TempDir scratch;
    const auto errors = scratch / "stderr.txt";
    std::vector<std::string> arguments {ZEPA_PROGRAM};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto argv = testsupport::execList(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, ZEPA_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    if (runMainQueue) {
        RunLoop::main().runUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30.0);
    } else {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileUtil::readTextFile(errors).valueOr("")};
}
