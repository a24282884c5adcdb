/*
 * Tests of bitmap and image contexts, of images and of the geometry helpers, which read back raw
 * bytes or words. argbAt reads the four bytes of one pixel from a context's memory, and
 * argbContext makes an 8-bit premultiplied-first RGB bitmap context, over caller memory when
 * given. The tests pin down orientation, byte order, premultiplication, the refusal of bad layouts
 * and sizes, and that the native image context matches a plain image context within 2 per channel.
 */
#include "kit/coregraphics/CGAffineTransform.h"
#include "kit/coregraphics/CGContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// Row y is found with bytesPerRow, which may be wider than width x 4; the bytes come back as
// stored, A, R, G, B for argbContext's layout.
std::array<uint8_t, 4> argbAt(CGContext& context, size_t x, size_t y) {
    const uint8_t* p = context.data() + y * context.bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// bytesPerRow is exactly width x 4; with no data the context gets its own memory.
std::shared_ptr<CGContext> argbContext(size_t width, size_t height, void* data = nullptr) {
    return CGContext::createBitmap(
        data, width, height, 8, width * 4, CGColorSpace::DeviceRGB, CGImageAlphaInfo::PremultipliedFirst);
}

} // namespace

TEST(CGContextTests, BitmapContextHasBottomLeftOriginAndArgbBytes) {
    auto context = argbContext(2, 2);
    ASSERT_TRUE(context);
    context->setFillColor(1, 0, 0, 1);
    context->fillRect(CGRectMake(0, 0, 1, 1));
    using Px = std::array<uint8_t, 4>;
    // User y 0 is the bottom here, so the unit square lands in the last memory row, y 1.
    EXPECT_EQ(argbAt(*context, 0, 1), (Px {255, 255, 0, 0})); // bottom row in memory
    EXPECT_EQ(argbAt(*context, 0, 0), (Px {0, 0, 0, 0}));

    // An image context puts user y 0 at the top, so the same square lands in memory row 0.
    auto imageContext = CGContext::createImageContext(CGSizeMake(2, 2), false, 1);
    imageContext->setFillColor(0, 0, 1, 0.5);
    imageContext->fillRect(CGRectMake(0, 0, 1, 1));
    auto px = argbAt(*imageContext, 0, 0);
    // Blue at alpha 0.5 gives alpha about 128 and blue premultiplied to about 128; the tolerance
    // of 1 allows rounding either way.
    EXPECT_NEAR(px[0], 128, 1);
    EXPECT_EQ(px[1], 0);
    EXPECT_NEAR(px[3], 128, 1); // premultiplied
}

TEST(CGContextTests, ImageContextScaleMultipliesPixels) {
    auto context = CGContext::createImageContext(CGSizeMake(3, 2), true, 2);
    ASSERT_TRUE(context);
    // 3 x 2 points at scale 2 give 6 x 4 pixels.
    EXPECT_EQ(context->width(), 6u);
    EXPECT_EQ(context->height(), 4u);
    EXPECT_EQ(argbAt(*context, 0, 0)[0], 255); // opaque contexts read back opaque
}

TEST(CGContextTests, DrawImageIsUprightInBitmapContextAndFlippedInImageContext) {
    // Bytes chosen to include colour above alpha: drawing 1:1 keeps them exactly.
    const uint8_t argb[] = {255, 10, 20, 30, 128, 200, 0, 1, 0, 0, 0, 0, 255, 1, 2, 3};
    auto image = CGImage::createWithARGB(argb, 2, 2);
    ASSERT_TRUE(image);
    auto bitmap = argbContext(2, 2);
    // Drawn 1:1 into a bitmap context, the image's rows keep their order in memory, so every byte
    // matches, even red 200 above alpha 128.
    bitmap->drawImage(CGRectMake(0, 0, 2, 2), *image);
    EXPECT_EQ(
        std::vector<uint8_t>(bitmap->data(), bitmap->data() + 16), std::vector<uint8_t>(argb, argb + 16));

    auto imageContext = CGContext::createImageContext(CGSizeMake(2, 2), false, 1);
    imageContext->drawImage(CGRectMake(0, 0, 2, 2), *image);
    using Px = std::array<uint8_t, 4>;
    // Flipped, image row 1 (transparent, then 255, 1, 2, 3) becomes memory row 0, and image row 0
    // becomes memory row 1.
    EXPECT_EQ(argbAt(*imageContext, 0, 0), (Px {0, 0, 0, 0})); // the bottom row came up
    EXPECT_EQ(argbAt(*imageContext, 1, 1), (Px {128, 200, 0, 1}));
}

