/*
 * Tests that NSStringFromRange writes "{location, length}" and NSRangeFromString reads it back,
 * for values up to size_t's largest. Text in any other shape reads as the empty range.
 */
#include "kit/foundation/NSRange.h"

#include <gtest/gtest.h>

#include <limits>

TEST(NSRangeTests, TextFormRoundTripsAndAnythingElseReadsAsTheEmptyRange) {
    const size_t largest = std::numeric_limits<size_t>::max();
    for (NSRange range : {NSMakeRange(0, 0), NSMakeRange(3, 1), NSMakeRange(largest, largest)})
        EXPECT_EQ(NSRangeFromString(NSStringFromRange(range)), range);
    EXPECT_EQ(NSStringFromRange(NSMakeRange(12, 4)), "{12, 4}");
    // Reading needs no space after the comma, but refuses one after the opening brace, as "{ 3,
    // 4}" in the list below shows.
    EXPECT_EQ(NSRangeFromString("{3,4}"), NSMakeRange(3, 4));

    // Each entry is refused: missing parts, signs, fractions, stray characters, and a location
    // past size_t's range. Refused text returns NSRange{} rather than an error.
    const char* refused[] = {"", "{", "{}", "{3}", "{3, }", "{-1, 2}", "{3, -4}", "{ 3, 4}", "{3, 4",
        "{3, 4}x", "3, 4", "{3.5, 4}", "{18446744073709551616, 0}"};
    for (const char* text : refused)
        EXPECT_EQ(NSRangeFromString(text), NSRange {}) << text;
}
