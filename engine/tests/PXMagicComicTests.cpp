/*
 * Tests PXMagicComic's comic filter. Each test installs a temporary resource bundle holding a face
 * mask and a dodge texture, builds a synthetic photo, and runs KobuFilter or cartoonFace with an
 * injected face finder. It then decodes the written PNG and checks its alpha and colour. The first
 * test compares against a plain-loop version of the line formulas; the others cover texture
 * extremes, mask placement from eye distance, the face-found flag, and refusals. A ComicBundle
 * must stay alive across the filter call, because it is what points the main bundle at its
 * textures.
 */
#include "engine/ComicTables.h"
#include "engine/FaceSkinTables.h"
#include "engine/PXMagicComic.h"
#include "engine/UIImage+ImageData.h"
#include "kit/foundation/NSBundle.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

namespace {

using Features = std::optional<std::vector<CIFaceFeature>>;

// Packs each 0xAARRGGBB callback value into ARGB bytes, alpha first, so 0xFF808080 becomes FF 80
// 80 80, then writes it through the engine's own PNG encoder.
void writePng(const std::filesystem::path& path, int w, int h, uint32_t (*pixel)(int x, int y)) {
    std::vector<uint8_t> argb(size_t(w * h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p = pixel(x, y);
            uint8_t* d = &argb[size_t(y * w + x) * 4];
            d[0] = uint8_t(p >> 24), d[1] = uint8_t(p >> 16), d[2] = uint8_t(p >> 8), d[3] = uint8_t(p);
        }
    }
    auto bytes = UIImagePNGRepresentation(*UIImageImageData::imageWithARGBData(argb, w, h));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t white(int, int) {
    return 0xFFFFFFFF;
}
uint32_t black(int, int) {
    return 0xFF000000;
}
// Grey level x + y, capped at 255: (100, 50) gives 150 in each channel, and on the 256-pixel
// texture every pixel with x + y ≥ 255 is white.
uint32_t gradientDodge(int x, int y) {
    uint32_t v = uint32_t(std::min(255, x + y));
    return 0xFF000000 | v << 16 | v << 8 | v;
}

/// A bundle folder with the two textures, installed as the resource folder for one test.
class ComicBundle {
public:
    // A null mask or dodge callback leaves that file out of the bundle, and a dodgeSize other than
    // 256 gives a texture the refusal test expects the filter to reject.
    ComicBundle(uint32_t (*mask)(int, int), uint32_t (*dodge)(int, int), int dodgeSize = 256) {
        std::filesystem::create_directories(m_dir / "PXZEPA.bundle");
        if (mask) writePng(m_dir / "PXZEPA.bundle" / "FaceMask4.png", 64, 64, mask);
        if (dodge) writePng(m_dir / "PXZEPA.bundle" / "PSLinearDodge.png", dodgeSize, dodgeSize, dodge);
        // While several bundles are alive, the one built last is used; each destructor resets the
        // path to testBundleDir, so overlapping bundles in one test still end on the test folder.
        NSBundle::setMainBundlePath(m_dir.path());
    }
    ~ComicBundle() { NSBundle::setMainBundlePath(testBundleDir()); }
    std::filesystem::path output() const { return m_dir / "comic.png"; }

private:
    TempDir m_dir;
};

// Opaque pixels whose three colour channels share a base in 0..199 plus their own 0..55, so a
// value peaks at 254 and never wraps; the seed makes every run identical.
std::shared_ptr<UIImage> randomPhoto(int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> argb(size_t(w * h) * 4);
    for (size_t i = 0; i < argb.size(); i += 4) {
        argb[i] = 255;
        uint8_t base = uint8_t(random() % 200);
        for (int c = 1; c < 4; ++c)
            argb[i + size_t(c)] = uint8_t(base + random() % 56);
    }
    return UIImageImageData::imageWithARGBData(argb, w, h);
}

// A fake finder reporting one face covering the whole searched image, eyes at the given points;
// bothEyes false only clears the right-eye flag, keeping its coordinates.
PXMagicComic::FaceFinder eyesAt(double leftX, double rightX, double y, bool bothEyes = true) {
    return [=](const std::shared_ptr<CIImage>& image) -> Features {
        CIFaceFeature face;
        face.bounds = CGRectMake(0, 0, image->width(), image->height());
        face.hasLeftEyePosition = true;
        face.leftEyePosition = CGPointMake(leftX, y);
        face.hasRightEyePosition = bothEyes;
        face.rightEyePosition = CGPointMake(rightX, y);
        return std::vector<CIFaceFeature> {face};
    };
}

// Returns an empty list of faces rather than no answer at all.
PXMagicComic::FaceFinder noFace() {
    return [](const std::shared_ptr<CIImage>&) -> Features { return std::vector<CIFaceFeature> {}; };
}

// Two passes, horizontal then vertical, each weighting offset k by r + 1 - |k| with edges clamped;
// the weights sum to (r + 1)², so for r = 1 they are 1, 2, 1 over 4, and a row 0, 4, 8 gives (0 +
// 8 + 8) / 4 = 4 at its centre, truncated.
std::vector<uint8_t> naiveBlur(std::vector<uint8_t> plane, int w, int h, int r) {
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint8_t> out(plane.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                long sum = 0;
                for (int k = -r; k <= r; ++k) {
                    int sx = pass == 0 ? std::clamp(x + k, 0, w - 1) : x;
                    int sy = pass == 0 ? y : std::clamp(y + k, 0, h - 1);
                    // A long holds the sum: at most 255 · (r + 1)², 113,355 for r = 20.
                    sum += long(r + 1 - std::abs(k)) * plane[size_t(sy * w + sx)];
                }
                out[size_t(y * w + x)] = uint8_t(sum / ((r + 1) * (r + 1)));
            }
        }
        // The second pass must read the first pass's output, so the plane is replaced between
        // passes.
        plane = out;
    }
    return plane;
}

