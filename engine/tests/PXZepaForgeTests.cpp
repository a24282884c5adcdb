#include "engine/PXExpressInterface.h"
#include "engine/PXZepaForge.h"
#include "engine/UIImage+ImageData.h"
#include "engine/tests/TemplateWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Pixel = std::array<uint8_t, 4>; // A, R, G, B

std::shared_ptr<UIImage> imageOf(const std::vector<Pixel>& pixels, int width, int height) {
    std::vector<uint8_t> bytes;
    for (const Pixel& p : pixels)
        bytes.insert(bytes.end(), p.begin(), p.end());
    return UIImageImageData::imageWithARGBData(bytes, width, height);
}

std::shared_ptr<UIImage> solid(Pixel p, int width, int height) {
    return imageOf(std::vector<Pixel>(static_cast<size_t>(width) * height, p), width, height);
}

// A 4 x 3 opaque picture whose every pixel differs.
std::shared_ptr<UIImage> pattern(int width = 4, int height = 3) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back({255, uint8_t(x * 20), uint8_t(y * 30), uint8_t(7 + x + y)});
    return imageOf(pixels, width, height);
}

// Six face images: a pattern, then five solid colours.
std::vector<std::shared_ptr<UIImage>> faces(std::shared_ptr<UIImage> first = pattern()) {
    std::vector<std::shared_ptr<UIImage>> list {std::move(first)};
    for (int i = 1; i < 6; ++i)
        list.push_back(solid({255, uint8_t(40 * i), 0, uint8_t(255 - 40 * i)}, 2, 2));
    return list;
}

std::vector<Pixel> pixelsOf(const tagStructPXData* slot) {
    std::vector<Pixel> out;
    if (!slot) return out;
    for (size_t i = 0; i + 3 < slot->pixels.size(); i += 4)
        out.push_back({slot->pixels[i], slot->pixels[i + 1], slot->pixels[i + 2], slot->pixels[i + 3]});
    return out;
}

std::vector<Pixel> pixelsOf(const UIImage& image) {
    tagStructPXData slot;
    UIImageImageData::ARGBDataInto(image, slot.pixels);
    return pixelsOf(&slot);
}

std::vector<uint8_t> pngOf(const std::vector<Pixel>& argb, unsigned width, unsigned height) {
    std::vector<uint8_t> rgba;
    for (const Pixel& p : argb)
        rgba.insert(rgba.end(), {p[1], p[2], p[3], p[0]});
    return TemplateWriter::png(rgba, width, height);
}

struct Run {
    PXZepaForge forge;
    int result {0};
};

std::unique_ptr<Run> run(const TemplateWriter& writer,
    const std::vector<std::shared_ptr<UIImage>>& list = faces(), std::shared_ptr<UIImage> headMask = nullptr,
    engine::ExpressLimits limits = {}) {
    auto r = std::make_unique<Run>();
    r->forge = PXZepaForge(limits);
    r->result = r->forge.loadBytes(list, writer.data(), headMask);
    return r;
}

} // namespace

TEST(PXZepaForgeTests, CopyFreeAndFaceOps) {
    auto list = faces();
    auto r = run(TemplateWriter(2, 6, 4)
                     .face(1, 3) // slot 1 := face 3
                     .copy(2, 1) // slot 2 := copy of slot 1
                     .copy(3, 3) // empty slot 3 filled with face 0
                     .face(4, 5)
                     .copy(4, 0) // src 0 empties slot 4
                     .face(5, 2)
                     .free(5),
        list);
    ASSERT_EQ(PXZepaForge::Read, r->result);
    EXPECT_EQ(pixelsOf(*list[3]), pixelsOf(r->forge.slot(1)));
    EXPECT_EQ(pixelsOf(*list[3]), pixelsOf(r->forge.slot(2)));
    EXPECT_EQ(pixelsOf(*list[0]), pixelsOf(r->forge.slot(3)));
    EXPECT_EQ(4, r->forge.slot(3)->width);
    EXPECT_FALSE(r->forge.slot(4)->filled);
    EXPECT_FALSE(r->forge.slot(5)->filled);
    EXPECT_EQ(0, r->forge.slot(5)->width);
}

