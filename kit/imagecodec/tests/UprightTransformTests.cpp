/*
 * Checks, for each of the eight image orientations, that ImageCodec reports whether it is sideways
 * and that its upright transform maps a 4 by 3 picture onto a rectangle anchored at the origin,
 * with width and height swapped exactly in the sideways cases.
 */
#include "kit/imagecodec/ImageCodec.h"

#include <gtest/gtest.h>

TEST(UprightTransformTests, SidewaysOrientationsAreTheOnesWhoseUprightPictureSwapsItsSides) {
    using O = ImageOrientation;
    const struct {
        O orientation;
        bool sideways;
    } cases[] = {
        {O::Up, false},
        {O::Down, false},
        {O::Left, true},
        {O::Right, true},
        {O::UpMirrored, false},
        {O::DownMirrored, false},
        {O::LeftMirrored, true},
        {O::RightMirrored, true},
    };
    const CGFloat w = 4, h = 3;
    for (const auto& c : cases) {
        // Tags any failure with the orientation's numeric value, so the failing case can be told
        // apart.
        SCOPED_TRACE(int(c.orientation));
        EXPECT_EQ(ImageCodec::isSideways(c.orientation), c.sideways);
        // The upright picture fills the upright size from the top left corner.
        CGAffineTransform upright;
        ASSERT_TRUE(ImageCodec::uprightTransform(c.orientation, w, h, upright));
        const CGRect drawn = CGRectApplyAffineTransform(CGRectMake(0, 0, w, h), upright);
        EXPECT_EQ(drawn.origin.x, 0);
        EXPECT_EQ(drawn.origin.y, 0);
        // With w 4 and h 3, a sideways orientation must give a rectangle 3 wide and 4 high.
        EXPECT_EQ(drawn.size.width, c.sideways ? h : w);
        EXPECT_EQ(drawn.size.height, c.sideways ? w : h);
    }
    // A value past the eight listed orientations must not count as sideways.
    EXPECT_FALSE(ImageCodec::isSideways(static_cast<O>(8)));
}
