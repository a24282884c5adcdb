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

ImageCodec::PixelSize pixels(int64_t width, int64_t height) {
    return {width, height};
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
    EXPECT_EQ(pictures.work().sourcePixels, 4 * whole.count());

    auto picture = std::make_shared<const WebPicture>();
    EXPECT_EQ(pictures.decoded(first.decode, picture),
        (std::vector<std::string> {"http://h/a.png?1", "http://h/a.png?2"}));
    EXPECT_TRUE(pictures.decoded(first.decode, picture).empty()) << "a decode reports once";
    EXPECT_TRUE(pictures.decoded(99, picture).empty());
    const auto later = pictures.admit("http://h/a.png?4", body("same bytes"), whole, 400);
    EXPECT_EQ(later.verdict, Verdict::Ready);
    EXPECT_EQ(later.picture, picture);
    EXPECT_EQ(pictures.work().decodes, 4);

    // A body that did not decode is not tried again.
    const auto broken = pictures.admit("http://h/d.png", body("broken"), std::nullopt, 400);
    ASSERT_EQ(broken.verdict, Verdict::Decode);
    EXPECT_EQ(pictures.decoded(broken.decode, nullptr), (std::vector<std::string> {"http://h/d.png"}));
    const auto again = pictures.admit("http://h/d.png?again", body("broken"), std::nullopt, 400);
    EXPECT_EQ(again.verdict, Verdict::Ready);
    EXPECT_EQ(again.picture, nullptr);
}

TEST(WebPagePicturesTests, DecodesStayWithinThePagesBudgets) {
    struct Case {
        const char* name;
        ImageCodec::PixelSize whole;
        int64_t maxPixels;
        int decodes; // that fit before the budget is spent
    };
    const Case cases[] {
        {"largest pictures shown tiny: the source pixels", pixels(6324, 6324), 100, 4},
        {"pictures shown whole: the decoded bytes", pixels(2000, 1000), 2'000'000, 4},
        {"small pictures: neither", pixels(100, 100), 10'000, 64},
    };
    for (const Case& c : cases) {
        WebPagePictures pictures;
        for (int i = 0; i < c.decodes; ++i)
            EXPECT_EQ(
                pictures.admit(std::to_string(i), body(std::to_string(i)), c.whole, c.maxPixels).verdict,
                Verdict::Decode)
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
