/*
 * Exercises DispatchQueue from the main thread: timers driven by a ManualClock firing in deadline
 * order, serial queues keeping their order and reaching main, sync on several queues, and the
 * global pool. The letting-go cases use Probe to count where each captured object dies. They
 * repeat kRounds times, so a hand-off that releases a capture off the main thread in only some
 * interleavings is likely to show.
 */
#include "kit/dispatch/DispatchQueue.h"
#include "tests/support/MainQueueRunsFirst.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Deadlines are 0.1, 0.2 (cancelled), 0.3 and 0.5. The task at 0.3 adds one due at 0.4, so 4 must
// land between 3 and 5 although it was scheduled last.
TEST(DispatchQueueTests, ManualClockDrivesAfterInDeadlineOrder) {
    ScopedManualClock clock;
    std::vector<int> fired;
    auto main = DispatchQueue::main();
    main->after(0.5, [&] { fired.push_back(5); });
    main->after(0.1, [&] { fired.push_back(1); });
    auto cancelled = main->after(0.2, [&] { fired.push_back(2); });
    main->after(0.3, [&] {
        fired.push_back(3);
        main->after(0.1, [&] { fired.push_back(4); }); // due at 0.4, before the 0.5 one
    });
    cancelled->cancel();

    // Just under the earliest deadline of 0.1, so nothing is due yet.
    clock->advance(0.09);
    // Advancing only hands due tasks to the main queue; they run when the run loop drains it here.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(fired.empty());

    // The 0.1 and 0.3 timers fire, and the 0.3 one then schedules its timer 0.1 after the current
    // 0.3.
    clock->advance(0.21); // now 0.3
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, (std::vector<int> {1, 3}));

    // Both 0.4 and 0.5 fall due in this one step; they fire by deadline, so 4 comes before 5 even
    // though 5 was scheduled first.
    clock->advance(0.2); // now 0.5
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, (std::vector<int> {1, 3, 4, 5}));
}

// order is a plain vector because the serial queue runs one task at a time. The main thread reads
// it only after done, which is set behind all 50 tasks.
TEST(DispatchQueueTests, SerialQueueRunsInOrderAndCompletesOnMain) {
    auto queue = DispatchQueue::createSerial("test.serial");
    std::vector<int> order;
    std::atomic<bool> done {false};
    bool onMain = false;
    for (int i = 0; i < 50; ++i)
        queue->async([&order, i] { order.push_back(i); });
    queue->async([&] {
        EXPECT_TRUE(queue->isCurrent());
        DispatchQueue::main()->async([&] {
            onMain = DispatchQueue::isMainThread();
            done = true;
        });
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }));
    EXPECT_TRUE(onMain);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

// Called from the main thread, main's sync runs the task in place, so value is 3 as soon as it
// returns.
TEST(DispatchQueueTests, SyncWaitsAndMainSyncFromMainRunsInline) {
    int value = 0;
    DispatchQueue::global()->sync([&] { value = 1; });
    EXPECT_EQ(value, 1);
    auto serial = DispatchQueue::createSerial("test.sync");
    serial->sync([&] { value = 2; });
    EXPECT_EQ(value, 2);
    DispatchQueue::main()->sync([&] { value = 3; });
    EXPECT_EQ(value, 3);
}

// count is atomic because the pool runs these tasks on several threads at once; odd i go to High
// priority and even i to Default.
TEST(DispatchQueueTests, GlobalQueueRunsManyTasksConcurrently) {
    std::atomic<int> count {0};
    for (int i = 0; i < 100; ++i)
        DispatchQueue::global(i % 2 ? QueuePriority::High : QueuePriority::Default)->async([&] { ++count; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return count.load() == 100; }));
}

namespace {

/// Counts where it dies: a view held the same way would be torn down there.
struct Probe {
    Probe(std::atomic<int>& gone, std::atomic<int>& goneOffMain)
        : m_gone(gone)
        , m_goneOffMain(goneOffMain) { }
    ~Probe() {
        // goneOffMain is bumped before gone, so a waiter that sees gone reach its target also sees
        // every off-main death already counted.
        if (!DispatchQueue::isMainThread()) ++m_goneOffMain;
        ++m_gone;
    }
    std::atomic<int>& m_gone;
    std::atomic<int>& m_goneOffMain;
};

constexpr int kRounds = 40;

} // namespace