// Straight RGBA bytes of the written file.
std::vector<uint8_t> readRgba(const std::filesystem::path& path, unsigned& w, unsigned& h) {
    unsigned char* data = nullptr;
    // lodepng returns 0 on success and gives straight RGBA in memory it allocated with malloc,
    // hence the free below.
    EXPECT_EQ(lodepng_decode32_file(&data, &w, &h, path.c_str()), 0u);
    std::vector<uint8_t> rgba(data, data + size_t(w) * h * 4);
    std::free(data);
    return rgba;
}

} // namespace

TEST(PXMagicComicTests, LineAlphaMatchesNaiveReference) {
    ComicBundle bundle(white, gradientDodge);
    const int w = 40, h = 30;
    auto photo = randomPhoto(w, h, 11);
    auto source = UIImageImageData::ARGBData(*photo);

    // The filter's formulas, step by step, with plain loops.
    std::vector<uint8_t> g(size_t(w * h)), l(size_t(w * h)), alpha(size_t(w * h));
    // Byte 2 of each ARGB pixel, the green channel.
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = source[i * 4 + 2];
    auto gb = naiveBlur(g, w, h, 20);
    for (size_t i = 0; i < g.size(); ++i) {
        // A high-pass around 128: a blurred 100 over an original 90 gives 138.
        int v = std::clamp(int(gb[i]) - int(g[i]) + 128, 0, 255);
        int smoothed[3];
        for (int c = 0; c < 3; ++c) {
            // Moves each channel from its curve value s back toward the original by
            // kSkinKeepWeight[v] / 255: weight 255 keeps the original, 0 gives s, and the result
            // is floored.
            int value = source[i * 4 + 1 + size_t(c)], s = engine::kSmoothingCurve[value];
            smoothed[c]
                = int(std::floor((255.0 * s + double(value - s) * engine::kSkinKeepWeight[v]) / 255.0));
        }
        // Lightness as the truncated mean of the largest and smallest smoothed channel.
        l[i] = uint8_t((std::min({smoothed[0], smoothed[1], smoothed[2]})
                           + std::max({smoothed[0], smoothed[1], smoothed[2]}))
            / 2);
    }
    auto lb = naiveBlur(l, w, h, 16);
    for (size_t i = 0; i < l.size(); ++i) {
        // The pixel plus the inverse of its blur, capped: any pixel at least as light as its
        // surroundings reaches 255.
        int d = std::min(255, l[i] + 255 - lb[i]);
        // Squared and scaled back to 0..255, rounded: d = 128 gives 16384 / 255 = 64.25, so 64.
        int square = int(std::lround(d * d / 255.0));
        alpha[i] = engine::kLineCurve[(255 - square) * 255 / 255];
    }
    alpha = naiveBlur(alpha, w, h, 2);

    // The reference holds no term for the mask or dodge texture, yet every pixel's alpha must
    // match it exactly, and RGB must be the requested 65, 31, 1.
    auto result
        = PXMagicComic(noFace()).KobuFilter(*photo, CGRectMake(0, 0, w, h), bundle.output(), 65, 31, 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), CGSizeMake(w, h));
    unsigned fw = 0, fh = 0;
    auto rgba = readRgba(bundle.output(), fw, fh);
    ASSERT_EQ(rgba.size(), alpha.size() * 4);
    for (size_t i = 0; i < alpha.size(); ++i) {
        ASSERT_EQ(rgba[i * 4 + 3], alpha[i]) << "pixel " << i;
        ASSERT_EQ(rgba[i * 4], 65);
        ASSERT_EQ(rgba[i * 4 + 1], 31);
        ASSERT_EQ(rgba[i * 4 + 2], 1);
    }
}

