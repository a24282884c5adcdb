#pragma once

// What a test's workers still do, and the two checks built on it: a test ends with nothing left
// for the main queue (every test program runs this check after every test, see TestMain.cpp),
// and a wait that moves the manual clock only while nothing else can move.

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/TimerCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

/// True when no task is queued or running on a worker queue and no transfer is under way.
inline bool workersIdle() {
    return DispatchQueue::pendingWork().workerTasks == 0;
}

/// Waits for the workers to become idle without running the main queue; false when they are
/// still busy after the real-time bound (a hang guard, not a timing).
inline bool waitForWorkers(double patienceSeconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(patienceSeconds);
    while (!workersIdle()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Waits for the workers and runs what they handed to the main queue, until both are idle; for
/// teardowns whose own steps (a server stopped, a request cancelled) leave answers to run.
inline void settleWorkers() {
    do {
        if (!waitForWorkers()) {
            ADD_FAILURE() << "the test's workers are still busy";
            return;
        }
        RunLoop::main().runUntilIdle();
    } while (!workersIdle() || RunLoop::main().hasPendingTasks());
}

/// Lets what was started run out on its own clock: the workers finish, the main queue runs, and
/// the clock moves in whole steps while main-queue timers wait, for at most `maxSeconds` of the
/// clock (a repeating timer is still there afterwards). For a fixture's own closing steps (a
/// popup it dismisses fades out): a second is as long as the longest fade, so a longer delay a
/// test started (a HUD that hides itself, a retry, a screen's minimum time) is still there for
/// the check after the test, which names it. A test that says so may run out more.
inline void runOutMainQueue(ManualClock& clock, double maxSeconds = 1, double step = 0.2) {
    settleWorkers();
    for (double ran = 0; ran < maxSeconds && DispatchQueue::pendingWork().mainTimers > 0; ran += step) {
        clock.advance(step);
        settleWorkers();
    }
}

/// Fails the running test when, once its workers finished, main-queue tasks or timers are left
/// for the next test, naming `who` and each piece of work, then cancels the timers and runs the
/// tasks (the kit's own state, a layout pass marked as asked for, waits for them) so that the
/// next test starts clean. Timers that the test's ScopedManualClock cancelled as it ended count
/// as left behind too. A test whose screens start delays runs them out (advances its clock) or
/// cancels them before it ends.
inline void expectNothingLeftBehind(std::string who = {}) {
    if (who.empty()) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        who = test ? std::string(test->test_suite_name()) + "." + test->name() : "the test";
    }
    if (!waitForWorkers()) ADD_FAILURE() << who << " left workers running: still busy after a minute";
    std::vector<std::string> left = ScopedManualClock::takeMainTimersCancelledAtEnd();
    const int cancelledTimers = static_cast<int>(left.size());
    const PendingWork pending = DispatchQueue::pendingWork();
    if (pending.mainTasks == 0 && pending.mainTimers == 0 && left.empty()) return;
    for (const auto& task : DispatchQueue::describePendingMainWork())
        left.push_back(task.describe());
    std::string list;
    for (const auto& line : left)
        list += "\n  " + line;
    ADD_FAILURE() << who << " left " << pending.mainTasks << " main-queue tasks and "
                  << pending.mainTimers + cancelledTimers << " main-queue timers behind:" << list;
    TimerCenter::shared().cancelAll();
    RunLoop::main().runUntilIdle();
}

/// Runs the main queue until `done` holds. The manual clock moves by one whole `step` at a time,
/// and only once the main queue and the workers are idle, so how far it moves does not depend
/// on how fast the workers are. False when `done` still fails after the real-time bound.
inline bool runClockUntil(
    ManualClock& clock, const std::function<bool()>& done, double patienceSeconds = 60, double step = 0.02) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(patienceSeconds);
    for (;;) {
        RunLoop::main().runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Workers first: a worker hands its answer to the main queue before it stops counting.
        if (workersIdle() && !RunLoop::main().hasPendingTasks())
            clock.advance(step);
        else
            RunLoop::main().runOnce(0.01);
    }
}
