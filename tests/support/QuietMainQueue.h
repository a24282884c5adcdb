#pragma once

// What a test's workers still do, and the two checks built on it: a test ends with nothing left
// for the main queue, and a wait that moves the manual clock only while nothing else can move.

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/TimerCenter.h"
#include "kit/net/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

/// True when no task is queued or running on a worker queue and no transfer is under way.
/// Workers are read before transfers: a worker asks for a transfer before it stops counting.
inline bool workersIdle() {
    return DispatchQueue::pendingWork().workerTasks == 0 && HttpClient::shared().activeTransferCount() == 0;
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

/// Lets what a test's screens started run out on its own clock: the workers finish, the main
/// queue runs, and the clock moves in whole steps while main-queue timers wait, for at most
/// `maxSeconds` of the clock (a repeating timer is still there afterwards). For teardowns.
inline void runOutMainQueue(ManualClock& clock, double maxSeconds = 20, double step = 0.2) {
    settleWorkers();
    for (double ran = 0; ran < maxSeconds && DispatchQueue::pendingWork().mainTimers > 0; ran += step) {
        clock.advance(step);
        settleWorkers();
    }
}

/// Fails the running test when, once its workers finished, main-queue tasks or timers are left
/// for the next test, and runs or cancels them so that the next one starts clean. A test that
/// leaves a screen's delays pending runs them out in its own teardown first.
inline void expectNothingLeftBehind() {
    EXPECT_TRUE(waitForWorkers()) << "the test's workers are still busy";
    const PendingWork left = DispatchQueue::pendingWork();
    if (left.mainTasks == 0 && left.mainTimers == 0) return;
    ADD_FAILURE() << "the test left " << left.mainTasks << " main-queue tasks and " << left.mainTimers
                  << " main-queue timers behind";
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
