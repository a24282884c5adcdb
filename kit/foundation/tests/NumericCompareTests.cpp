/*
 * Tests compareNumeric on version-like texts. Digit runs compare by value, so "1.10" follows
 * "1.9", "1.01" equals "1.1", and runs longer than 64 bits still order. A text that is a prefix of
 * another comes first. Other characters compare as "A" before "a" shows.
 */
#include "kit/foundation/NumericCompare.h"

#include <gtest/gtest.h>

TEST(NumericCompareTests, VersionTextsFollowNumericOrder) {
    struct Case {
        const char* left;
        const char* right;
        NSComparisonResult expected;
    };
    const Case cases[] = {
        {"1.1.0", "1.2.0", NSOrderedAscending},
        {"1.2.0", "1.2.0", NSOrderedSame},
        {"1.2", "1.2.0", NSOrderedAscending},
        {"0.0.0", "1.2.0", NSOrderedAscending},
        {"1.2.0", "1.10", NSOrderedAscending},
        {"1.10", "1.9", NSOrderedDescending},
        {"2.0", "1.99.99", NSOrderedDescending},
        {"1.01", "1.1", NSOrderedSame},
        {"", "", NSOrderedSame},
        {"", "0", NSOrderedAscending},
        {"1.2a", "1.2b", NSOrderedAscending},
        {"A", "a", NSOrderedAscending},
        {"1.0 beta", "1.0", NSOrderedDescending},
        {"99999999999999999999999", "99999999999999999999998", NSOrderedDescending},
    };
    // Each case is also checked with its sides swapped. Negating the expected value holds because
    // ascending and descending are -1 and 1 around same at 0.
    for (const auto& c : cases) {
        EXPECT_EQ(compareNumeric(c.left, c.right), c.expected) << c.left << " vs " << c.right;
        EXPECT_EQ(compareNumeric(c.right, c.left), -c.expected) << c.right << " vs " << c.left;
    }
}