TEST(PXZepaForgeTests, FrameAccessThroughTheFacade) {
    TempDir dir;
    auto list = faces();
    TemplateWriter(2, 4, 3, 7).face(1, 1).face(2, 4).writeTo(dir / "t.efc");
    PXExpressInterface express;
    express.LoadExpressFile(list, dir / "t.efc", dir / "no-mask.png");
    EXPECT_EQ(express.loadResult(), PXZepaForge::Read);
    EXPECT_EQ(3, express.getResultCount());
    EXPECT_EQ(7, express.getDeltaTime());
    auto frame = express.getResultData(1);
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixelsOf(*list[4]), pixelsOf(*frame));
    EXPECT_FALSE(express.getResultData(2)) << "a result slot no op wrote";
    EXPECT_FALSE(express.getResultData(3)) << "index equal to the count";
    EXPECT_FALSE(express.getResultData(-1));

    PXExpressInterface missing;
    missing.LoadExpressFile(list, dir / "absent.efc", dir / "no-mask.png");
    EXPECT_EQ(missing.loadResult(), PXZepaForge::NotOpened);
    EXPECT_EQ(0, missing.getResultCount());
    EXPECT_EQ(10, missing.getDeltaTime());

    // A refusal is told apart from a template that made no frames.
    const std::vector<uint8_t> broken {'E', 'F', 'C', 0};
    std::ofstream(dir / "broken.efc", std::ios::binary)
        .write(reinterpret_cast<const char*>(broken.data()), static_cast<std::streamsize>(broken.size()));
    PXExpressInterface refused;
    refused.LoadExpressFile(list, dir / "broken.efc", dir / "no-mask.png");
    EXPECT_EQ(refused.loadResult(), PXZepaForge::Refused);
    EXPECT_EQ(0, refused.getResultCount());
}

TEST(PXZepaForgeTests, HeadMaskLoadsIntoTheLastSlot) {
    TempDir dir;
    auto mask = solid({255, 1, 2, 3}, 3, 2);
    TemplateWriter::writeFile(dir / "mask.png", UIImagePNGRepresentation(*mask));
    TemplateWriter(2, 3, 1).copy(1, 3).writeTo(dir / "t.efc");
    PXExpressInterface express;
    express.LoadExpressFile(faces(), dir / "t.efc", dir / "mask.png");
    ASSERT_TRUE(express.getResultData(0));
    EXPECT_EQ(pixelsOf(*mask), pixelsOf(*express.getResultData(0)));

    // Without a mask image the last slot is filled with face 0 when read.
    auto r = run(TemplateWriter(2, 3, 1).copy(1, 3));
    EXPECT_EQ(pixelsOf(*faces()[0]), pixelsOf(r->forge.slot(1)));
}

