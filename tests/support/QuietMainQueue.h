#pragma once

// What a test's workers still do, and the two checks built on it: a test ends with nothing left
// for the main queue (every test program runs this check after every test, see TestMain.cpp),
// and a wait that moves the manual clock only while nothing else can move.

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/TimerCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

/// How long the check after a test waits for the workers it started, in real seconds (a hang
/// guard, not a timing); the harness's own tests shorten it.
inline double& leftWorkersPatienceSeconds() {
    static double seconds = 60;
    return seconds;
}

/// The test whose workers were still busy after that wait, once one was; empty before.
inline std::string& testThatLeftWorkersRunning() {
    static std::string name;
    return name;
}

/// Fails the running test when, once its workers finished, work is left for the next test,
/// naming `who` and each piece of work, then drops that work so that the next test starts clean.
///
/// What it sees: tasks queued or running on the global and serial queues, threads that count
/// themselves among them (transfers, the desktop opener's lookups and waits), tasks queued on the
/// main queue, and live timers of the main queue and of every worker queue that still exists;
/// timers that the test's ScopedManualClock cancelled as it ended count too. A timer whose queue
/// is gone never runs: it is let go here, on the main thread, and what its captures post as they
/// go counts. What it does not see: a thread started some other way, and work that only a later
/// step (a clock moved, a socket read) would start. (The test main also compares the program's
/// child processes before and after each test.)
///
/// The left tasks are dropped unrun and the timers cancelled, their captures let go here on the
/// main thread; a task run after its test would reach into that test's ended scope. Work under way
/// ends with the dropped task that held it (UnderWay); the kit puts back the other state that
/// waited for one (RunLoop::onTasksDropped()). A test whose screens
/// start delays runs them out (advances its clock) or cancels them before it ends.
///
/// Workers still busy after leftWorkersPatienceSeconds() fail the test once, and no later test
/// runs (gtest's fail-fast): whatever those workers hand to the main queue later would be taken
/// for the later tests' work. The check waits no more from then on.
inline void expectNothingLeftBehind(std::string who = {}) {
    if (who.empty()) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        who = test ? std::string(test->test_suite_name()) + "." + test->name() : "the test";
    }
    if (!testThatLeftWorkersRunning().empty()) return;
    // Timers whose queue went run nothing; what they captured goes here, on the main thread, so
    // that whatever it posts as it goes counts as this test's (and may start work to wait for).
    bool idle = false;
    do
        idle = waitForWorkers(leftWorkersPatienceSeconds());
    while (idle && TimerCenter::shared().dropTimersOfGoneQueues() > 0);
    if (!idle) {
        testThatLeftWorkersRunning() = who;
        GTEST_FLAG_SET(fail_fast, true);
        char patience[32];
        std::snprintf(patience, sizeof patience, "%g", leftWorkersPatienceSeconds());
        ADD_FAILURE()
            << who << " left workers running: still busy after " << patience
            << " s; the later tests are skipped, as what those workers do next would be blamed on them";
        return;
    }
    std::vector<std::string> left = ScopedManualClock::takeTimersCancelledAtEnd();
    const int cancelledTimers = static_cast<int>(left.size());
    const PendingWork pending = DispatchQueue::pendingWork();
    if (pending.mainTasks == 0 && pending.mainTimers == 0 && pending.workerTimers == 0 && left.empty())
        return;
    for (const auto& task : DispatchQueue::describePendingMainWork())
        left.push_back(task.describe());
    for (const auto& timer : DispatchQueue::describePendingWorkerTimers())
        left.push_back(timer.describe());
    std::string list;
    for (const auto& line : left)
        list += "\n  " + line;
    ADD_FAILURE() << who << " left " << pending.mainTasks << " main-queue tasks and "
                  << pending.mainTimers + pending.workerTimers + cancelledTimers << " timers behind:" << list;
    TimerCenter::shared().cancelAll();
    RunLoop::main().dropPendingTasks();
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
