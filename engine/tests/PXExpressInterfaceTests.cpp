/*
 * Checks two image exports. The first re-encodes PNG bytes into a palette PNG through a working
 * directory and must leave that directory empty. The second writes a GIF from UIImages, which all
 * have to be present and of one size.
 */
#include "engine/PXExpressInterface.h"
#include "engine/PXGIF.h"
#include "engine/UIImage+ImageData.h"
#include "engine/tests/GifTestReader.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Builds a row-major ARGB image of one colour, one A, R, G, B quadruple per pixel.
std::shared_ptr<UIImage> solid(uint8_t a, uint8_t r, uint8_t g, uint8_t b, int width, int height) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < width * height; ++i)
        bytes.insert(bytes.end(), {a, r, g, b});
    return UIImageImageData::imageWithARGBData(bytes, width, height);
}

} // namespace

// A single-colour 16 x 9 image must come back pixel for pixel, less than 64 bytes larger than the
// input PNG, and with no files left behind. Bytes that are not an image give no value.
TEST(PXExpressInterfaceTests, ThumbnailReencodeAnswersThePngOfItsWorkingFile) {
    TempDir tmp;
    auto image = solid(255, 30, 60, 90, 16, 9);
    std::vector<uint8_t> png = UIImagePNGRepresentation(*image);
    auto reencoded = PXExpressInterface::processWithColorConverTo256(png, tmp.path());
    ASSERT_TRUE(reencoded.has_value());
    auto back = UIImage::imageWithData(*reencoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(UIImageImageData::ARGBData(*image), UIImageImageData::ARGBData(*back));
    EXPECT_LT(reencoded->size(), png.size() + 64) << "a single colour packs into a palette PNG";
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

    std::vector<uint8_t> junk {1, 2, 3};
    EXPECT_FALSE(PXExpressInterface::processWithColorConverTo256(junk, tmp.path()).has_value());
}

TEST(PXExpressInterfaceTests, GifOfImagesRefusesFramesOfAnotherSize) {
    TempDir dir;
    auto a = solid(255, 200, 0, 0, 6, 4), b = solid(0, 0, 0, 0, 6, 4), other = solid(255, 1, 1, 1, 4, 6);
    PXGIF writer;
    ASSERT_TRUE(writer.GifSaveUIImage({a, b}, (dir / "ok.gif").string(), 8, CGSizeMake(6.7, 4.2)));
    DecodedGif gif = decodeGif(dir / "ok.gif");
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(2u, gif.frames.size());
    EXPECT_EQ(6, gif.width);
    EXPECT_EQ((std::array<uint8_t, 3> {200, 0, 0}), gif.frames[0].colors[gif.frames[0].indexes[0]]);
    EXPECT_EQ(std::vector<uint8_t>(24, 127), gif.frames[1].indexes);

    EXPECT_FALSE(writer.GifSaveUIImage({a, other}, (dir / "mixed.gif").string(), 8, CGSizeMake(6, 4)));
    EXPECT_FALSE(writer.GifSaveUIImage({a, nullptr}, (dir / "null.gif").string(), 8, CGSizeMake(6, 4)));
    EXPECT_FALSE(writer.GifSaveUIImage({}, (dir / "none.gif").string(), 8, CGSizeMake(6, 4)));
    EXPECT_FALSE(std::filesystem::exists(dir / "mixed.gif"));
    EXPECT_FALSE(std::filesystem::exists(dir / "null.gif"));
}
