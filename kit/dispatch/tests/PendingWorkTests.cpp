#include "kit/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

// Differences from a count taken before: other cases of the program may still wind down.
PendingWork since(const PendingWork& before) {
    const PendingWork now = DispatchQueue::pendingWork();
    return {now.workerTasks - before.workerTasks, now.mainTasks - before.mainTasks,
        now.mainTimers - before.mainTimers, now.workerTimers - before.workerTimers};
}

// Records, as it goes, how many worker tasks the pool still counted.
struct CountsWhenDestroyed {
    explicit CountsWhenDestroyed(std::shared_ptr<std::atomic<int>> seen)
        : seen(std::move(seen)) { }
    ~CountsWhenDestroyed() { *seen = DispatchQueue::pendingWork().workerTasks; }
    std::shared_ptr<std::atomic<int>> seen;
};

} // namespace

TEST(PendingWorkTests, CountsMainTasksLiveTimersAndWorkersUntilTheyFinish) {
    ScopedManualClock clock;
    RunLoop::main().runUntilIdle();
    auto main = DispatchQueue::main();
    auto serial = DispatchQueue::createSerial("test.pending");
    const PendingWork before = DispatchQueue::pendingWork();

    main->async([] {});
    main->async([] {});
    main->after(1, [] {});
    main->after(2, [] {})->cancel(); // cancelled: not pending
    auto workerTimer = serial->after(1, [] {}); // another queue's timer
    DispatchQueue::createSerial("test.gone")->after(1, [] {}); // a gone queue's: never runs
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> started {0};
    DispatchQueue::global()->async([&started, open] {
        ++started;
        open.wait();
    });
    serial->async([&started, open] {
        ++started;
        open.wait();
    });
    serial->async([] {}); // queued behind the held one
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (started < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(started, 2) << "the workers did not start";

    PendingWork held = since(before);
    EXPECT_EQ(held.workerTasks, 3);
    EXPECT_EQ(held.mainTasks, 2);
    EXPECT_EQ(held.mainTimers, 1);
    EXPECT_EQ(held.workerTimers, 1);
    const auto workerTimers = DispatchQueue::describePendingWorkerTimers();
    ASSERT_EQ(workerTimers.size(), 1u);
    EXPECT_EQ(workerTimers[0].describe().rfind("timer on test.pending due in 1 s: ", 0), 0u)
        << workerTimers[0].describe();
    workerTimer->cancel();
    EXPECT_EQ(since(before).workerTimers, 0);

    gate.set_value();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return since(before).workerTasks == 0; }, 30));
    EXPECT_EQ(since(before).mainTasks, 0);
    clock->advance(1); // the main timer falls due and waits on the main queue
    EXPECT_EQ(since(before).mainTimers, 0);
    EXPECT_EQ(since(before).mainTasks, 1);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(since(before).mainTasks, 0);
}

TEST(PendingWorkTests, AWorkerTaskCountsUntilItsCapturesAreGone) {
    // So that a test seeing no worker task and no main task knows that nothing is on its way.
    for (auto queue : {DispatchQueue::global(), DispatchQueue::createSerial("test.captures")}) {
        SCOPED_TRACE(queue->label());
        RunLoop::main().runUntilIdle();
        auto seen = std::make_shared<std::atomic<int>>(-1);
        auto captured = std::make_shared<CountsWhenDestroyed>(seen);
        std::atomic<bool> ran {false};
        queue->async([captured = std::move(captured), &ran] { ran = true; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return *seen >= 0; }, 30));
        EXPECT_TRUE(ran);
        EXPECT_GE(*seen, 1);
    }
}