TEST(CGContextTests, CallerMemoryReceivesDrawingAndKeepsOtherPixels) {
    // 4 x 4 pixels of 4 bytes each, all zero.
    std::vector<uint8_t> memory(4 * 4 * 4, 0);
    memory[0] = 255;
    memory[1] = 7; // top-left pixel preset by the caller
    auto context = argbContext(4, 4, memory.data());
    context->setFillColor(0, 1, 0, 1);
    // x 2..4 and y 0..2, with y up, cover memory rows 2 and 3 at columns 2 and 3; the top-left
    // pixel is outside.
    context->fillRect(CGRectMake(2, 0, 2, 2));
    EXPECT_EQ(memory[0], 255);
    EXPECT_EQ(memory[1], 7);
    // Row 3, column 3: byte 0 is alpha and byte 2 is green.
    const uint8_t* bottomRight = memory.data() + 3 * 16 + 3 * 4;
    EXPECT_EQ(bottomRight[0], 255);
    EXPECT_EQ(bottomRight[2], 255);
}

TEST(CGContextTests, StrokeRectUsesLineWidth) {
    auto context = argbContext(10, 10);
    context->setStrokeColor(1, 1, 1, 1);
    context->setLineWidth(2);
    context->strokeRect(CGRectMake(2, 2, 6, 6));
    // A width of 2 centred on x 2 covers columns 1 and 2; column 3 is just inside the edge and
    // column 5 is in the middle.
    EXPECT_EQ(argbAt(*context, 1, 5)[0], 255); // the line straddles x = 2: covers 1..3
    EXPECT_EQ(argbAt(*context, 2, 5)[0], 255);
    EXPECT_EQ(argbAt(*context, 3, 5)[0], 0);
    EXPECT_EQ(argbAt(*context, 5, 5)[0], 0);
}

TEST(CGContextTests, TransformsRotateAndScaleUserSpace) {
    auto context = argbContext(4, 4);
    // The CTM calls act on user points in the reverse order, scale, then rotate, then translate,
    // so (x, y) maps to (4 - y, 2x).
    context->translateCTM(4, 0);
    context->rotateCTM(M_PI / 2); // user x now runs up the left... of the translated origin
    context->scaleCTM(2, 1);
    context->setFillColor(1, 1, 1, 1);
    context->setShouldAntialias(false);
    context->fillRect(CGRectMake(0, 0, 1, 1)); // device y-up: x 3..4, y 0..2
    // Device y 0..2 is memory rows 3 and 2 in a 4-row context; row 1 (device y 2..3) and column 2
    // stay clear.
    EXPECT_EQ(argbAt(*context, 3, 3)[0], 255);
    EXPECT_EQ(argbAt(*context, 3, 2)[0], 255);
    EXPECT_EQ(argbAt(*context, 3, 1)[0], 0);
    EXPECT_EQ(argbAt(*context, 2, 3)[0], 0);
}

