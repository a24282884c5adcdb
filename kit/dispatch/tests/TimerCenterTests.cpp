/*
 * Checks how delayed work and work passing between queues are handled. A main-queue timer
 * cancelled on a worker must let go of its task on the main thread. DispatchQueue::pendingWork
 * must keep counting work while a timer or a worker hands it on to another queue. The counting
 * cases poll from the main thread while other threads move the work, repeating hundreds of rounds
 * to meet the brief moments between counts.
 */
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/TimerCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Notes whether it died on the main thread, as a screen's views check.
struct DiesOnMain {
    explicit DiesOnMain(std::shared_ptr<std::atomic<int>> offMain)
        : offMain(std::move(offMain)) { }
    ~DiesOnMain() {
        if (!DispatchQueue::isMainThread()) ++*offMain;
    }
    std::shared_ptr<std::atomic<int>> offMain;
};

} // namespace

TEST(TimerCenterTests, AMainQueueTimerCancelledOnAWorkerLetsGoOfItsTaskOnTheMainThread) {
    // The task may hold the last reference to a screen, whose views end the program when they
    // die off the main thread.
    ScopedManualClock clock;
    auto offMain = std::make_shared<std::atomic<int>>(0);
    std::vector<std::shared_ptr<DispatchTimer>> timers;
    for (int i = 0; i < 200; ++i) {
        auto held = std::make_shared<DiesOnMain>(offMain);
        timers.push_back(DispatchQueue::main()->after(1, [held] {}));
    }
    std::thread([&] {
        for (auto& timer : timers)
            timer->cancel();
    }).join();
    // Right after the worker's cancels, nothing has died off main and no main timer is counted.
    // After the run loop drains, a use_count of 1 shows that every task, with its copy of offMain,
    // was let go.
    EXPECT_EQ(*offMain, 0);
    EXPECT_EQ(DispatchQueue::pendingWork().mainTimers, 0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(*offMain, 0);
    EXPECT_EQ(offMain.use_count(), 1) << "every task was let go";
}

TEST(TimerCenterTests, ATimerOnItsWayToTheMainQueueAlwaysCountsAsATimerOrATask) {
    // The system clock's thread fires the timers while this thread counts.
    RunLoop::main().runUntilIdle();
    for (int i = 0; i < 300; ++i) {
        std::atomic<bool> ran {false};
        // after(0) is due at once on the system clock, so the timer thread hands it over while the
        // loop below polls.
        DispatchQueue::main()->after(0, [&ran] { ran = true; });
        for (;;) {
            const PendingWork work = DispatchQueue::pendingWork();
            ASSERT_GT(work.mainTimers + work.mainTasks, 0)
                << "round " << i << ": the timer was in neither count";
            if (work.mainTasks > 0) break;
        }
        RunLoop::main().runUntilIdle();
        ASSERT_TRUE(ran);
    }
}

TEST(TimerCenterTests, WorkPassingFromOneWorkerQueueToAnotherIsNeverMissed) {
    RunLoop::main().runUntilIdle();
    auto serial = DispatchQueue::createSerial("test.handover");
    for (int i = 0; i < 300; ++i) {
        std::atomic<bool> ran {false};
        serial->async([&ran] {
            DispatchQueue::global()->async([&ran] { DispatchQueue::main()->async([&ran] { ran = true; }); });
        });
        // Stops only once the work sits on main with no worker task left; until then some count
        // must hold it at every poll, across both hand-offs.
        for (;;) {
            const PendingWork work = DispatchQueue::pendingWork();
            ASSERT_GT(work.workerTasks + work.mainTasks, 0) << "round " << i << ": the work was in no count";
            if (work.mainTasks > 0 && work.workerTasks == 0) break;
        }
        RunLoop::main().runUntilIdle();
        ASSERT_TRUE(ran);
    }
}
