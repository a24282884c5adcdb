#include "tests/support/JpegRows.h"
#include "tools/preview/LandmarkSheet.h"
#include "tools/preview/PreviewPhoto.h"

#include "engine/LocateFaceLandmarks.h"
#include "engine/UIImage+ImageData.h"
#include "kit/imagecodec/ImageCodec.h"
#include "tests/support/GroupPhotos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <jpeglib.h>

namespace fs = std::filesystem;

namespace {

const fs::path kBundle = ZEPA_BUNDLE_DIR;

std::shared_ptr<UIImage> portrait() {
    return UIImage::imageWithContentsOfFile(fs::path(ZEPA_TEST_DATA_DIR) / "photos" / "astronaut.png");
}

grouphotos::Rgba rgbaOf(const UIImage& image) {
    const std::vector<uint8_t> argb = UIImageImageData::ARGBData(image);
    grouphotos::Rgba out {
        std::vector<uint8_t>(argb.size()), int(image.size().width), int(image.size().height)};
    for (size_t i = 0; i < argb.size(); i += 4)
        out.pixels[i] = argb[i + 1], out.pixels[i + 1] = argb[i + 2], out.pixels[i + 2] = argb[i + 3],
        out.pixels[i + 3] = 255;
    return out;
}

std::shared_ptr<UIImage> imageOf(const grouphotos::Rgba& rgba) {
    std::vector<uint8_t> argb(rgba.pixels.size());
    for (size_t i = 0; i < argb.size(); i += 4)
        argb[i] = 255, argb[i + 1] = rgba.pixels[i], argb[i + 2] = rgba.pixels[i + 1],
        argb[i + 3] = rgba.pixels[i + 2];
    return UIImageImageData::imageWithARGBData(argb, rgba.width, rgba.height);
}

// The centre of the 77 landmarks of the 240 x 320 photo.
CGPoint landmarkCentre(const UIImage& photo) {
    const std::vector<uint8_t> argb = UIImageImageData::ARGBData(photo);
    const int w = int(photo.size().width), h = int(photo.size().height);
    std::vector<uint8_t> plane(size_t(w) * size_t(h));
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = uint8_t((argb[i * 4 + 1] * 77 + argb[i * 4 + 2] * 150 + argb[i * 4 + 3] * 29 + 128) >> 8);
    float points[154];
    LocateFaceLandmarks(plane.data(), w, h, 0, 0, w, h, points);
    CGPoint centre {0, 0};
    for (int i = 0; i < 77; ++i)
        centre.x += points[2 * i] / 77, centre.y += points[2 * i + 1] / 77;
    return centre;
}

// The middle of the dark (kept) part of the head mask.
CGPoint maskCentre() {
    auto mask = UIImage::imageWithContentsOfFile(kBundle / "img_headMask_01.png");
    if (!mask) return {};
    const std::vector<uint8_t> argb = UIImageImageData::ARGBData(*mask);
    const int w = int(mask->size().width), h = int(mask->size().height);
    int left = w, right = 0, top = h, bottom = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (argb[(size_t(y) * w + x) * 4 + 1] < 64)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    return {(left + right) / 2.0, (top + bottom) / 2.0};
}

// The photo written as a JPEG of width x height, scaled (bilinear) to fill the height and
// centred on grey; inks writes Adobe CMYK. Written row by row, so a 48-megapixel file needs no
// whole bitmap.
std::vector<uint8_t> jpegOf(const grouphotos::Rgba& photo, int width, int height, bool inks = false) {
    const int components = inks ? 4 : 3;
    testsupport::JpegRowsOptions options(width, height);
    options.components = components;
    options.input = inks ? JCS_CMYK : JCS_RGB;
    const double scale = double(photo.height) / height;
    const int side = int(photo.width / scale), left = (width - side) / 2;
    auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, photo.width - 1), y = std::clamp(y, 0, photo.height - 1);
        return double(photo.pixels[(size_t(y) * photo.width + x) * 4 + c]);
    };
    return testsupport::writeJpegRows(options, [&](int y, std::vector<uint8_t>& row) {
        const double v = (y + 0.5) * scale - 0.5;
        const int y0 = int(std::floor(v));
        const double fy = v - y0;
        for (int x = 0; x < width; ++x) {
            uint8_t rgb[3] = {128, 128, 128};
            const double u = (x - left + 0.5) * scale - 0.5;
            if (x >= left && x < left + side) {
                const int x0 = int(std::floor(u));
                const double fx = u - x0;
                for (int c = 0; c < 3; ++c)
                    rgb[c]
                        = uint8_t(std::lround((at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx) * (1 - fy)
                            + (at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx) * fy));
            }
            uint8_t* out = &row[size_t(x) * components];
            if (!inks) {
                std::copy_n(rgb, 3, out);
                continue;
            }
            // Adobe's inverted inks: 255 is no ink. Black takes the common part.
            const uint8_t k = std::max({rgb[0], rgb[1], rgb[2]});
            for (int c = 0; c < 3; ++c)
                out[c] = k ? uint8_t(rgb[c] * 255 / k) : 255;
            out[3] = k;
        }
    });
}