TEST(CGContextTests, GrayAndAlphaOnlyLayouts) {
    // Gray with no alpha takes one byte a pixel, so bytesPerRow 2 fits two pixels.
    auto gray
        = CGContext::createBitmap(nullptr, 2, 1, 8, 2, CGColorSpace::DeviceGray, CGImageAlphaInfo::None);
    ASSERT_TRUE(gray);
    gray->setFillColor(1, 1, 1, 1);
    gray->fillRect(CGRectMake(1, 0, 1, 1));
    EXPECT_EQ(gray->data()[0], 0);
    EXPECT_EQ(gray->data()[1], 255);

    // The first pixel has alpha 64 and the second alpha 255; the alpha-only context keeps just
    // alpha, one byte a pixel.
    const uint8_t argb[] = {64, 64, 0, 0, 255, 0, 0, 255};
    auto image = CGImage::createWithARGB(argb, 2, 1);
    auto alpha = CGContext::createBitmap(nullptr, 2, 1, 8, 2, CGColorSpace::None, CGImageAlphaInfo::Only);
    ASSERT_TRUE(alpha);
    alpha->drawImage(CGRectMake(0, 0, 2, 1), *image);
    EXPECT_EQ(alpha->data()[0], 64);
    EXPECT_EQ(alpha->data()[1], 255);

    // A gray colour space with a premultiplied-first layout is refused, as are a zero side and
    // 100000 x 100000.
    EXPECT_FALSE(CGContext::createBitmap(
        nullptr, 2, 1, 8, 4, CGColorSpace::DeviceGray, CGImageAlphaInfo::PremultipliedFirst));
    EXPECT_FALSE(argbContext(0, 5));
    EXPECT_FALSE(argbContext(100000, 100000));
}

TEST(CGGeometryTests, RectAndTransformHelpers) {
    EXPECT_EQ(CGRectIntegral(CGRectMake(0.5, 1.2, 2, 2)), CGRectMake(0, 1, 3, 3));
    // The overlap spans x 5..10 and y 0..5.
    EXPECT_EQ(
        CGRectIntersection(CGRectMake(0, 0, 10, 10), CGRectMake(5, -5, 10, 10)), CGRectMake(5, 0, 5, 5));
    EXPECT_TRUE(CGRectIsEmpty(CGRectIntersection(CGRectMake(0, 0, 1, 1), CGRectMake(2, 2, 1, 1))));
    EXPECT_EQ(CGRectStandardize(CGRectMake(5, 5, -2, -3)), CGRectMake(3, 2, 2, 3));

    // (1, 0) rotates to (0, 1) and then moves by 10 to (10, 1).
    auto t = CGAffineTransformRotate(CGAffineTransformMakeTranslation(10, 0), M_PI / 2);
    CGPoint p = CGPointApplyAffineTransform(CGPointMake(1, 0), t); // rotate first, then translate
    EXPECT_NEAR(p.x, 10, 1e-9);
    EXPECT_NEAR(p.y, 1, 1e-9);
    CGPoint back = CGPointApplyAffineTransform(p, CGAffineTransformInvert(t));
    EXPECT_NEAR(back.x, 1, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
}

TEST(CGImageTests, KeepsBytesExactlyAndCropsOutwards) {
    std::vector<uint8_t> argb(3 * 2 * 4);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = uint8_t(i * 37 + 5); // mostly not valid premultiplied values
    auto image = CGImage::createWithARGB(argb.data(), 3, 2);
    std::vector<uint8_t> back(argb.size());
    image->copyARGB(back.data());
    EXPECT_EQ(back, argb);

    // Rounded outwards to (0, 0, 2, 1), so the crop's pixel (1, 0) is the image's pixel (1, 0).
    auto crop = image->createWithImageInRect(CGRectMake(0.5, 0.5, 1, 0.2));
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width(), 2);
    EXPECT_EQ(crop->height(), 1);
    EXPECT_EQ(crop->pixelAt(1, 0), image->pixelAt(1, 0));
    // (5, 5, 2, 2) lies wholly past the 3 x 2 image, so nothing is left after clipping.
    EXPECT_FALSE(image->createWithImageInRect(CGRectMake(5, 5, 2, 2)));
}

