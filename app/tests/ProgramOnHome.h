#pragma once

// The program running on a test's home as run() runs it, for tests of later launches.

#include "app/SecondLaunchSocket.h"
#include "app/ZepaProgram.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>

/// Holds `home` through `lock` (the caller closes it) as a running program does, runs prepare()
/// and the launch, and hands later launches on the home to `listener`.
inline void startProgramOnHome(
    const std::filesystem::path& home, int& lock, std::unique_ptr<SecondLaunchSocket>& listener) {
    lock = ::open((home / Sandbox::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    ZepaProgram::Options options;
    options.home = home;
    ZepaProgram::prepare(options);
    ZepaProgram::launch(options);
    RunLoop::main().runUntilIdle();
    listener = ZepaProgram::listenForLaunches();
    ASSERT_TRUE(listener);
}
