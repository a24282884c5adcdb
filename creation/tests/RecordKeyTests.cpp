/*
 * Tests the keys RecordKey makes from an instant: each is kLength characters, all digits, and
 * begins with the instant's local time as yyyyMMddHHmmss, while its remaining digits vary between
 * calls for the same second. The free-key variant asks a callback whether a drawn key is taken,
 * draws again while it is, and gives an empty string when every draw is taken.
 */
#include "creation/RecordKey.h"
#include "kit/foundation/DateFormat.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

TEST(RecordKeyTests, KeyIsLocalSecondsThenFiveDigits) {
    const double instant = 1'800'000'123.0;
    std::string key = RecordKey::createKeyStr(instant);
    ASSERT_EQ(key.size(), RecordKey::kLength);
    EXPECT_EQ(key.substr(0, 14), formatLocalDate(instant, "yyyyMMddHHmmss"));
    for (char c : key)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << key;
}

TEST(RecordKeyTests, SameSecondKeysDifferOnlyInTheirDigits) {
    std::set<std::string> keys;
    for (int i = 0; i < 50; ++i) {
        std::string key = RecordKey::createKeyStr(1'800'000'000.0);
        EXPECT_EQ(key.substr(0, 14), formatLocalDate(1'800'000'000.0, "yyyyMMddHHmmss"));
        keys.insert(key);
    }
    EXPECT_GT(keys.size(), 1u);
}

// The callback answers taken while asked is 1, 2 or 3, so the fourth key drawn is the one returned
// and asked ends at 4.
TEST(RecordKeyTests, FreeKeyIsDrawnAgainWhileTaken) {
    int asked = 0;
    std::string first;
    std::string key = RecordKey::createFreeKeyStr(1'800'000'000.0, [&](const std::string& k) {
        if (asked++ == 0) first = k;
        return asked <= 3;
    });
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(key.size(), RecordKey::kLength);
}

// A callback that always answers taken still lets the call return, with no key.
TEST(RecordKeyTests, EveryKeyTakenGivesNoKey) {
    EXPECT_EQ(RecordKey::createFreeKeyStr(1'800'000'000.0, [](const std::string&) { return true; }), "");
}
