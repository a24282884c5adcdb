/*
 * Tests UnderWay by tying its tokens to tasks on the main queue and to plain threads. Work counts
 * as under way exactly while some copy of its token lives, whether the holding task is still
 * queued, has run or was dropped. NotesRelease records the thread on which a State dies. The last
 * case resets tokens on workers while the main thread polls isUnderWay.
 */
#include "kit/dispatch/UnderWay.h"

#include "kit/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

/// Notes where it is let go.
struct NotesRelease {
    explicit NotesRelease(std::shared_ptr<std::thread::id> where = {})
        : releasedOn(std::move(where)) { }
    // The defaulted move empties the source's releasedOn, so the temporary handed to start()
    // records nothing when it dies; only the state inside the token does.
    NotesRelease(NotesRelease&&) = default;
    NotesRelease& operator=(NotesRelease&&) = default;
    ~NotesRelease() {
        if (releasedOn) *releasedOn = std::this_thread::get_id();
    }
    std::shared_ptr<std::thread::id> releasedOn;
};

} // namespace

TEST(UnderWayTests, UnderWayWhileTheAnswerIsQueuedAndNotOnceItRanOrWasDropped) {
    enum class Fate { StillQueued, Ran, Dropped };
    for (const Fate fate : {Fate::StillQueued, Fate::Ran, Fate::Dropped}) {
        SCOPED_TRACE(static_cast<int>(fate));
        UnderWay<> work;
        EXPECT_FALSE(work.isUnderWay());
        bool answered = false;
        DispatchQueue::main()->async([token = work.start(), &answered] { answered = true; });
        EXPECT_TRUE(work.isUnderWay());
        if (fate == Fate::Ran) RunLoop::main().runUntilIdle();
        if (fate == Fate::Dropped) RunLoop::main().dropPendingTasks();
        EXPECT_EQ(work.isUnderWay(), fate == Fate::StillQueued);
        EXPECT_EQ(answered, fate == Fate::Ran);
        // Drops the StillQueued task before answered goes out of scope, since that task holds a
        // reference to it.
        RunLoop::main().dropPendingTasks();
        EXPECT_FALSE(work.isUnderWay());
    }
}

TEST(UnderWayTests, AnAnswerOfForgottenWorkIsNotCurrentAndLeavesNewWorkUnderWay) {
    UnderWay<> work;
    auto first = work.start();
    EXPECT_TRUE(work.isCurrent(first));
    work.forget();
    EXPECT_FALSE(work.isUnderWay());
    EXPECT_FALSE(work.isCurrent(first));
    auto second = work.start();
    // Releasing the forgotten work's token leaves the new work under way, because the UnderWay now
    // watches only second.
    first.reset();
    EXPECT_TRUE(work.isUnderWay());
    EXPECT_TRUE(work.isCurrent(second));
    EXPECT_FALSE(work.isCurrent(nullptr));
    second.reset();
    EXPECT_FALSE(work.isUnderWay());
}

// The state kept beside the work goes with the dropped answer, on the thread that drops it.
TEST(UnderWayTests, TheStateGoesWithTheDroppedAnswerOnTheMainThread) {
    auto releasedOn = std::make_shared<std::thread::id>();
    UnderWay<NotesRelease> work;
    DispatchQueue::main()->async([token = work.start(NotesRelease(releasedOn))] {});
    ASSERT_TRUE(work.current());
    EXPECT_TRUE(work.current()->releasedOn == releasedOn);
    RunLoop::main().dropPendingTasks();
    EXPECT_FALSE(work.isUnderWay());
    // The dropped task held the last token, so the state died on this thread, the main one.
    EXPECT_TRUE(*releasedOn == std::this_thread::get_id());
}

// Workers let go of their tokens while the main thread asks: under ThreadSanitizer this is the
// race check.
TEST(UnderWayTests, TokensLetGoOnWorkersEndTheWork) {
    std::vector<UnderWay<>> works(8);
    std::vector<std::thread> workers;
    for (auto& work : works)
        workers.emplace_back([token = work.start()]() mutable { token.reset(); });
    for (int polls = 0; polls < 1000; ++polls)
        for (const auto& work : works)
            static_cast<void>(work.isUnderWay());
    for (auto& worker : workers)
        worker.join();
    for (const auto& work : works)
        EXPECT_FALSE(work.isUnderWay());
}
