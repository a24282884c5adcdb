/*
 * Checks the bundle's interface PNGs against the point sizes their views lay them out at, and
 * checks that the stretchable alert images stay plain along their cap lines. Both tests decode
 * each file to RGBA through libpng's simplified API and read pixels by coordinate; the size table
 * and the cap table are kept by hand and must follow any change to the art.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kBundle = ZEPA_BUNDLE_DIR;

struct Bitmap {
    int width {0};
    int height {0};
    std::vector<uint8_t> rgba;
    // Points at the RGBA bytes of (x, y): pixel (3, 1) of a 180-wide image starts at byte (180 +
    // 3) * 4 = 732.
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

std::optional<Bitmap> readBitmap(const fs::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Setting RGBA after the header is read makes libpng convert whatever colour type the file
    // stores, so at() reads every file alike.
    image.format = PNG_FORMAT_RGBA;
    Bitmap bitmap {static_cast<int>(image.width), static_cast<int>(image.height), {}};
    bitmap.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bitmap.rgba.data(), 0, nullptr)) return std::nullopt;
    return bitmap;
}

// Name without extension and size in points; the @2x file must be exactly double in each
// direction.
struct ScreenImage {
    const char* name;
    int width;
    int height;
};

// Every picture the shell, the launch cover, the home screen, the browser and the alert kit ask for
// by name, at the size in points their views lay it out.
const ScreenImage kScreenImages[] = {
    {"bg_alert", 180, 100},
    {"btn_alertview_confirm_a", 124, 44},
    {"btn_alertview_confirm_b", 124, 44},
    {"btn_alertview_cancel_a", 124, 44},
    {"btn_alertview_cancel_b", 124, 44},
    {"bg_progress", 22, 11},
    {"img_progress", 22, 11},
    {"btn_popup_close", 30, 30},
    {"home_block_sticker_a", 187, 187},
    {"home_block_sticker_b", 187, 187},
    {"home_block_comic_a", 115, 90},
    {"home_block_comic_b", 115, 90},
    {"home_block_album_a", 115, 91},
    {"home_block_album_b", 115, 91},
    {"home_block_ad_a", 121, 115},
    {"home_block_ad_b", 121, 115},
    {"home_block_setting_a", 181, 115},
    {"home_block_setting_b", 181, 115},
    {"home_block_ad", 115, 115},
    {"home_block_app_double", 230, 115},
    {"home_icon_sticker", 48, 48},
    {"home_icon_comic", 48, 48},
    {"home_icon_album", 48, 48},
    {"home_icon_setting", 48, 48},
    {"home_badge_bg", 27, 27},
    {"home_star", 36, 36},
    {"img_home_tip_new", 46, 26},
    {"img_home_tip_hot", 46, 26},
    {"img_home_flash", 187, 187},
    {"img_eggs_1", 120, 80},
    {"img_eggs_2", 120, 80},
    {"img_eggs_3", 120, 80},
    {"img_eggs_4", 120, 80},
    {"img_eggs_5", 120, 80},
    {"img_eggs_6", 120, 80},
    {"img_eggs_7", 120, 80},
    {"img_eggs_8", 120, 80},
    {"Default", 320, 480},
    {"Default-568h", 320, 568},
    {"bg_navigationbar", 320, 44},
    {"icon_nowifi", 73, 125},
    {"btn_web_close", 44, 44},
    {"btn_web_close_disabled", 44, 44},
    {"btn_web_back", 44, 44},
    {"btn_web_back_disabled", 44, 44},
    {"btn_web_forward", 44, 44},
    {"btn_web_forward_disabled", 44, 44},
    {"btn_web_refresh", 44, 44},
    {"btn_web_refresh_disabled", 44, 44},
};

// A tolerance of 6 per channel, alpha included, so near-equal neighbours still count as the same.
bool samePixel(const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 6) return false;
    return true;
}

} // namespace

TEST(ScreenArtTests, EveryNamedImageIsInTheBundleAtOneAndTwoTimesItsPointSize) {
    for (const auto& image : kScreenImages) {
        SCOPED_TRACE(image.name);
        auto normal = readBitmap(kBundle / (std::string(image.name) + ".png"));
        auto retina = readBitmap(kBundle / (std::string(image.name) + "@2x.png"));
        // ASSERT leaves the whole test at the first image missing in either size, so the images
        // after it go unchecked until it is added.
        ASSERT_TRUE(normal && retina);
        EXPECT_EQ(normal->width, image.width);
        EXPECT_EQ(normal->height, image.height);
        EXPECT_EQ(retina->width, 2 * image.width);
        EXPECT_EQ(retina->height, 2 * image.height);
    }
}

// The alert stretches its panel and buttons by repeating the column and the row at the cap: a
// decoration drawn across that line would smear into a streak, so the line matches its neighbours.
TEST(ScreenArtTests, StretchedImagesArePlainWhereTheyStretch) {
    // Cap positions in points; at 2x they double.
    struct Stretch {
        const char* name;
        int leftCap;
        int topCap;
    };
    const Stretch stretches[] = {
        {"bg_alert", 82, 33},
        {"btn_alertview_confirm_a", 62, 22},
        {"btn_alertview_confirm_b", 62, 22},
        {"btn_alertview_cancel_a", 62, 22},
        {"btn_alertview_cancel_b", 62, 22},
    };
    for (const auto& stretch : stretches)
        for (int scale : {1, 2}) {
            const std::string file = std::string(stretch.name) + (scale == 2 ? "@2x.png" : ".png");
            SCOPED_TRACE(file);
            auto bitmap = readBitmap(kBundle / file);
            ASSERT_TRUE(bitmap);
            // The checked line sits at the cap and is compared with the pixel just before it and
            // the one a point after it: bg_alert@2x checks column 164 against 163 and 166, and row
            // 66 against 65 and 68.
            const int column = stretch.leftCap * scale, row = stretch.topCap * scale;
            // Every row of the cap column and every column of the cap row must match, and the
            // first mismatch ends the test with its position.
            for (int y = 0; y < bitmap->height; ++y)
                ASSERT_TRUE(samePixel(bitmap->at(column, y), bitmap->at(column - 1, y))
                    && samePixel(bitmap->at(column, y), bitmap->at(column + scale, y)))
                    << "column " << column << " differs at row " << y;
            for (int x = 0; x < bitmap->width; ++x)
                ASSERT_TRUE(samePixel(bitmap->at(x, row), bitmap->at(x, row - 1))
                    && samePixel(bitmap->at(x, row), bitmap->at(x, row + scale)))
                    << "row " << row << " differs at column " << x;
        }
}
