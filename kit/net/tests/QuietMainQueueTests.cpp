// The shared test checks over the kit's queues and transfers: a case that leaves work for the
// main queue fails, and the clocked wait moves the clock only while nothing else can move.

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/net/HttpOperation.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/QuietMainQueue.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

// The failures the check reports, caught instead of failing this test.
std::vector<std::string> failuresOf(const std::function<void()>& check) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        check();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i)
        messages.push_back(results.GetTestPartResult(i).message());
    return messages;
}

} // namespace

TEST(QuietMainQueueTests, ACaseThatLeavesWorkFailsNamingItAndWhatItLeftWhichNeverRuns) {
    ScopedManualClock clock;
    RunLoop::main().runUntilIdle();
    const auto worker = DispatchQueue::createSerial("test.quiet");
    std::atomic<bool> ran {false};
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // A worker that answers after the case is over, and timers that fall due in the next one.
    DispatchQueue::global()->async([open, &ran] {
        open.wait();
        DispatchQueue::main()->async([&ran] { ran = true; });
    });
    DispatchQueue::main()->async([&ran] { ran = true; });
    DispatchQueue::main()->after(1.5, [&ran] { ran = true; });
    worker->after(0.5, [&ran] { ran = true; });
    gate.set_value();
    const auto failures = failuresOf([] { expectNothingLeftBehind("Some.Case"); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Some.Case left 2 main-queue tasks and 2 timers behind"), std::string::npos)
        << failures[0];
    EXPECT_NE(failures[0].find("timer due in 1.5 s: "), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("timer on test.quiet due in 0.5 s: "), std::string::npos) << failures[0];
    // Each piece names the function that made it (gcc writes "{lambda()#1}" after it, clang "$_1").
    EXPECT_NE(failures[0].find("_Test::TestBody()::"), std::string::npos) << failures[0];
    // Dropped, not run: run in the next case, each would write into this one's ended frame.
    clock->advance(2);
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(ran);
    const PendingWork after = DispatchQueue::pendingWork();
    EXPECT_EQ(after.mainTasks, 0);
    EXPECT_EQ(after.mainTimers, 0);
    EXPECT_EQ(after.workerTimers, 0);
    EXPECT_TRUE(failuresOf([] { expectNothingLeftBehind(); }).empty())
        << "nothing to say when there is nothing";
}

TEST(QuietMainQueueTests, TimersThatTheTestsClockCancelledAsItEndedCountAsLeftBehind) {
    const auto worker = DispatchQueue::createSerial("test.quiet");
    {
        ScopedManualClock clock;
        DispatchQueue::main()->after(2, [] {});
        DispatchQueue::main()->after(3, [] {})->cancel(); // cancelled on purpose: not left
        worker->after(4, [] {});
    }
    const auto failures = failuresOf([] { expectNothingLeftBehind("Some.Case"); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Some.Case left 0 main-queue tasks and 2 timers behind"), std::string::npos)
        << failures[0];
    EXPECT_NE(failures[0].find("timer due in 2 s: "), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("timer on test.quiet due in 4 s: "), std::string::npos) << failures[0];
}

TEST(QuietMainQueueTests, TheClockStandsStillWhileAWorkerOrATransferRuns) {
    ScopedManualClock clock;
    FixtureServer server;
    ASSERT_TRUE(server.start());
    auto held = std::make_shared<FixtureGate>(30.0);
    FixtureResponse answer = FixtureResponse::text("late");
    answer.bytesBeforeGate = 1;
    answer.gate = held;
    server.addRoute("/held", answer);

    std::optional<TimeInterval> answeredAt;
    HttpOperation::create(HttpRequest::get(server.url("held")), [&](Result<HttpResponse>) {
        answeredAt = clock->now();
    })->start();
    int checks = 0;
    ASSERT_TRUE(runClockUntil(*clock, [&] {
        if (++checks == 20) held->open();
        return answeredAt.has_value();
    }));
    EXPECT_EQ(*answeredAt, 0) << "the clock moved while the transfer ran";

    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<TimeInterval> finishedAt {-1};
    DispatchQueue::global()->async([open, &finishedAt, &clock] {
        open.wait();
        finishedAt = clock->now();
    });
    checks = 0;
    ASSERT_TRUE(runClockUntil(*clock, [&] {
        if (++checks == 20) gate.set_value();
        return finishedAt >= 0;
    }));
    EXPECT_EQ(finishedAt, 0) << "the clock moved while the worker ran";
    server.stop();
}

TEST(QuietMainQueueTests, TheClockMovesInWholeStepsOnceEverythingIsIdle) {
    ScopedManualClock clock;
    bool fired = false;
    DispatchQueue::main()->after(0.1, [&] { fired = true; });
    ASSERT_TRUE(runClockUntil(
        *clock, [&] { return fired; }, 60, 0.02));
    EXPECT_NEAR(clock->now(), 0.1, 1e-9) << "five steps of 0.02, no more";
}
