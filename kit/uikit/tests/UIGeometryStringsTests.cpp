/*
 * Checks that a point and a size parse from the same text into the same two numbers. Spaces around
 * numbers and exponent forms are accepted. Every malformed text, including an overflowing
 * exponent, yields zero for both.
 */
#include "kit/uikit/UIGeometryStrings.h"

#include <gtest/gtest.h>

TEST(UIGeometryStringsTests, PointsAndSizesFromTexts) {
    struct Case {
        const char* text;
        double a;
        double b;
    };
    const Case cases[] {
        {"{320, 300}", 320, 300},
        {"{ -1.5 ,2e2 }", -1.5, 200},
        {"{7,8}", 7, 8},
        {"", 0, 0},
        {"320, 300", 0, 0},
        {"{320}", 0, 0},
        {"{320, }", 0, 0},
        {"{a, b}", 0, 0},
        {"{1, 2", 0, 0},
        {"{1e999, 2}", 0, 0},
    };
    for (const auto& c : cases) {
        CGPoint point = CGPointFromString(c.text);
        CGSize size = CGSizeFromString(c.text);
        EXPECT_EQ(point.x, c.a) << c.text;
        EXPECT_EQ(point.y, c.b) << c.text;
        EXPECT_EQ(size.width, c.a) << c.text;
        EXPECT_EQ(size.height, c.b) << c.text;
    }
}