double meanDifference(const UIImage& a, const UIImage& b) {
    const auto pa = UIImageImageData::ARGBData(a), pb = UIImageImageData::ARGBData(b);
    if (pa.size() != pb.size() || pa.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < pa.size(); ++i)
        sum += std::abs(int(pa[i]) - int(pb[i]));
    return sum / double(pa.size());
}

} // namespace

// A face of 40 to 60 pixels among others: the photo is cut around the chosen face, not beside it.
TEST(PreviewPhotoTests, SmallFaceOfAGroupPhotoIsCutCentredUnderTheMask) {
    auto source = portrait();
    if (!source) GTEST_SKIP() << "scripts/setup fetches the test portrait";
    const CGPoint mask = maskCentre();
    ASSERT_GT(mask.x, 0);
    const std::vector<double> scenes[] = {{40, 50, 60}, {60, 45, 55, 40}, {50, 40}};
    uint32_t seed = 20;
    for (const auto& widths : scenes) {
        grouphotos::Rgba scene = grouphotos::scene(++seed);
        grouphotos::pasteRow(scene, rgbaOf(*source), grouphotos::kAstronautFace, widths, 5);
        auto photo = PreviewPhoto::make(*imageOf(scene));
        ASSERT_TRUE(photo) << photo.error().message;
        const CGPoint centre = landmarkCentre(*photo->photo);
        const double width = photo->photo->size().width;
        EXPECT_LT(std::hypot(centre.x - mask.x, centre.y - mask.y), width * 0.05)
            << "scene " << seed << ": landmarks at " << centre.x << ", " << centre.y;
    }
}

// A 48-megapixel phone photo decodes at half size and gives the face images of the original;
// so does a CMYK copy.
TEST(PreviewPhotoTests, HugeAndCmykJpegsGiveTheFaceOfTheOriginal) {
    auto source = portrait();
    if (!source) GTEST_SKIP() << "scripts/setup fetches the test portrait";
    auto original = PreviewPhoto::make(*source);
    ASSERT_TRUE(original) << original.error().message;
    const grouphotos::Rgba rgba = rgbaOf(*source);
    const CGPoint originalCentre = landmarkCentre(*original->photo);
    // The large photo is searched at another scale, so its face box, and with it the cut, moves
    // by a pixel or two: the face images then differ by their texture, not by their face.
    struct Case {
        const char* name;
        int width, height;
        bool inks;
        double maxDifference;
    };
    for (const Case& c : {Case {"48 megapixels", 8064, 6048, false, 24}, Case {"cmyk", 512, 512, true, 3}}) {
        SCOPED_TRACE(c.name);
        auto image = UIImage::imageWithData(jpegOf(rgba, c.width, c.height, c.inks));
        ASSERT_TRUE(image);
        EXPECT_LE(image->size().width * image->size().height, CGImage::kMaxPixels);
        auto photo = PreviewPhoto::make(*image);
        ASSERT_TRUE(photo) << photo.error().message;
        EXPECT_NEAR(photo->faceRect.origin.x, original->faceRect.origin.x, 4);
        EXPECT_NEAR(photo->faceRect.origin.y, original->faceRect.origin.y, 4);
        EXPECT_NEAR(photo->faceRect.size.width, original->faceRect.size.width, 6);
        ASSERT_EQ(photo->faces.size(), original->faces.size());
        for (size_t i = 0; i < photo->faces.size(); ++i)
            EXPECT_LT(meanDifference(*photo->faces[i], *original->faces[i]), c.maxDifference)
                << "face image " << i;
        const CGPoint centre = landmarkCentre(*photo->photo);
        EXPECT_LT(std::hypot(centre.x - originalCentre.x, centre.y - originalCentre.y), 240 * 0.03);
    }
}

