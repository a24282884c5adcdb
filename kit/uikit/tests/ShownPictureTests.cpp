/*
 * Checks two things: the pixel budget that ShownPicture::inBox works out for a box size in points,
 * and how a rule decodes picture files against that budget. The first test checks the kept and
 * source-pixel limits from a table of boxes. The second writes generated PNGs and one plain-text
 * file into a temporary folder. Each file goes through decodeFile, which returns either an image
 * or an error with a message. Refusals are also expected to log a warning on stderr, which the
 * test captures.
 */
#include "kit/uikit/ShownPicture.h"

#include "kit/imagecodec/tests/GeneratedPng.h"
#include "kit/uikit/UIImage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// In every row, maxSourcePixels is 16 times keptPixels, capped at 4,000,000. For example, 400*400
// = 160,000 times 16 gives 2,560,000, while 640*640*16 would be over the cap. keptPixels itself is
// capped at 1 << 20. An empty box still keeps one pixel.
TEST(ShownPictureTests, BoxesGiveWhatIsKeptAndWhatIsRefusedUnread) {
    struct Case {
        const char* name;
        CGSize points;
        int64_t kept, source;
    };
    const Case cases[] = {
        {"packet icon", {50, 50}, 400 * 400, 16 * 400 * 400},
        {"shop thumbnail", {80, 80}, 640 * 640, 4'000'000},
        {"a screen keeps a million", {320, 568}, 1 << 20, 4'000'000},
        {"empty box: one pixel", {0, 0}, 1, 16},
        {"a box beyond the bitmap cap", {1e9, 1e9}, 1 << 20, 4'000'000},
    };
    for (const Case& c : cases) {
        const auto rule = ShownPicture::inBox(c.points);
        EXPECT_EQ(rule.keptPixels, c.kept) << c.name;
        EXPECT_EQ(rule.maxSourcePixels, c.source) << c.name;
    }
}

// A picture larger than the box keeps shrunk, in the points of the whole picture; a far larger
// one, and a file that is no picture, are refused with the reason.
TEST(ShownPictureTests, FilesDecodeTowardsTheBoxOrAreRefused) {
    TempDir folder;
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder.path() / name, std::ios::binary) << bytes;
        return folder.path() / name;
    };
    // This rule keeps 160,000 pixels and refuses sources above 2,560,000, the figure that appears
    // in the refusal message below.
    const auto rule = ShownPicture::inBox({50, 50});
    const auto large = write("large@2x.png", plainPng(1200, 900, 255, 0, 0));
    const auto fits = write("fits.png", plainPng(44, 44, 0, 0, 255));
    const auto huge = write("huge.png", plainPng(2000, 2000, 0, 255, 0));
    const auto text = write("text.png", "not a picture at all");

    // The source is 1,200,000 × 900 = 1,080,000 pixels, which is under the source cap, so it is
    // decoded. It shrinks to 400×300 = 120,000 pixels, within the 160,000 kept. The size stays
    // 600×450 points, because the @2x name halves the 1200×900 pixels.
    auto shrunk = rule.decodeFile(large);
    ASSERT_TRUE(shrunk) << shrunk.error().message;
    EXPECT_EQ((*shrunk)->cgImage()->width(), 400);
    EXPECT_EQ((*shrunk)->cgImage()->height(), 300);
    EXPECT_NEAR((*shrunk)->size().width, 600, 1e-9);
    EXPECT_NEAR((*shrunk)->size().height, 450, 1e-9);
    // The centre pixel still holds the file's fill colour after the shrink.
    EXPECT_EQ((*shrunk)->cgImage()->pixelAt(200, 150), 0xffff0000u);

    // At 44×44 the file already fits the box, so it keeps its pixels. Its name carries no @2x, so
    // the scale stays 1.
    auto whole = rule.decodeFile(fits);
    ASSERT_TRUE(whole);
    EXPECT_EQ((*whole)->cgImage()->width(), 44);
    EXPECT_DOUBLE_EQ((*whole)->scale(), 1);

    // Stderr is captured across all three refusals so the warning for the oversized file can be
    // searched for afterwards.
    testing::internal::CaptureStderr();
    // 2000×2000 = 4,000,000 source pixels is above this rule's 2,560,000, so the file is refused
    // without being decoded.
    auto refused = rule.decodeFile(huge);
    auto notPicture = rule.decodeFile(text);
    auto missing = rule.decodeFile(folder.path() / "missing.png");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "png: too large (2000 x 2000, more than 2560000 pixels)");
    EXPECT_NE(log.find("warning [picture] " + huge.string() + " refused: png: too large"), std::string::npos)
        << log;
    EXPECT_FALSE(notPicture);
    EXPECT_FALSE(missing);
}

} // namespace