// The timer thread fires system-clock timers with the same step that advance() takes here on a
// thread of its own; the main queue runs the fired task before that thread goes on.
TEST(DispatchQueueLettingGoTests, AMainQueueTimersTaskIsLetGoOnTheMainThread) {
    ScopedManualClock clock;
    MainQueueRunsFirst mainFirst(MainQueueRunsFirst::Posters::AnyThread);
    std::atomic<int> gone {0}, goneOffMain {0};
    int ran = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto fired = std::make_shared<Probe>(gone, goneOffMain);
        auto cancelled = std::make_shared<Probe>(gone, goneOffMain);
        // Both timers are due one second after the current manual time, and each round's
        // advance(1) moves that time on, so every round's pair falls due within that round.
        DispatchQueue::main()->after(1, [fired = std::move(fired), &ran] { ++ran; });
        // Cancelled at once on the main thread; its Probe must still die on main, and ADD_FAILURE
        // flags it if it ever runs.
        DispatchQueue::main()->after(1, [cancelled = std::move(cancelled)] { ADD_FAILURE(); })->cancel();
        std::atomic<bool> advanced {false};
        std::thread timerThread([&clock, &advanced] {
            clock->advance(1);
            advanced = true;
        });
        // Two probes die per round, so the target is 2 after round 0 and 2*(k+1) after round k.
        // advanced also waits for the other thread's advance to return.
        const bool bothGone = mainFirst.runUntil([&] { return gone.load() == 2 * (round + 1) && advanced; });
        // Joined before the assert, so a failing round never leaves a joinable thread whose
        // destruction would end the program.
        timerThread.join();
        ASSERT_TRUE(bothGone);
    }
    EXPECT_EQ(ran, kRounds);
    EXPECT_EQ(goneOffMain.load(), 0) << "timer tasks let go off the main thread";
}

TEST(DispatchQueueLettingGoTests, WorkThenMainIsLetGoOnTheMainThreadAndGetsTheWorksResult) {
    MainQueueRunsFirst mainFirst(MainQueueRunsFirst::Posters::AnyThread);
    std::atomic<int> gone {0}, goneOffMain {0};
    std::vector<int> results;
    int plain = 0;
    auto serial = DispatchQueue::createSerial("test.letting-go");
    for (int round = 0; round < kRounds; ++round) {
        // Rounds cycle through the Default global queue, the High global queue and the serial
        // queue; round 4, for example, uses High.
        const auto queue = round % 3 == 0 ? DispatchQueue::global()
            : round % 3 == 1              ? DispatchQueue::global(QueuePriority::High)
                                          : serial;
        auto forWork = std::make_shared<Probe>(gone, goneOffMain);
        auto forThen = std::make_shared<Probe>(gone, goneOffMain);
        std::weak_ptr<Probe> weakThen = forThen;
        // Odd rounds pass a value from the work to the continuation; even rounds use the form
        // whose work returns nothing.
        if (round % 2) {
            queue->runThenOnMain([forWork = std::move(forWork), round] { return round * 10; },
                [forThen = std::move(forThen), weakThen, &results](int value) {
                    EXPECT_TRUE(DispatchQueue::isMainThread());
                    // A use_count of 1 means the continuation's own capture is the only owner
                    // left, so no copy of it still sits with the worker.
                    EXPECT_EQ(weakThen.use_count(), 1) << "the worker still holds the continuation";
                    results.push_back(value);
                });
        } else {
            queue->runThenOnMain(
                [forWork = std::move(forWork)] {}, [forThen = std::move(forThen), &plain] { ++plain; });
        }
        ASSERT_TRUE(mainFirst.runUntil([&] { return gone.load() == 2 * (round + 1); }));
    }
    EXPECT_EQ(goneOffMain.load(), 0) << "hand-offs let go off the main thread";
    EXPECT_EQ(plain, kRounds / 2);
    // Odd rounds 1, 3, 5… give 10, 30, 50…, so result i is (2i+1)*10; 20 of the 40 rounds take
    // each form.
    ASSERT_EQ(results.size(), size_t(kRounds / 2));
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], int(2 * i + 1) * 10);
}