TEST(PreviewPhotoTests, LandmarkSheetPutsThePointsOnTheFace) {
    auto source = portrait();
    if (!source) GTEST_SKIP() << "scripts/setup fetches the test portrait";
    auto sheet = LandmarkSheet::make(*source);
    ASSERT_TRUE(sheet) << sheet.error().message;
    ASSERT_TRUE(sheet->image);
    // Drawn larger than the photo, so the numbers of a 90-pixel face can be read.
    EXPECT_GT(sheet->image->size().width, source->size().width * 2);
    ASSERT_EQ(sheet->faces.size(), 1u);
    const auto& face = sheet->faces.front();
    const CGRect box = face.box;
    auto inside = [&](int i, double margin) {
        const double x = face.points[2 * i], y = face.points[2 * i + 1];
        return x > box.origin.x - margin && x < box.origin.x + box.size.width + margin
            && y > box.origin.y - margin && y < box.origin.y + box.size.height + margin;
    };
    for (int i : {30, 38, 39, 44, 52, 56, 59, 65}) // eyes, nose, mouth corners
        EXPECT_TRUE(inside(i, 0)) << "point " << i;
    EXPECT_LT(face.points[2 * 38], face.points[2 * 39]); // image-left pupil left of the other
    EXPECT_GT(face.points[2 * 6 + 1], face.points[2 * 52 + 1]); // chin below the nose tip

    auto noFace = UIImageImageData::imageWithARGBData(std::vector<uint8_t>(64 * 64 * 4, 255), 64, 64);
    EXPECT_FALSE(LandmarkSheet::make(*noFace));
}

// Faces side by side: the sheet draws every face with the points its stickers are made with,
// spread over that face only.
TEST(PreviewPhotoTests, LandmarkSheetDrawsTheStickersPointsForEveryFaceOfAGroup) {
    auto source = portrait();
    if (!source) GTEST_SKIP() << "scripts/setup fetches the test portrait";
    const std::vector<double> scenes[] = {{70, 60}, {60, 55, 65}};
    uint32_t seed = 40;
    for (const auto& widths : scenes) {
        grouphotos::Rgba scene = grouphotos::scene(++seed);
        grouphotos::pasteRow(scene, rgbaOf(*source), grouphotos::kAstronautFace, widths, 5);
        auto photo = imageOf(scene);
        auto sheet = LandmarkSheet::make(*photo);
        ASSERT_TRUE(sheet) << sheet.error().message;
        ASSERT_EQ(sheet->faces.size(), widths.size()) << "scene " << seed;
        for (const auto& face : sheet->faces) {
            double left = 1e9, right = -1e9, sumX = 0, sumY = 0;
            for (int i = 0; i < 77; ++i) {
                left = std::min(left, double(face.points[2 * i]));
                right = std::max(right, double(face.points[2 * i]));
                sumX += face.points[2 * i] / 77, sumY += face.points[2 * i + 1] / 77;
            }
            const CGRect& box = face.box;
            EXPECT_LT(right - left, box.size.width * 1.35)
                << "scene " << seed << ": points spread past the face";
            EXPECT_GT(right - left, box.size.width * 0.7) << "scene " << seed;
            EXPECT_NEAR(sumX, box.origin.x + box.size.width / 2, box.size.width * 0.2) << "scene " << seed;
            EXPECT_NEAR(sumY, box.origin.y + box.size.height / 2, box.size.height * 0.3) << "scene " << seed;
        }
        // The largest face's points are those of its stickers, to the last bit.
        auto stickers = PreviewPhoto::make(*photo);
        ASSERT_TRUE(stickers);
        const std::vector<float> used = stickers->sourceLandmarks();
        ASSERT_EQ(used.size(), 154u);
        EXPECT_TRUE(std::equal(used.begin(), used.end(), sheet->faces.front().points.begin()))
            << "scene " << seed;
    }
}