TEST(PXMagicComicTests, DodgeExtremesGiveNoLineOrFullLine) {
    ComicBundle full(white, black); // D = 0 under a white mask: line curve[255] = 255
    auto photo = randomPhoto(20, 20, 5);
    PXMagicComic comic(noFace());
    ASSERT_TRUE(comic.KobuFilter(*photo, CGRectMake(0, 0, 20, 20), full.output()));
    unsigned w = 0, h = 0;
    auto rgba = readRgba(full.output(), w, h);
    for (size_t i = 3; i < rgba.size(); i += 4)
        ASSERT_EQ(rgba[i], 255);
    EXPECT_EQ(rgba[0], 95); // the default colour
    EXPECT_EQ(rgba[1], 63);
    EXPECT_EQ(rgba[2], 24);

    ComicBundle none(white, white); // D = 255: no line
    ASSERT_TRUE(comic.KobuFilter(*photo, CGRectMake(0, 0, 20, 20), none.output()));
    rgba = readRgba(none.output(), w, h);
    for (size_t i = 3; i < rgba.size(); i += 4)
        ASSERT_EQ(rgba[i], 0);
}

TEST(PXMagicComicTests, EyeDistancePlacesTheMask) {
    ComicBundle bundle(white, black);
    auto photo = randomPhoto(400, 420, 9);
    const CGRect crop = CGRectMake(20, 30, 360, 360);
    // Gives an empty list when the filter refuses, so the comparison below fails instead of
    // reading a missing file.
    auto alphaAt = [&](const PXMagicComic::FaceFinder& finder, std::vector<std::pair<int, int>> points) {
        std::vector<int> values;
        if (!PXMagicComic(finder).KobuFilter(*photo, crop, bundle.output())) return values;
        unsigned w = 0, h = 0;
        auto rgba = readRgba(bundle.output(), w, h);
        for (auto [x, y] : points)
            values.push_back(rgba[(size_t(y) * w + size_t(x)) * 4 + 3]);
        return values;
    };
    // 100 apart: a centred 300 x 300 square (30..329); outside only the final blur reaches.
    EXPECT_EQ(alphaAt(eyesAt(130, 230, 200), {{180, 180}, {27, 180}, {180, 332}, {5, 5}, {32, 180}}),
        (std::vector<int> {255, 0, 0, 0, 255}));
    // 150 apart: 450 is held to 360, the mask fills the canvas; one eye or none: the same.
    for (const auto& finder : {eyesAt(100, 250, 200), eyesAt(100, 250, 200, false), noFace()})
        EXPECT_EQ(alphaAt(finder, {{5, 5}, {180, 180}, {355, 355}}), (std::vector<int> {255, 255, 255}));
}

TEST(PXMagicComicTests, EyesAtOneXDrawTheFaceUnderAMaskOverTheWholeCrop) {
    ComicBundle bundle(white, black); // lines wherever the mask lets them through
    auto photo = randomPhoto(400, 420, 3);
    const auto alphaOf = [&](const PXMagicComic::FaceFinder& finder, CGRect crop) {
        std::vector<uint8_t> alpha;
        auto result = PXMagicComic(finder).KobuFilter(*photo, crop, bundle.output(), 65, 31, 1);
        // A wrong output size also gives an empty list, which the size assertion below reports.
        if (!result || result->size() != crop.size) return alpha;
        unsigned w = 0, h = 0;
        auto rgba = readRgba(bundle.output(), w, h);
        for (size_t i = 3; i < rgba.size(); i += 4)
            alpha.push_back(rgba[i]);
        return alpha;
    };
    // An even and an odd crop width: the eyes give no distance, so the face is drawn as when
    // no eyes were found, not left blank nor cut to a column one pixel wide.
    for (const CGRect crop : {CGRectMake(20, 30, 360, 360), CGRectMake(0, 0, 51, 37)}) {
        const auto sameX = alphaOf(eyesAt(20, 20, 10), crop);
        ASSERT_EQ(sameX.size(), size_t(crop.size.width * crop.size.height)) << crop.size.width;
        EXPECT_EQ(sameX, alphaOf(noFace(), crop)) << crop.size.width;
        // With a white mask and a black dodge texture, full coverage means every pixel is 255.
        EXPECT_EQ(*std::min_element(sameX.begin(), sameX.end()), 255) << crop.size.width;
    }
}

