#pragma once

// The program running on a test's home as run() runs it, for tests of later launches.

#include "app/SecondLaunchSocket.h"
#include "app/ZepaProgram.h"
#include "app/tests/ProgramRun.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/file.h>
#include <vector>

/// Holds `home` through `lock` (the caller closes it) as a running program does, runs prepare()
/// and the launch with `options`, and hands later launches on the home to `listener`.
inline void startProgramOnHome(const std::filesystem::path& home, int& lock,
    std::unique_ptr<SecondLaunchSocket>& listener, ZepaProgram::Options options = {}) {
    lock = ::open((home / Sandbox::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    options.home = home;
    ZepaProgram::prepare(options);
    ZepaProgram::launch(options);
    RunLoop::main().runUntilIdle();
    listener = ZepaProgram::listenForLaunches();
    ASSERT_TRUE(listener);
}

/// Starts the program again on `home` with `extra`, as another app or the desktop would; the
/// running one takes what it is handed on this process's main queue, which runs meanwhile unless
/// `runMainQueue` is false.
inline ProgramRun launchAgainOnHome(
    const std::filesystem::path& home, const std::vector<std::string>& extra, bool runMainQueue = true) {
    std::vector<std::string> arguments {"--home", home.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runProgram(arguments, runMainQueue);
}
