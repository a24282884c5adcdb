/*
 * A Result holds either a value or an error built by makeError from a domain, a message and a
 * code. describe hands parsePositive's error on as a Result of another type, and description joins
 * domain and message with a colon.
 */
#include "kit/foundation/Result.h"

#include <gtest/gtest.h>

namespace {

Result<int> parsePositive(int value) {
    if (value <= 0) return makeError("parse", "not positive", value);
    return value;
}

Result<std::string> describe(int value) {
    auto parsed = parsePositive(value);
    if (!parsed) return parsed.error();
    return std::to_string(*parsed);
}

} // namespace

TEST(ResultTests, CarriesValueOrErrorAndPropagates) {
    EXPECT_EQ(describe(7).value(), "7");
    auto failed = describe(-2);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().domain, "parse");
    EXPECT_EQ(failed.error().code, -2);
    EXPECT_EQ(failed.error().description(), "parse: not positive");
    EXPECT_EQ(parsePositive(0).valueOr(42), 42);
}