TEST(PXMagicComicTests, TellsWhetherTheCropHeldAFace) {
    ComicBundle bundle(white, black);
    auto photo = randomPhoto(60, 60, 4);
    const struct {
        PXMagicComic::FaceFinder finder;
        bool found;
    } cases[] = {{eyesAt(20, 40, 30), true}, {eyesAt(20, 40, 30, false), true}, {noFace(), false}};
    for (const auto& c : cases) {
        auto cartoon
            = PXMagicComic(c.finder).cartoonFace(*photo, CGRectMake(0, 0, 60, 60), bundle.output(), 1, 2, 3);
        ASSERT_TRUE(cartoon.image);
        EXPECT_EQ(cartoon.faceFound, c.found);
    }
    // No writable output path means no image, even when a face is found.
    EXPECT_FALSE(PXMagicComic(eyesAt(20, 40, 30))
                     .cartoonFace(*photo, CGRectMake(0, 0, 60, 60), "/no/such/folder/comic.png", 1, 2, 3)
                     .image);
}

// The face is searched around the crop too, and counts when its box is centred in the crop: a
// face filling the crop reaches past its edges, where a search of the crop alone misses it.
TEST(PXMagicComicTests, CountsAFaceCentredInTheCropSearchedAroundIt) {
    ComicBundle bundle(white, black);
    auto photo = randomPhoto(300, 300, 5);
    // The surroundings add half the crop on each side, so the finder must see 200 × 200, with the
    // crop at 50..150 inside it.
    const CGRect crop = CGRectMake(100, 100, 100, 100); // surroundings: 50..250 both ways
    auto face = [](CGRect bounds) {
        CIFaceFeature feature;
        feature.bounds = bounds; // in the searched picture, bottom-left origin
        return feature;
    };
    // Box centres in searched coordinates: (100, 100) lies in 50..150; (20, 170) does not; in the
    // third case (45, 145) misses while (100, 100) counts.
    const struct {
        const char* what;
        std::vector<CIFaceFeature> faces;
        bool found;
    } cases[] = {
        {"larger than the crop, centred in it", {face(CGRectMake(10, 10, 180, 180))}, true},
        {"beside the crop", {face(CGRectMake(0, 150, 40, 40))}, false},
        {"a larger face beside it, one in it",
            {face(CGRectMake(0, 100, 90, 90)), face(CGRectMake(80, 80, 40, 40))}, true},
    };
    for (const auto& c : cases) {
        CGSize searched {};
        // Records the size of the picture handed to the finder, so each case can check what was
        // searched.
        const PXMagicComic::FaceFinder finder = [&](const std::shared_ptr<CIImage>& image) -> Features {
            searched = CGSizeMake(image->width(), image->height());
            return c.faces;
        };
        const auto cartoon = PXMagicComic(finder).cartoonFace(*photo, crop, bundle.output(), 1, 2, 3);
        ASSERT_TRUE(cartoon.image) << c.what;
        EXPECT_EQ(cartoon.image->size(), crop.size) << c.what;
        EXPECT_EQ(cartoon.faceFound, c.found) << c.what;
        EXPECT_EQ(searched, CGSizeMake(200, 200)) << c.what;
    }
}

TEST(PXMagicComicTests, RefusalsInsteadOfOutOfBoundsReads) {
    auto photo = randomPhoto(50, 50, 1);
    {
        ComicBundle bundle(white, black);
        PXMagicComic comic(noFace());
        // A crop entirely outside the 50 × 50 photo is refused, not clamped to an empty picture.
        EXPECT_FALSE(comic.KobuFilter(*photo, CGRectMake(60, 60, 20, 20), bundle.output())); // crop outside
        EXPECT_FALSE(comic.KobuFilter(*photo, CGRectMake(0, 0, 50, 50), "/no/such/folder/comic.png"));
        // A crop reaching past the photo is clipped to it.
        auto clipped = comic.KobuFilter(*photo, CGRectMake(30, 40, 40, 40), bundle.output());
        ASSERT_TRUE(clipped);
        // Clipped to the photo's edge: 50 - 30 = 20 wide, 50 - 40 = 10 high.
        EXPECT_EQ(clipped->size(), CGSizeMake(20, 10));
    }
    {
        // A 128-pixel dodge texture instead of 256 is refused.
        ComicBundle wrongSize(white, black, 128);
        EXPECT_FALSE(PXMagicComic(noFace()).KobuFilter(*photo, CGRectMake(0, 0, 50, 50), wrongSize.output()));
    }
    {
        // A missing dodge texture is refused, unlike a missing mask below.
        ComicBundle noDodge(white, nullptr);
        EXPECT_FALSE(PXMagicComic(noFace()).KobuFilter(*photo, CGRectMake(0, 0, 50, 50), noDodge.output()));
    }
    {
        ComicBundle noMask(nullptr, black); // the canvas stays black: a fully transparent answer
        auto result = PXMagicComic(noFace()).KobuFilter(*photo, CGRectMake(0, 0, 50, 50), noMask.output());
        ASSERT_TRUE(result);
        unsigned w = 0, h = 0;
        auto rgba = readRgba(noMask.output(), w, h);
        for (size_t i = 3; i < rgba.size(); i += 4)
            ASSERT_EQ(rgba[i], 0);
    }
}
