#include "kit/web/WholeDecodeTurn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Pages opened one after another each started their whole decode at once: the turn was kept
// by each page load for itself. One turn serves the program, and a load that is replaced
// lets go of its decodes still waiting.
TEST(WholeDecodeTurnTests, OneDecodeRunsAtATimeAndALetGoOwnerNeverStarts) {
    WholeDecodeTurn turn;
    std::vector<std::string> started;
    const uint64_t first = WholeDecodeTurn::newOwner(), second = WholeDecodeTurn::newOwner();
    const uint64_t third = WholeDecodeTurn::newOwner();
    ASSERT_NE(first, second);
    turn.take(first, [&] { started.push_back("first"); });
    turn.take(second, [&] { started.push_back("second a"); });
    turn.take(second, [&] { started.push_back("second b"); });
    turn.take(third, [&] { started.push_back("third"); });
    EXPECT_EQ(started, (std::vector<std::string> {"first"}));
    EXPECT_TRUE(turn.running());
    EXPECT_EQ(turn.waiting(), 3u);

    turn.letGo(second);
    EXPECT_EQ(turn.waiting(), 1u);
    turn.done();
    EXPECT_EQ(started, (std::vector<std::string> {"first", "third"}));
    turn.done();
    EXPECT_FALSE(turn.running());
    // With none running, the next one starts at once.
    turn.take(first, [&] { started.push_back("again"); });
    EXPECT_EQ(started.back(), "again");
    turn.done();
    EXPECT_FALSE(turn.running());
}