TEST(PXZepaForgeTests, EmbeddedPicturesKeepStraightAlphaAndUndecodableOnesAreZeroSized) {
    std::vector<Pixel> argb {{255, 200, 10, 20}, {0, 0, 0, 0}};
    std::vector<uint8_t> gifBytes {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
    auto r = run(TemplateWriter(2, 5, 4)
                     .embed(1, pngOf(argb, 2, 1))
                     .embed(2, gifBytes) // a GIF with no picture in it
                     .copy(3, 2) // a 0 x 0 picture is not empty: no face 0 filling
                     .embed(4, {1, 2, 3}));
    ASSERT_EQ(PXZepaForge::Read, r->result);
    EXPECT_EQ(argb, pixelsOf(r->forge.slot(1)));
    for (int slot : {2, 3, 4}) {
        EXPECT_TRUE(r->forge.slot(slot)->filled) << slot;
        EXPECT_EQ(0, r->forge.slot(slot)->width) << slot;
    }

    auto jpeg = UIImageJPEGRepresentation(*pattern(8, 5), 0.9);
    auto j = run(TemplateWriter(2, 2, 1).embed(1, jpeg));
    EXPECT_EQ(8, j->forge.slot(1)->width);
    EXPECT_EQ(5, j->forge.slot(1)->height);
}

TEST(PXZepaForgeTests, EmbeddedGIFAndBMPPicturesDecodeAsPNGsDo) {
    // 2 x 1, red then blue: a GIF with a two-colour palette, and a BMP of 24-bit rows.
    const std::vector<uint8_t> gif {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0,
        0xFF, 0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0, 0x3B};
    std::vector<uint8_t> bmp {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0,
        0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0};
    bmp.insert(bmp.end(), {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}); // B, G, R per pixel, padded to 4 bytes
    const std::vector<Pixel> redThenBlue {{255, 255, 0, 0}, {255, 0, 0, 255}};
    auto r = run(TemplateWriter(2, 3, 2).embed(1, gif).embed(2, bmp));
    ASSERT_EQ(PXZepaForge::Read, r->result);
    EXPECT_EQ(redThenBlue, pixelsOf(r->forge.slot(1)));
    EXPECT_EQ(redThenBlue, pixelsOf(r->forge.slot(2)));

    // Their headers are read before decoding too: a GIF announcing 20000 x 20000 is refused.
    std::vector<uint8_t> huge = gif;
    huge[6] = huge[8] = 0x20;
    huge[7] = huge[9] = 0x4E;
    EXPECT_EQ(PXZepaForge::Refused, run(TemplateWriter(2, 2, 1).embed(1, huge))->result);
}

TEST(PXZepaForgeTests, MaskMakesTransparentWhiteWhereRedIsFullAndAlphaFromRedElsewhere) {
    // Mask 4 x 1 with red 255, 254, 0 and 128; source 2 x 1, stretched to 4 x 1.
    auto list = faces(imageOf({{255, 11, 12, 13}, {255, 21, 22, 23}}, 2, 1));
    list[1] = imageOf({{255, 255, 0, 0}, {255, 254, 9, 9}, {255, 0, 9, 9}, {255, 128, 9, 9}}, 4, 1);
    auto r = run(TemplateWriter(2, 4, 2).face(2, 1).mask(1, 3, 2).face(3, 1).mask(3, 3, 3), list);
    std::vector<Pixel> expected {{0, 255, 255, 255}, {1, 11, 12, 13}, {255, 21, 22, 23}, {127, 21, 22, 23}};
    EXPECT_EQ(expected, pixelsOf(r->forge.slot(1)));
    // dst, src and mask all one slot: the inputs are read before the result is stored.
    std::vector<Pixel> self {{0, 255, 255, 255}, {1, 254, 9, 9}, {255, 0, 9, 9}, {127, 128, 9, 9}};
    EXPECT_EQ(self, pixelsOf(r->forge.slot(3)));
}

TEST(PXZepaForgeTests, CompositeBlendsByTheFaceOnTopFlag) {
    // Base 3 x 1: opaque, alpha 200 and transparent; over 1 x 1 of alpha 128 laid on each.
    std::vector<Pixel> base {{255, 100, 100, 100}, {200, 10, 20, 30}, {0, 0, 0, 0}};
    const Pixel over {128, 250, 0, 50};
    auto list = faces(imageOf(base, 3, 1));
    list[1] = imageOf({over}, 1, 1);
    struct Case {
        uint8_t onTop;
        int x;
        std::vector<Pixel> result;
    };
    const Pixel opaque0 {255, 100, 100, 100}, partial1 {255, 62, 70, 78}, clear2 {0, 255, 255, 255};
    const Case cases[] = {
        {1, 0, {{255, 175, 49, 74}, partial1, clear2}},
        {1, 1, {opaque0, {255, 156, 62, 86}, clear2}},
        {1, 2, {opaque0, partial1, {255, 252, 126, 152}}},
        {0, 0, {opaque0, partial1, clear2}},
        {0, 1, {opaque0, {255, 62, 42, 56}, clear2}},
        {0, 2, {opaque0, partial1, {255, 252, 126, 152}}},
    };
    for (const Case& c : cases) {
        auto r
            = run(TemplateWriter(2, 4, 3, 8, c.onTop).face(1, 0).face(2, 1).composite(3, 2, 1, c.x, 0), list);
        EXPECT_EQ(c.result, pixelsOf(r->forge.slot(3))) << "on top " << int(c.onTop) << " x " << c.x;
        EXPECT_EQ(base, pixelsOf(r->forge.slot(1))) << "base is copied, not changed";
        // Underneath, the over pixel itself is flattened onto white in its own slot.
        Pixel overAfter = c.onTop ? over : Pixel {255, 252, 126, 152};
        EXPECT_EQ(std::vector<Pixel> {overAfter}, pixelsOf(r->forge.slot(2)));
    }
}

TEST(PXZepaForgeTests, CompositeClipsOverOnAllSides) {
    // Over 2 x 2 (opaque, distinct) on an opaque 3 x 3 base, face on top so over pixels replace.
    const Pixel a {255, 1, 0, 0}, b {255, 2, 0, 0}, c {255, 3, 0, 0}, d {255, 4, 0, 0}, w {255, 9, 9, 9};
    auto list = faces(solid(w, 3, 3));
    list[1] = imageOf({a, b, c, d}, 2, 2);
    struct Case {
        int x, y;
        std::vector<Pixel> result;
    };
    const Case cases[] = {
        {0, 0, {a, b, w, c, d, w, w, w, w}},
        {-1, -1, {d, w, w, w, w, w, w, w, w}},
        {2, 2, {w, w, w, w, w, w, w, w, a}},
        {2, -1, {w, w, c, w, w, w, w, w, w}},
        {3, 0, {w, w, w, w, w, w, w, w, w}},
        {INT_MAX, INT_MAX, {w, w, w, w, w, w, w, w, w}},
        {INT_MIN, INT_MIN, {w, w, w, w, w, w, w, w, w}},
        {INT_MIN + 1, 0, {w, w, w, w, w, w, w, w, w}},
    };
    for (const Case& k : cases) {
        auto r = run(TemplateWriter(2, 4, 3, 8, 1).face(1, 0).face(2, 1).composite(3, 2, 1, k.x, k.y), list);
        EXPECT_EQ(k.result, pixelsOf(r->forge.slot(3))) << k.x << "," << k.y;
    }

    // over = base, written to another slot: the picture on a copy of itself.
    auto self = run(TemplateWriter(2, 4, 3, 8, 1).face(1, 1).composite(3, 1, 1, 1, 0), list);
    EXPECT_EQ((std::vector<Pixel> {a, a, c, c}), pixelsOf(self->forge.slot(3)));
}

TEST(PXZepaForgeTests, RotationAtAngleZeroCentresThePictureOnWhiteAndShiftsLaterComposites) {
    // Head slot = results + 1 = 2. The 4 x 3 pattern turns into a 6 x 3 canvas, margin 1.
    auto list = faces();
    auto r = run(TemplateWriter(2, 5, 1).face(2, 0).rotate(2, 0.0f), list);
    const tagStructPXData* head = r->forge.slot(2);
    ASSERT_EQ(6, head->width);
    ASSERT_EQ(3, head->height);
    std::vector<Pixel> source = pixelsOf(*list[0]), canvas = pixelsOf(head);
    const Pixel white {255, 255, 255, 255};
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(white, canvas[y * 6]);
        EXPECT_EQ(white, canvas[y * 6 + 5]);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(source[y * 4 + x], canvas[y * 6 + x + 1]) << x << "," << y;
    }

    // A turned canvas keeps its size and, below 100 degrees, is white wherever the picture is not.
    auto turned = run(TemplateWriter(2, 5, 1).face(2, 0).rotate(2, 30.0f), list);
    EXPECT_EQ(6, turned->forge.slot(2)->width);
    for (const Pixel& p : pixelsOf(turned->forge.slot(2)))
        EXPECT_EQ(255, p[0]);

    // Over twice as wide as high is shifted left by the head's margin; any other over resets it.
    const Pixel g {255, 0, 99, 0};
    list[1] = solid(g, 10, 5);
    list[2] = imageOf({g}, 1, 1);
    auto shifted = run(TemplateWriter(2, 6, 1, 8, 1)
                           .face(2, 0)
                           .rotate(2, 0.0f) // margin 1
                           .face(3, 1) // base 10 x 5
                           .face(4, 0)
                           .rotate(4, 0.0f) // 6 x 3, not the head slot: margin stays 1
                           .composite(5, 4, 3, 3, 0)
                           .composite(1, 2, 3, 3, 0),
        list);
    auto at = [](const tagStructPXData* slot, int x, int y) { return pixelsOf(slot)[y * slot->width + x]; };
    EXPECT_EQ(g, at(shifted->forge.slot(5), 1, 0));
    EXPECT_EQ(white, at(shifted->forge.slot(5), 2, 0)) << "x 3 - margin 1";
    EXPECT_EQ(g, at(shifted->forge.slot(1), 1, 0));
    EXPECT_EQ(white, at(shifted->forge.slot(1), 2, 0));

    auto reset = run(TemplateWriter(2, 6, 1, 8, 1)
                         .face(2, 0)
                         .rotate(2, 0.0f)
                         .face(3, 1)
                         .face(4, 2)
                         .composite(5, 4, 3, 0, 0) // 1 x 1 over: margin back to 0
                         .composite(1, 2, 3, 3, 0),
        list);
    EXPECT_EQ(g, at(reset->forge.slot(1), 2, 0));
    EXPECT_EQ(white, at(reset->forge.slot(1), 3, 0));
}

