#include "kit/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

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

    clock->advance(0.09);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(fired.empty());

    clock->advance(0.21); // now 0.3
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, (std::vector<int> {1, 3}));

    clock->advance(0.2); // now 0.5
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, (std::vector<int> {1, 3, 4, 5}));
}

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

TEST(DispatchQueueTests, GlobalQueueRunsManyTasksConcurrently) {
    std::atomic<int> count {0};
    for (int i = 0; i < 100; ++i)
        DispatchQueue::global(i % 2 ? QueuePriority::High : QueuePriority::Default)->async([&] { ++count; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return count.load() == 100; }));
}
