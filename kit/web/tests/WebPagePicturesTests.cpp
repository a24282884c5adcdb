#include "kit/web/WebDocument.h"
#include "kit/web/WebPagePictures.h"
#include "kit/web/WebPictureBudget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Verdict = WebPagePictures::Verdict;

std::shared_ptr<const std::string> body(std::string bytes) {
    return std::make_shared<const std::string>(std::move(bytes));
}

// What admit() reads from the header of a plain PNG of that size.
ImageCodec::DecodeCost pixels(int64_t width, int64_t height) {
    return {.format = ImageCodec::Format::PNG, .size = {width, height}};
}

ImageCodec::DecodeCost interlacedPng(int64_t width, int64_t height) {
    return {.format = ImageCodec::Format::PNG, .size = {width, height}, .interlaced = true};
}

ImageCodec::DecodeCost gif(int64_t width, int64_t height) {
    return {.format = ImageCodec::Format::GIF, .size = {width, height}};
}

ImageCodec::DecodeCost gifWithFrame(int64_t width, int64_t height, int64_t frameWidth, int64_t frameHeight) {
    return {.format = ImageCodec::Format::GIF,
        .size = {width, height},
        .largestFrame = {frameWidth, frameHeight}};
}

ImageCodec::DecodeCost bmp(int64_t width, int64_t height) {
    return {.format = ImageCodec::Format::BMP, .size = {width, height}};
}

} // namespace

TEST(WebPagePicturesTests, TheSameBytesAskedAtTheSameSizeAreDecodedOnce) {
    WebPagePictures pictures;
    const auto whole = pixels(6000, 6000);
    const auto first = pictures.admit("http://h/a.png?1", body("same bytes"), whole, 400);
    ASSERT_EQ(first.verdict, Verdict::Decode);
    EXPECT_EQ(pictures.admit("http://h/a.png?2", body("same bytes"), whole, 400).verdict, Verdict::Wait);
    // Another size asked, other bytes of the same length, or other bytes: decodes of their own.
    EXPECT_EQ(pictures.admit("http://h/a.png?3", body("same bytes"), whole, 900).verdict, Verdict::Decode);
    EXPECT_EQ(pictures.admit("http://h/b.png", body("same bytez"), whole, 400).verdict, Verdict::Decode);
    EXPECT_EQ(pictures.admit("http://h/c.png", body("other"), whole, 400).verdict, Verdict::Decode);
    EXPECT_EQ(pictures.work().decodes, 4);
    EXPECT_EQ(pictures.work().sourcePixels, 4 * whole.size.count());

    auto picture = std::make_shared<const WebPicture>();
    EXPECT_EQ(pictures.decoded(first.decode, picture).urls,
        (std::vector<std::string> {"http://h/a.png?1", "http://h/a.png?2"}));
    EXPECT_TRUE(pictures.decoded(first.decode, picture).urls.empty()) << "a decode reports once";
    EXPECT_TRUE(pictures.decoded(99, picture).urls.empty());
    const auto later = pictures.admit("http://h/a.png?4", body("same bytes"), whole, 400);
    EXPECT_EQ(later.verdict, Verdict::Ready);
    EXPECT_EQ(later.picture, picture);
    EXPECT_EQ(pictures.work().decodes, 4);

    // A body that did not decode is not tried again.
    const auto broken = pictures.admit("http://h/d.png", body("broken"), pixels(10, 10), 400);
    ASSERT_EQ(broken.verdict, Verdict::Decode);
    EXPECT_EQ(pictures.decoded(broken.decode, nullptr).urls, (std::vector<std::string> {"http://h/d.png"}));
    const auto again = pictures.admit("http://h/d.png?again", body("broken"), pixels(10, 10), 400);
    EXPECT_EQ(again.verdict, Verdict::Ready);
    EXPECT_EQ(again.picture, nullptr);
}