TEST(PXZepaForgeTests, ScaleKeepsTheAspectAndEmptiesOnFlagOrSize) {
    auto list = faces(pattern(200, 200));
    list[1] = pattern(3, 7);
    struct Case {
        int face, flag, size, width, height;
    };
    const Case cases[] = {
        {0, 0, 100, 100, 100}, {0, 0, 200, 200, 200}, {1, 0, 5, 2, 5}, {0, 1, 100, 0, 0}, {0, 0, 0, 0, 0},
        {0, 0, -50, 0, 0}, {0, 0, INT_MAX, 0, 0}, // more pixels than an int can count
    };
    for (const Case& c : cases) {
        auto r = run(TemplateWriter(2, 3, 1).face(2, c.face).scale(1, 2, c.flag, c.size), list);
        const tagStructPXData* out = r->forge.slot(1);
        EXPECT_EQ(c.width, out->width) << c.size;
        EXPECT_EQ(c.height, out->height) << c.size;
        EXPECT_EQ(c.width > 0, out->filled) << c.size;
    }
    auto same = run(TemplateWriter(2, 3, 1).face(2, 0).scale(1, 2, 0, 200), list);
    EXPECT_EQ(pixelsOf(*list[0]), pixelsOf(same->forge.slot(1)));
    // Nearest neighbour: output (j, i) takes source (2j, 2i).
    auto half = run(TemplateWriter(2, 3, 1).face(2, 0).scale(1, 2, 0, 100), list);
    EXPECT_EQ(pixelsOf(*list[0])[2 * 200 * 7 + 2 * 5], pixelsOf(half->forge.slot(1))[100 * 7 + 5]);
}

