#include "kit/web/WholeDecodeTurn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Pages opened one after another each started their whole decode at once: the turn was kept
// by each page load for itself. One turn serves the program, and a load that is replaced
// lets go of its decodes still waiting.
TEST(WholeDecodeTurnTests, OneDecodeRunsAtATimeAndALetGoOwnerNeverStarts) {
    WholeDecodeTurn turn;
    std::vector<std::string> started;
    WholeDecodeTurn::Turn held;
    const auto note = [&](std::string name) {
        return [&started, &held, name](WholeDecodeTurn::Turn given) {
            started.push_back(name);
            held = std::move(given);
        };
    };
    const uint64_t first = WholeDecodeTurn::newOwner(), second = WholeDecodeTurn::newOwner();
    const uint64_t third = WholeDecodeTurn::newOwner();
    ASSERT_NE(first, second);
    turn.take(first, note("first"));
    turn.take(second, note("second a"));
    turn.take(second, note("second b"));
    turn.take(third, note("third"));
    EXPECT_EQ(started, (std::vector<std::string> {"first"}));
    EXPECT_TRUE(turn.running());
    EXPECT_EQ(turn.waiting(), 3u);

    turn.letGo(second);
    EXPECT_EQ(turn.waiting(), 1u);
    turn.done(std::move(held));
    EXPECT_EQ(started, (std::vector<std::string> {"first", "third"}));
    turn.done(std::move(held));
    EXPECT_FALSE(turn.running());
    // With none running, the next one starts at once.
    turn.take(first, note("again"));
    EXPECT_EQ(started.back(), "again");
    turn.done(std::move(held));
    EXPECT_FALSE(turn.running());
}

// The answer that would have handed the turn on is dropped unrun: the turn, and the decodes
// waiting with it, go with its captures, and the next decode starts at once.
TEST(WholeDecodeTurnTests, ATurnLetGoUnhandedFreesItAndLetsGoOfTheWaiting) {
    WholeDecodeTurn turn;
    WholeDecodeTurn::Turn held;
    auto waitingCapture = std::make_shared<int>();
    const std::weak_ptr<int> waitingAlive = waitingCapture;
    bool waitingStarted = false;
    turn.take(WholeDecodeTurn::newOwner(), [&held](WholeDecodeTurn::Turn given) { held = std::move(given); });
    turn.take(WholeDecodeTurn::newOwner(),
        [&waitingStarted, capture = std::move(waitingCapture)](
            WholeDecodeTurn::Turn) { waitingStarted = true; });
    EXPECT_EQ(turn.waiting(), 1u);

    held.reset();
    EXPECT_FALSE(turn.running());
    EXPECT_EQ(turn.waiting(), 0u);
    EXPECT_TRUE(waitingAlive.expired()) << "the waiting decode is still held";
    EXPECT_FALSE(waitingStarted);
    bool next = false;
    turn.take(WholeDecodeTurn::newOwner(), [&next](WholeDecodeTurn::Turn) { next = true; });
    EXPECT_TRUE(next);
    EXPECT_FALSE(turn.running()) << "a turn its decode did not keep is free again";
}
