#pragma once

// Runs of the zepa program as a child process, for tests that start it from the outside.

#include "tests/support/CommandRun.h"

#include <string>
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

/// Runs the zepa program with the arguments, as runCommand() runs a program (the app a second
/// launch hands over to lives in this process, so its main queue runs when `runMainQueue`).
inline ProgramRun runProgram(const std::vector<std::string>& extra, bool runMainQueue) {
    std::vector<std::string> arguments {ZEPA_PROGRAM};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runCommand(std::move(arguments), runMainQueue);
}