TEST(PXZepaForgeTests, OpsOverZeroSizedPicturesGiveEmptyResults) {
    std::vector<uint8_t> junk {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
    auto r = run(TemplateWriter(2, 8, 1)
                     .embed(2, junk) // 0 x 0
                     .mask(3, 2, 2)
                     .face(4, 0)
                     .mask(4, 4, 2)
                     .scale(5, 2, 0, 50)
                     .copy(6, 2)
                     .rotate(6, 45.0f)
                     .composite(1, 7, 2, 0, 0));
    ASSERT_EQ(PXZepaForge::Read, r->result);
    for (int slot : {1, 3, 4, 5, 6})
        EXPECT_FALSE(r->forge.slot(slot)->filled) << slot;
}

TEST(PXZepaForgeTests, TemplatesAskingForTooMuchPixelMemoryAreRefusedWhole) {
    engine::ExpressLimits small;
    small.maxPixelBytes = 1 << 20;
    auto list = faces(pattern(200, 200)); // 160000 bytes
    auto fine = run(TemplateWriter(2, 5, 3).face(1, 0).scale(2, 1, 0, 400), list, nullptr, small);
    EXPECT_EQ(PXZepaForge::Read, fine->result);
    auto big = run(TemplateWriter(2, 5, 3).face(1, 0).scale(2, 1, 0, 600), list, nullptr, small);
    EXPECT_EQ(PXZepaForge::Refused, big->result);
    EXPECT_EQ(0, big->forge.resultCount());
    EXPECT_EQ(10, big->forge.delayTime());
    EXPECT_EQ(nullptr, big->forge.slot(1));
    auto many = run(
        TemplateWriter(2, 9, 3).face(1, 0).copy(2, 1).copy(3, 1).copy(4, 1).copy(5, 1).copy(6, 1).copy(7, 1),
        list, nullptr, small);
    EXPECT_EQ(PXZepaForge::Refused, many->result);

    // A picture whose header announces 20000 x 20000 is refused before it is decoded.
    std::vector<uint8_t> header {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
        0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 6, 0, 0, 0};
    EXPECT_EQ(PXZepaForge::Refused, run(TemplateWriter(2, 2, 1).embed(1, header))->result);
    std::fill(header.begin() + 16, header.begin() + 24, 0xFF); // sides whose product overflows
    EXPECT_EQ(PXZepaForge::Refused, run(TemplateWriter(2, 2, 1).embed(1, header))->result);
}

TEST(PXZepaForgeTests, BrokenTemplateFilesLeaveNoFrames) {
    TempDir dir;
    auto list = faces();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"version 3", TemplateWriter(3, 3, 1).face(1, 0).data()},
        {"slot out of range", TemplateWriter(2, 3, 1).face(1, 0).face(4, 0).data()},
        {"cut inside ops", TemplateWriter(2, 3, 1).face(1, 0).announceOps(3).data()},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        TemplateWriter::writeFile(dir / "t.efc", c.bytes);
        PXExpressInterface express;
        express.LoadExpressFile(list, dir / "t.efc", dir / "none.png");
        EXPECT_EQ(0, express.getResultCount()) << c.name;
        EXPECT_EQ(10, express.getDeltaTime()) << c.name;
        EXPECT_FALSE(express.getResultData(0)) << c.name;
    }
}