TEST(WebPagePicturesTests, DecodesStayWithinThePagesBudgets) {
    struct Case {
        const char* name;
        ImageCodec::DecodeCost whole;
        int64_t maxPixels;
        int decodes; // that fit before the budget is spent
        Verdict admitted {Verdict::Decode};
    };
    const Case cases[] {
        {"largest pictures shown tiny: the source pixels", pixels(6324, 6324), 100, 4},
        {"pictures shown whole: the decoded bytes", pixels(2000, 1000), 2'000'000, 4},
        {"small pictures: neither", pixels(100, 100), 10'000, 64},
        {"GIFs of a tiny screen and a frame of 6000 x 6000: the frame's pixels",
            gifWithFrame(10, 10, 6000, 6000), 100, 4, Verdict::Queued},
    };
    for (const Case& c : cases) {
        WebPagePictures pictures;
        for (int i = 0; i < c.decodes; ++i)
            EXPECT_EQ(
                pictures.admit(std::to_string(i), body(std::to_string(i)), c.whole, c.maxPixels).verdict,
                c.admitted)
                << c.name << " " << i;
        if (c.decodes < 64) {
            EXPECT_EQ(pictures.admit("past", body("past"), c.whole, c.maxPixels).verdict, Verdict::OverBudget)
                << c.name;
        }
        EXPECT_LE(pictures.work().sourcePixels, WebPictureBudget::kMaxPageDecodePixels) << c.name;
        EXPECT_LE(pictures.work().pictureBytes, WebPictureBudget::kMaxPageImageBytes) << c.name;
        // A copy of a picture decoded costs nothing more, past the budget too.
        EXPECT_EQ(pictures.admit("copy", body("0"), c.whole, c.maxPixels).verdict, Verdict::Wait) << c.name;
    }
}

TEST(WebPagePicturesTests, BodiesPastTheKeptBytesAreDecodedUnshared) {
    WebPagePictures pictures;
    const std::string big(size_t(WebPagePictures::kMaxKeptBodyBytes), 'b');
    const auto whole = pixels(10, 10);
    ASSERT_EQ(pictures.admit("big", body(big), whole, 100).verdict, Verdict::Decode);
    ASSERT_EQ(pictures.admit("small", body("s"), whole, 100).verdict, Verdict::Decode);
    EXPECT_EQ(pictures.admit("big again", body(big), whole, 100).verdict, Verdict::Wait);
    EXPECT_EQ(pictures.admit("small again", body("s"), whole, 100).verdict, Verdict::Decode);
    EXPECT_EQ(pictures.work().decodes, 3);
}

// A page of 12 interlaced PNGs of 4000 x 4000 pixels shown at 10 x 10 (or GIFs whose screen is that
// large), each another file under every budget, held about 137 MB for each decode, and eight
// workers ran them at once: 763 MB. Decodes that hold their whole picture are named so that the
// web view starts them in the program's one turn for them; the others do not wait for it. An
// interlaced PNG is shrunk as its passes come, never held whole.
TEST(WebPagePicturesTests, DecodesThatHoldTheWholePictureAreNamed) {
    WebPagePictures pictures;
    const auto first = pictures.admit("g1", body("g1"), gif(4000, 4000), 400);
    const auto second = pictures.admit("b2", body("b2"), bmp(4000, 4000), 400);
    const auto framed = pictures.admit("g3", body("g3"), gifWithFrame(10, 10, 3000, 3000), 400);
    EXPECT_EQ(first.verdict, Verdict::Queued);
    EXPECT_EQ(second.verdict, Verdict::Queued);
    EXPECT_EQ(framed.verdict, Verdict::Queued) << "a frame far larger than its screen is held whole";
    EXPECT_EQ(pictures.admit("copy of g1", body("g1"), gif(4000, 4000), 400).verdict, Verdict::Wait);
    // Row by row, pass by pass, or small enough to be the result: no turn to wait for.
    EXPECT_EQ(pictures.admit("plain", body("p"), pixels(4000, 4000), 400).verdict, Verdict::Decode);
    EXPECT_EQ(pictures.admit("i", body("i"), interlacedPng(4000, 4000), 400).verdict, Verdict::Decode);
    EXPECT_EQ(pictures.admit("small", body("s"), gif(20, 20), 400).verdict, Verdict::Decode);
    EXPECT_EQ(pictures.work().decodes, 6);
    EXPECT_EQ(pictures.work().wholeDecodes, 3);

    auto picture = std::make_shared<const WebPicture>();
    EXPECT_EQ(pictures.decoded(first.decode, picture).urls, (std::vector<std::string> {"g1", "copy of g1"}));
    EXPECT_EQ(pictures.admit("copy of g1 later", body("g1"), gif(4000, 4000), 400).verdict, Verdict::Ready);
}