TEST(CGContextTests, NativeContextKeepsCairoWordsAndReadsBackOpaque) {
    auto context = CGContext::createNativeImageContext(CGSizeMake(3, 2), 2);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->width(), 6u);
    EXPECT_EQ(context->height(), 4u);
    // Rows may be padded, so word indexes by bytesPerRow rather than by width.
    EXPECT_GE(context->bytesPerRow(), 6u * 4);
    const auto word = [&](size_t x, size_t y) {
        return reinterpret_cast<const uint32_t*>(context->data() + y * context->bytesPerRow())[x];
    };
    // The last pixel, (5, 3), starts opaque black.
    EXPECT_EQ(word(5, 3), packARGB(255, 0, 0, 0)); // starts black
    context->setFillColor(1, 0.5, 0, 1);
    // At scale 2 the unit square covers pixels 0..1 in both directions; word(1, 1) being filled
    // shows the origin at the top left.
    context->fillRect(CGRectMake(0, 0, 1, 1));
    // One native word a pixel, the same as the image read back.
    EXPECT_EQ(word(1, 1), packARGB(255, 255, 128, 0));
    auto image = context->createImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelAt(1, 1), packARGB(255, 255, 128, 0));
    // Pixel (4, 2) lies outside the filled square and stays black.
    EXPECT_EQ(image->pixelAt(4, 2), packARGB(255, 0, 0, 0));
}

TEST(CGContextTests, NativeContextDrawsKeptScaledPicturesAsAnImageContextDoes) {
    // A picture with colour, soft alpha and hard edges, so filtering and edge coverage show.
    std::vector<uint32_t> pixels(40 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The left half is opaque; on the right alpha rises with y from 128, and every channel
            // is scaled by it to stay premultiplied.
            const uint8_t a = uint8_t(x < 20 ? 255 : 128 + y * 4);
            pixels[size_t(y) * 40 + size_t(x)] = packARGB(a, uint8_t((x * 6) * a / 255),
                uint8_t(((x ^ y) & 1 ? 200 : 20) * a / 255), uint8_t((y * 8) * a / 255));
        }
    auto picture = CGImage::createWithPixels(pixels, 40, 30);
    ASSERT_TRUE(picture);
    struct Case {
        double scale;
        CGRect rect;
        CGFloat alpha;
        CGInterpolationQuality quality;
    };
    // The cases mix fractional origins and sizes, scales above and below 1, partial alpha and no
    // interpolation.
    const Case cases[] = {
        {1.5, CGRectMake(6.3, 2.5, 18.7, 14), 1, CGInterpolationQuality::Default},
        {2, CGRectMake(3, 4, 20, 15), 1, CGInterpolationQuality::Default},
        {1, CGRectMake(0.5, 1.25, 40, 30), 1, CGInterpolationQuality::Default},
        {1.5, CGRectMake(2, 2, 30, 22.5), 0.5, CGInterpolationQuality::Default},
        {0.75, CGRectMake(1, 1, 40, 30), 0.8, CGInterpolationQuality::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        auto native = CGContext::createNativeImageContext(CGSizeMake(48, 40), c.scale);
        auto plain = CGContext::createImageContext(CGSizeMake(48, 40), true, c.scale);
        ASSERT_TRUE(native && plain);
        for (auto* context : {native.get(), plain.get()}) {
            context->setFillColor(0.2, 0.4, 0.6, 1);
            context->fillRect(CGRectMake(0, 0, 48, 40));
            // Both contexts get the same alpha and quality, so only their drawing paths differ.
            context->setAlpha(c.alpha);
            context->setInterpolationQuality(c.quality);
            // Twice: the second time the native context draws its kept copy.
            for (int pass = 0; pass < 2; ++pass) {
                context->saveGState();
                // Translating to the rectangle's far y edge and then flipping y maps the draw
                // rectangle (0, 0, w, h) onto the case's rectangle with y reversed.
                context->translateCTM(c.rect.origin.x, c.rect.origin.y + c.rect.size.height);
                context->scaleCTM(1, -1);
                context->drawImage(CGRectMake(0, 0, c.rect.size.width, c.rect.size.height), *picture);
                context->restoreGState();
            }
        }
        auto a = native->createImage(), b = plain->createImage();
        ASSERT_TRUE(a && b);
        // The largest difference over every pixel and each of its four bytes.
        int worst = 0;
        for (int y = 0; y < a->height(); ++y)
            for (int x = 0; x < a->width(); ++x)
                for (int shift : {0, 8, 16, 24})
                    worst = std::max(worst,
                        std::abs(
                            int((a->pixelAt(x, y) >> shift) & 255) - int((b->pixelAt(x, y) >> shift) & 255)));
        EXPECT_LE(worst, 2);
    }
}