// A FIFO, a device or a folder in a template's place is not opened: nothing blocks on it or
// reads it without end. Should an old reader block on the FIFO, a writer opened and closed
// after the bound lets it go, so the test fails instead of hanging.
TEST(PXZepaForgeTests, TemplatesThatAreNoRegularFilesAreNotOpened) {
    TempDir dir;
    ASSERT_EQ(0, ::mkfifo((dir / "fifo.efc").c_str(), 0600));
    auto list = faces();
    for (const std::filesystem::path& path :
        {dir / "fifo.efc", std::filesystem::path("/dev/zero"), dir.path()}) {
        auto loading = std::async(std::launch::async, [&] {
            PXZepaForge forge;
            return forge.load(list, path, dir / "none.png");
        });
        const bool quick = loading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!quick) {
            const int writer = ::open((dir / "fifo.efc").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_TRUE(quick) << path;
        EXPECT_EQ(PXZepaForge::NotOpened, loading.get()) << path;
    }
}

// Inputs that once broke the interpreter, one file per fault; each must load without undefined
// behaviour and leave what the table says.
TEST(PXZepaForgeTests, MalformedTemplatesFromFuzzingLoadQuietly) {
    struct Case {
        const char* file;
        int result;
        int emptySlot; // a slot the faulty op leaves empty, or 0
    };
    const Case cases[] = {
        {"template-scale-overflows-int.efc", PXZepaForge::Read, 1},
    };
    auto list = faces();
    for (const Case& c : cases) {
        PXZepaForge forge;
        int result = forge.load(list, testDataDir() / "malformed" / c.file, testDataDir() / "none.png");
        EXPECT_EQ(c.result, result) << c.file;
        if (c.emptySlot > 0) {
            ASSERT_NE(nullptr, forge.slot(c.emptySlot)) << c.file;
            EXPECT_FALSE(forge.slot(c.emptySlot)->filled) << c.file;
        }
    }
}

TEST(PixelBuffersTests, SparesAreReusedBySizeWithinTheBudget) {
    using namespace engine::pixelBuffers;
    // Drain whatever earlier tests on this thread left.
    for (int i = 0; i < 16; ++i)
        (void)take(1);
    engine::PixelBuffer small = take(1000), large = take(100000);
    const uint8_t* largeMemory = large.data();
    const uint8_t* smallMemory = small.data();
    give(std::move(large));
    give(std::move(small));
    EXPECT_TRUE(large.empty());
    // The smallest spare that holds the request, sized as asked.
    engine::PixelBuffer again = take(900);
    EXPECT_EQ(again.data(), smallMemory);
    EXPECT_EQ(again.size(), 900u);
    engine::PixelBuffer bigger = take(50000);
    EXPECT_EQ(bigger.data(), largeMemory);
    // Nothing left that fits: fresh memory.
    EXPECT_EQ(take(100).capacity(), 100u);
    // A buffer above the budget is not kept.
    give(take(size_t {5} << 20));
    EXPECT_EQ(take(100).capacity(), 100u);
    // Released spares are gone.
    give(take(1000));
    releaseSpares();
    EXPECT_EQ(take(100).capacity(), 100u);
}
