/*
 * Tests PXGIF, its frame quantiser and its LZW encoder, checking the exact byte layout of header,
 * palettes, looping extension and frame blocks. Further tests cover delay clamping, refusals that
 * leave no file, and replacement through a temporary file that appears under its name only when
 * whole. Others cover alpha flattening onto white and error diffusion, with the nearest-entry
 * search matched against a plain exhaustive reference. LZW must round-trip with clear codes only
 * at a full table, and md5 digests of synthetic and photo-based output pin every byte. Frames
 * reach saveFrames through a callback that is asked in order on the calling thread while workers
 * encode.
 */
#include "engine/GifFrameQuantizer.h"
#include "engine/GifLzwEncoder.h"
#include "engine/PXGIF.h"
#include "engine/UIImage+ImageData.h"
#include "engine/tests/GifTestReader.h"
#include "kit/foundation/Digest.h"
#include "kit/foundation/FileUtil.h"
#include "kit/uikit/UIImage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace {

// Channels in the order they sit in a PXGIFFrame's argb bytes, alpha first.
struct Argb {
    uint8_t a, r, g, b;
};

PXGIFFrame makeFrame(int width, int height, Argb fill) {
    PXGIFFrame frame {std::vector<uint8_t>(static_cast<size_t>(width) * height * 4), width, height};
    for (size_t i = 0; i < frame.argb.size(); i += 4) {
        frame.argb[i] = fill.a;
        frame.argb[i + 1] = fill.r;
        frame.argb[i + 2] = fill.g;
        frame.argb[i + 3] = fill.b;
    }
    return frame;
}

// Row-major offset (y * width + x) * 4 into the frame's ARGB bytes.
void setPixel(PXGIFFrame& frame, int x, int y, Argb p) {
    uint8_t* q = &frame.argb[(static_cast<size_t>(y) * frame.width + x) * 4];
    q[0] = p.a;
    q[1] = p.r;
    q[2] = p.g;
    q[3] = p.b;
}

// Adapts a plain vector to the callback form of saveFrames by copying frame i into the buffer it
// is offered. The callback never refuses, so any failure comes from the writer.
bool save(const std::vector<PXGIFFrame>& frames, const std::filesystem::path& path, int delay, double width,
    double height) {
    PXGIF writer;
    return writer.saveFrames(
        frames.size(),
        [&](size_t i, PXGIFFrame& frame) {
            frame = frames[i];
            return true;
        },
        path.string(), delay, width, height);
}

// Walks the data sub-blocks of an image that starts at offset (its minimum code size byte).
std::vector<size_t> subBlockSizes(const std::vector<uint8_t>& bytes, size_t& offset) {
    std::vector<size_t> sizes;
    // Skips the minimum code size byte. Each nonzero byte then gives the length of the sub-block
    // after it, and at() throws on a stream that ends without its zero terminator.
    ++offset;
    while (bytes.at(offset) != 0) {
        sizes.push_back(bytes[offset]);
        offset += bytes[offset] + 1;
    }
    // Steps past the terminator so that offset points at the next block.
    ++offset;
    return sizes;
}

// Gives count values in [0, colors) that repeat for a given seed.
std::vector<uint8_t> noise(int count, int colors, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> values(static_cast<size_t>(count));
    for (auto& v : values)
        v = static_cast<uint8_t>(random() % colors);
    return values;
}

} // namespace

TEST(PXGIFTests, WritesHeaderLoopingExtensionAndFrameBlocksByteForByte) {
    TempDir dir;
    auto path = dir / "a.gif";
    std::vector<PXGIFFrame> frames {makeFrame(3, 2, {255, 10, 20, 30}), makeFrame(3, 2, {0, 0, 0, 0})};
    // Width 3.9 and height 2.2 reach the screen descriptor as 3 and 2.
    ASSERT_TRUE(save(frames, path, 8, 3.9, 2.2));
    auto bytes = readBytes(path);

    const uint8_t head[] = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0xE7, 127, 0};
    ASSERT_GT(bytes.size(), 13u + 768 + 19);
    EXPECT_EQ(0, std::memcmp(bytes.data(), head, sizeof head));
    const uint8_t looping[]
        = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes.data() + 13 + 768, looping, sizeof looping));

    // 13 header bytes, the 768-byte global palette and the 19-byte looping extension come before
    // the first frame.
    size_t offset = 13 + 768 + 19;
    for (int frame = 0; frame < 2; ++frame) {
        // Each frame opens with 18 fixed bytes carrying the delay of 8 and the transparent index
        // of 127, followed by its own 768-byte palette.
        const uint8_t control[] = {0x21, 0xF9, 4, 0x09, 8, 0, 127, 0, 0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0x87};
        EXPECT_EQ(0, std::memcmp(bytes.data() + offset, control, sizeof control)) << "frame " << frame;
        offset += sizeof control + 768;
        EXPECT_EQ(8, bytes.at(offset)) << "minimum code size";
        subBlockSizes(bytes, offset);
    }
    // After the last frame's sub-blocks, only the trailer byte remains.
    ASSERT_EQ(offset + 1, bytes.size());
    EXPECT_EQ(0x3B, bytes.back());

    DecodedGif gif = decodeGif(path);
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(2u, gif.frames.size());
    for (const auto& frame : gif.frames) {
        EXPECT_EQ(8, frame.delay);
        EXPECT_EQ(127, frame.transparentIndex);
        EXPECT_EQ(DISPOSE_BACKGROUND, frame.disposal);
        EXPECT_EQ(256u, frame.colors.size());
    }
    // An opaque single colour is palette entry 0; a transparent frame is index 127 on a gray ramp.
    EXPECT_EQ(std::vector<uint8_t>(6, 0), gif.frames[0].indexes);
    EXPECT_EQ((std::array<uint8_t, 3> {10, 20, 30}), gif.frames[0].colors[0]);
    EXPECT_EQ(std::vector<uint8_t>(6, 127), gif.frames[1].indexes);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ((std::array<uint8_t, 3> {uint8_t(i), uint8_t(i), uint8_t(i)}), gif.frames[1].colors[i]);
}

TEST(PXGIFTests, DelayIsClampedToSixteenBits) {
    TempDir dir;
    std::vector<PXGIFFrame> frames {makeFrame(1, 1, {255, 1, 2, 3})};
    // Delays are clamped into 0..65535: -5 is written as 0 and 70000 as 65535, while 300 passes
    // through. Each round overwrites the same file.
    for (auto [given, written] : {std::pair {-5, 0}, std::pair {70000, 65535}, std::pair {300, 300}}) {
        ASSERT_TRUE(save(frames, dir / "d.gif", given, 1, 1));
        DecodedGif gif = decodeGif(dir / "d.gif");
        ASSERT_TRUE(gif.ok);
        EXPECT_EQ(written, gif.frames.at(0).delay) << given;
    }
}

TEST(PXGIFTests, RefusesWithoutWritingAFile) {
    TempDir dir;
    std::vector<PXGIFFrame> mixed {makeFrame(4, 4, {255, 1, 2, 3}), makeFrame(4, 3, {255, 1, 2, 3})};
    EXPECT_FALSE(save(mixed, dir / "mixed.gif", 8, 4, 4));
    EXPECT_FALSE(std::filesystem::exists(dir / "mixed.gif"));

    // A frame whose buffer is shorter than its stated size is refused, not over-read.
    PXGIFFrame lying = makeFrame(4, 4, {255, 1, 2, 3});
    // 20 bytes are fewer than the 64 that a 4 x 4 frame needs.
    lying.argb.resize(20);
    EXPECT_FALSE(save({lying}, dir / "short.gif", 8, 4, 4));

    EXPECT_FALSE(save({}, dir / "empty.gif", 8, 4, 4));
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.gif"));
    // The stated size must match the frames: 5 x 4 for 4 x 4 frames is refused, as is a width
    // under one or a directory that does not exist.
    EXPECT_FALSE(save({makeFrame(4, 4, {})}, dir / "other.gif", 8, 5, 4));
    EXPECT_FALSE(save({makeFrame(1, 1, {})}, dir / "zero.gif", 8, 0.5, 1));
    EXPECT_FALSE(save({makeFrame(1, 1, {})}, dir / "missing" / "x.gif", 8, 1, 1));

    // A missing frame late in a long GIF, with earlier frames still being encoded.
    PXGIF writer;
    EXPECT_FALSE(writer.saveFrames(
        40,
        [](size_t i, PXGIFFrame& frame) {
            frame = makeFrame(30, 20, {255, uint8_t(i), 2, 3});
            // Refusing frame 25 must abandon the whole file even while frames before it are still
            // being encoded.
            return i != 25;
        },
        (dir / "late.gif").string(), 8, 30, 20));
    EXPECT_FALSE(std::filesystem::exists(dir / "late.gif"));
}

// A kill midway must leave no cut GIF under the name: the frames go to a temporary file beside
// it (one the launch's sweep of interrupted writes knows), renamed into place once whole.
TEST(PXGIFTests, TheFileAppearsUnderItsNameOnlyWhole) {
    TempDir dir;
    const auto path = dir / "s.gif";
    ASSERT_TRUE(save({makeFrame(30, 20, {255, 9, 9, 9})}, path, 8, 30, 20));
    const auto before = FileUtil::readFile(path);
    ASSERT_TRUE(before);
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    };

    PXGIF writer;
    std::vector<std::vector<std::string>> seen;
    // The callback for the last frame runs while earlier frames are already written. At that
    // moment the directory must hold exactly the old file plus a temporary name with the known
    // infix, and the old bytes must be unchanged.
    ASSERT_TRUE(writer.saveFrames(
        40,
        [&](size_t i, PXGIFFrame& frame) {
            // Late in the GIF, with earlier frames already written out.
            if (i == 39) {
                seen.push_back(entries());
                EXPECT_EQ(FileUtil::readFile(path).valueOr({}), *before) << "the old file changed midway";
            }
            frame = makeFrame(30, 20, {255, uint8_t(i), 2, 3});
            return true;
        },
        path.string(), 8, 30, 20));
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 2u);
    const auto temporary = std::find_if(seen[0].begin(), seen[0].end(), [](const std::string& name) {
        return name.starts_with("s.gif" + std::string(FileUtil::kTemporaryInfix));
    });
    EXPECT_NE(temporary, seen[0].end()) << "written somewhere the sweep does not know";
    EXPECT_EQ(decodeGif(path).frames.size(), 40u);
    // Once the save succeeds, the temporary has been renamed over the old file, and the new file
    // holds all 40 frames.
    EXPECT_EQ(entries(), std::vector<std::string> {"s.gif"});

    // Refused midway: nothing is left beside the file, which keeps its content.
    EXPECT_FALSE(writer.saveFrames(
        40,
        [](size_t i, PXGIFFrame& frame) {
            frame = makeFrame(30, 20, {255, uint8_t(i), 2, 3});
            return i != 30;
        },
        path.string(), 8, 30, 20));
    EXPECT_EQ(entries(), std::vector<std::string> {"s.gif"});
    EXPECT_EQ(decodeGif(path).frames.size(), 40u);
}

// Only alpha 0 maps to index 127. Alpha 5 is flattened to an opaque near-white, and opaque red
// keeps its exact colour in the palette.
TEST(PXGIFTests, OnlyFullyTransparentPixelsGetTheTransparentIndex) {
    TempDir dir;
    PXGIFFrame frame = makeFrame(4, 1, {0, 0, 0, 0});
    setPixel(frame, 1, 0, {5, 0, 0, 0}); // faint: flattened to an opaque near-white
    setPixel(frame, 2, 0, {255, 200, 0, 0});
    ASSERT_TRUE(save({frame}, dir / "t.gif", 8, 4, 1));
    DecodedGif gif = decodeGif(dir / "t.gif");
    ASSERT_TRUE(gif.ok);
    const auto& indexes = gif.frames[0].indexes;
    EXPECT_EQ(127, indexes[0]);
    EXPECT_NE(127, indexes[1]);
    EXPECT_NE(127, indexes[2]);
    EXPECT_EQ((std::array<uint8_t, 3> {200, 0, 0}), gif.frames[0].colors[indexes[2]]);
}

// 300 distinct colours must use more than 128 palette entries, yet never entry 127.
TEST(PXGIFTests, ManyColoursGetAFullPaletteAndNeverTheTransparentEntry) {
    TempDir dir;
    PXGIFFrame frame = makeFrame(30, 10, {});
    for (int i = 0; i < 300; ++i)
        setPixel(frame, i % 30, i / 30, {255, uint8_t(i * 7), uint8_t(i * 13 >> 1), uint8_t(255 - i % 256)});
    ASSERT_TRUE(save({frame}, dir / "c.gif", 8, 30, 10));
    DecodedGif gif = decodeGif(dir / "c.gif");
    ASSERT_TRUE(gif.ok);
    std::set<uint8_t> used(gif.frames[0].indexes.begin(), gif.frames[0].indexes.end());
    EXPECT_FALSE(used.contains(127));
    EXPECT_GT(used.size(), 128u);

    // Quantising the same frame on its own must give the indexes decoded from the file, so the
    // writer adds nothing of its own to the quantiser's choice.
    engine::GifFrameQuantizer quantizer;
    std::vector<uint8_t> indexes(300);
    std::array<uint8_t, 768> palette {};
    quantizer.quantize(frame.argb, 30, 10, indexes, palette);
    EXPECT_EQ(indexes, gif.frames[0].indexes) << "the file decodes to the indexes that were made";
}

TEST(PXGIFTests, FlatteningUsesSinglePrecisionAlphaAndADoubleSum) {
    struct Case {
        uint8_t alpha, value, flattened;
    };
    // Expected values follow float(a / 255) with the sum in double, truncated.
    for (Case c : {Case {5, 0, 249}, Case {51, 0, 203}, Case {128, 0, 126}, Case {254, 0, 0},
             Case {255, 77, 77}, Case {1, 255, 255}, Case {200, 100, 133}, Case {3, 17, 252}})
        EXPECT_EQ(c.flattened, engine::GifFrameQuantizer::flattenOntoWhite(c.alpha, c.value))
            << int(c.alpha) << " " << int(c.value);
}

TEST(PXGIFTests, ErrorOfTransparentPixelsDiffusesIntoTheirNeighbours) {
    // The transparent pixel's white differs from entry 127 (gray 127) by 128 per channel; 7/16
    // of it, 56, lands on its right neighbour, which then lies nearest to gray 89.
    PXGIFFrame frame = makeFrame(2, 1, {0, 0, 0, 0});
    setPixel(frame, 1, 0, {255, 100, 0, 0});
    engine::GifFrameQuantizer quantizer;
    std::vector<uint8_t> indexes(2);
    std::array<uint8_t, 768> palette {};
    quantizer.quantize(frame.argb, 2, 1, indexes, palette);
    // After 56 is diffused onto each channel, red 100 becomes (156, 56, 56). Gray 89 lies at 67² +
    // 2 · 33² = 6667 from it, which is nearer than entry 0, (100, 0, 0), at 3 · 56² = 9408.
    EXPECT_EQ((std::vector<uint8_t> {127, 89}), indexes);
    EXPECT_EQ(100, palette[0]);
}

TEST(PXGIFTests, NearestEntrySearchMatchesAnExhaustiveSearch) {
    // The quantiser prunes its search by colour cells and walks several rows at once; a plain
    // search over all 255 entries with the same row-by-row diffusion must choose the same
    // indexes (first index on ties), also on frames narrower or shorter than its row stagger.
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        const std::pair<int, int> shapes[]
            = {{40, 30}, {1, 9}, {2, 7}, {3, 5}, {7, 2}, {6, 13}, {40, 30}, {64, 3}};
        const int width = shapes[round].first, height = shapes[round].second;
        PXGIFFrame frame = makeFrame(width, height, {});
        // Rounds 0 and 4 use 6 inks; the others use 32, 128 or 512 inks. About a quarter of the
        // inks are fully transparent, so diffusion from transparent pixels is covered.
        int colours = round % 4 == 0 ? 6 : 1 << (3 + (round % 4) * 2);
        std::vector<Argb> inks;
        for (int i = 0; i < colours; ++i)
            inks.push_back({uint8_t(random() % 4 == 0 ? 0 : 255), uint8_t(random()), uint8_t(random()),
                uint8_t(random())});
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                setPixel(frame, x, y, inks[random() % inks.size()]);

        engine::GifFrameQuantizer quantizer;
        std::vector<uint8_t> indexes(width * height);
        std::array<uint8_t, 768> palette {};
        quantizer.quantize(frame.argb, width, height, indexes, palette);

        // The reference starts from the flattened channels and then applies its own diffusion to
        // them as it walks row by row.
        std::vector<int> rgb(width * height * 3);
        for (int i = 0; i < width * height; ++i)
            for (int c = 0; c < 3; ++c)
                rgb[i * 3 + c] = engine::GifFrameQuantizer::flattenOntoWhite(
                    frame.argb[i * 4], frame.argb[i * 4 + 1 + c]);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int i = y * width + x, chosen = 127;
                // Transparent pixels take 127 without a search, but their error still spreads
                // below.
                if (frame.argb[i * 4] != 0) {
                    int best = INT32_MAX;
                    for (int e = 0; e < 256; ++e) {
                        if (e == 127) continue;
                        int d = 0;
                        for (int c = 0; c < 3; ++c)
                            d += (rgb[i * 3 + c] - palette[e * 3 + c])
                                * (rgb[i * 3 + c] - palette[e * 3 + c]);
                        // Strict less-than keeps the lowest index when distances tie.
                        if (d < best) {
                            best = d;
                            chosen = e;
                        }
                    }
                }
                ASSERT_EQ(chosen, indexes[i]) << "round " << round << " pixel " << x << "," << y;
                for (int c = 0; c < 3; ++c) {
                    int diff = rgb[i * 3 + c] - palette[chosen * 3 + c];
                    // Neighbours outside the frame get nothing. Shares of 7, 2, 4 and 1 sixteenths
                    // use an arithmetic shift, and each neighbour is clamped to 0..255.
                    auto spread = [&](int nx, int ny, int weight) {
                        if (nx < 0 || nx >= width || ny >= height) return;
                        int& n = rgb[(ny * width + nx) * 3 + c];
                        n = std::clamp(n + ((weight * diff) >> 4), 0, 255);
                    };
                    spread(x + 1, y, 7);
                    spread(x - 1, y + 1, 2);
                    spread(x, y + 1, 4);
                    spread(x + 1, y + 1, 1);
                }
            }
    }
}

TEST(PXGIFTests, LzwRoundTripsAndClearsWhenTheTableIsFull) {
    // A test-side decoder that checks each clear code comes exactly when 4096 codes exist.
    for (auto [count, colors] :
        {std::pair {1, 1}, std::pair {5000, 2}, std::pair {120000, 256}, std::pair {70000, 7}}) {
        // The seed is the count, so every case is repeatable.
        std::vector<uint8_t> input = noise(count, colors, static_cast<unsigned>(count));
        std::vector<uint8_t> out;
        engine::GifLzwEncoder::encode(input, out);
        ASSERT_EQ(8, out[0]);
        std::vector<uint8_t> stream;
        size_t offset = 0;
        for (size_t size : subBlockSizes(out, offset)) {
            EXPECT_LE(size, 254u);
            (void)size;
        }
        // The stream must end exactly at the terminator, with no bytes after it.
        ASSERT_EQ(out.size(), offset);
        // Starts after the code size byte and joins the sub-block payloads, dropping their length
        // bytes.
        for (size_t p = 1; p + 1 < out.size();) {
            size_t size = out[p];
            stream.insert(stream.end(), out.begin() + p + 1, out.begin() + p + 1 + size);
            p += size + 1;
        }

        std::vector<std::vector<uint8_t>> table;
        auto reset = [&] {
            // 256 single-byte entries plus the clear and end codes.
            table.assign(258, {});
            for (int i = 0; i < 256; ++i)
                table[i] = {uint8_t(i)};
        };
        reset();
        size_t bit = 0;
        int width = 9, clears = 0;
        std::vector<uint8_t> decoded, previous;
        bool first = true, ended = false;
        while (!ended && bit + width <= stream.size() * 8) {
            int code = 0;
            for (int i = 0; i < width; ++i, ++bit)
                code |= ((stream[bit / 8] >> (bit % 8)) & 1) << i;
            if (code == 256) {
                // A clear code may open the stream; any later clear is only allowed once the table
                // holds 4096 codes.
                if (clears++ > 0) {
                    EXPECT_EQ(4096u, table.size()) << "a clear code before the table is full";
                }
                reset();
                width = 9;
                previous.clear();
                first = true;
                continue;
            }
            if (code == 257) {
                ended = true;
                break;
            }
            // A code may equal the table size, in which case the entry is the previous string plus
            // its own first byte.
            ASSERT_TRUE(first || code <= static_cast<int>(table.size()));
            std::vector<uint8_t> entry;
            if (code < static_cast<int>(table.size())) {
                entry = table[code];
            } else {
                entry = previous;
                entry.push_back(previous[0]);
            }
            // No entry is added right after a clear, and none is added once the table reaches
            // 4096.
            if (!previous.empty() && table.size() < 4096) {
                auto added = previous;
                added.push_back(entry[0]);
                table.push_back(added);
            }
            decoded.insert(decoded.end(), entry.begin(), entry.end());
            previous = entry;
            first = false;
            // The code width grows when the next code might not fit. Once the table holds 512
            // entries, 513 > 512 moves reading to 10 bits.
            if (table.size() + 1 > (1u << width) && width < 12) ++width;
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(input, decoded) << count;
        if (colors == 256) {
            // 120000 random bytes over 256 values fill the table more than twice.
            EXPECT_GT(clears, 2);
        }
    }
}

namespace {

// Deterministic frames that exercise every stage of the writer: soft alpha edges, colour counts
// far above 256 (octree folding), flat runs, noise (LZW table resets) and odd sizes.
struct GoldenCase {
    const char* name;
    int width, height, frames;
    std::string md5;
};

// Keeps the low 8 bits, so sums past 255 wrap instead of saturating.
uint8_t channel(uint32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

PXGIFFrame goldenFrame(int width, int height, int index, unsigned seed) {
    // Mixing the index into the seed gives each frame its own noise, repeatable across runs.
    std::mt19937 random(seed + static_cast<unsigned>(index) * 7919u);
    PXGIFFrame frame = makeFrame(width, height, {});
    const double cx = width * (0.4 + 0.05 * index), cy = height * 0.5,
                 radius = std::min(width, height) * 0.45;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
            // Alpha ramps from 0 to 1 over the 3 pixels inside the disc's rim, and the disc moves
            // right as the index grows.
            double edge = std::clamp((radius - d) / 3.0, 0.0, 1.0);
            uint32_t r = random();
            uint8_t alpha = static_cast<uint8_t>(edge * 255.0);
            if (x % 17 == 0 && y % 5 == 0) alpha = channel(r >> 24); // scattered faint pixels
            Argb p {alpha, channel(x * 255 / std::max(1, width - 1) + (r & 7)),
                channel(y * 255 / std::max(1, height - 1) + ((r >> 3) & 7)),
                channel(((x + y + index * 9) * 3) ^ ((r >> 6) & 15))};
            // Tiles of one colour on a diagonal pattern of 8-pixel cells give long flat runs.
            if ((x / 8 + y / 8 + index) % 5 == 0) p = {alpha, 240, 200, 40}; // flat tiles
            setPixel(frame, x, y, p);
        }
    return frame;
}

std::vector<PXGIFFrame> goldenFrames(const GoldenCase& c) {
    std::vector<PXGIFFrame> frames;
    for (int i = 0; i < c.frames; ++i)
        frames.push_back(goldenFrame(c.width, c.height, i, static_cast<unsigned>(c.width * 31 + c.height)));
    return frames;
}

} // namespace

TEST(PXGIFTests, OutputBytesMatchRecordedDigests) {
    // Digests recorded from the writer before any speed work: every change must keep the bytes.
    const GoldenCase cases[] = {
        {"one pixel", 1, 1, 1, "6916ce38acd3c2856270f1dfa7a2c3b9"},
        {"odd strip", 17, 5, 3, "9100823c29f690f941e7c340be035a1b"},
        {"sticker", 240, 240, 12, "97ef202f3ce7ddc1547a0749869817ef"},
        {"wide", 333, 101, 4, "91040f9521583a202b52f0f6a34a11e2"},
        {"large", 480, 480, 3, "a5e27b2323e0b3189cf4f7eec5cf77f9"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto path = dir / "golden.gif";
        // Each case overwrites the same file before its digest is taken.
        ASSERT_TRUE(save(goldenFrames(c), path, 8, c.width, c.height)) << c.name;
        EXPECT_EQ(c.md5, Digest::md5Hex(readBytes(path))) << c.name;
    }
}

namespace {

// Frames of the test portrait on a sticker card: soft card edges, a translucent prop and a clear
// corner, each frame a little further across the photo.
std::vector<PXGIFFrame> photoFrames(int count, int side) {
    auto photo = UIImage::imageWithContentsOfFile(std::string(ZEPA_TEST_DATA_DIR) + "/photos/astronaut.png");
    std::vector<PXGIFFrame> frames;
    // A missing photo returns no frames, which the test reports as a count mismatch.
    if (!photo || !photo->cgImage()) return frames;
    const std::vector<uint8_t> source = UIImageImageData::ARGBData(*photo);
    const int sourceWidth = static_cast<int>(photo->cgImage()->width());
    const int sourceHeight = static_cast<int>(photo->cgImage()->height());
    for (int i = 0; i < count; ++i) {
        PXGIFFrame frame {std::vector<uint8_t>(static_cast<size_t>(side) * side * 4), side, side};
        const double half = side / 2.0, propX = side * (0.2 + 0.1 * i), propY = side * 0.85;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // Source coordinates wrap, and each frame starts 11 pixels right and 7 down from
                // the one before.
                const int sx = (x + i * 11) % sourceWidth, sy = (y + i * 7) % sourceHeight;
                const uint8_t* s = &source[(static_cast<size_t>(sy) * sourceWidth + sx) * 4];
                uint8_t* p = &frame.argb[(static_cast<size_t>(y) * side + x) * 4];
                const double cx = (x - half) / (half - 2), cy = (y - half) / (half - 2);
                // The fourth powers give a rounded-square card whose alpha rises from 0 to 1 over
                // a band that narrows as side grows.
                const double card
                    = std::clamp((1 - (cx * cx * cx * cx + cy * cy * cy * cy)) * side / 8, 0.0, 1.0);
                p[0] = static_cast<uint8_t>(card * 255);
                p[1] = s[1];
                p[2] = s[2];
                p[3] = s[3];
                const double px = (x - propX) / (side * 0.12), py = (y - propY) / (side * 0.08);
                // An ellipse of alpha 230 whose green shifts by 5 per frame is the translucent
                // prop.
                if (px * px + py * py < 1) {
                    p[0] = 230;
                    p[1] = 255;
                    p[2] = static_cast<uint8_t>(90 + i * 5);
                    p[3] = 30;
                }
                // The top-left eighth of each side is made fully transparent.
                if (x < side / 8 && y < side / 8) p[0] = 0;
            }
        frames.push_back(std::move(frame));
    }
    return frames;
}

} // namespace

TEST(PXGIFTests, PhotoFramesMatchRecordedDigests) {
    // A photograph makes a deep octree that folds often, far more colour cells than the
    // synthetic frames, and long lists in its busy regions; digests recorded from the writer
    // before any speed work.
    const struct {
        int frames, side;
        std::string md5;
    } cases[] = {{3, 480, "8ad7ebfafa87279598c56f8ef6e4bfec"}, {4, 97, "2e643f51775159b64deb8d6635e67729"}};
    TempDir dir;
    for (const auto& c : cases) {
        const auto frames = photoFrames(c.frames, c.side);
        ASSERT_EQ(static_cast<size_t>(c.frames), frames.size()) << "the test portrait is missing";
        ASSERT_TRUE(save(frames, dir / "photo.gif", 8, c.side, c.side));
        EXPECT_EQ(c.md5, Digest::md5Hex(readBytes(dir / "photo.gif"))) << c.side;
    }
}

TEST(PXGIFTests, OutputFromImagesMatchesRecordedDigest) {
    // Premultiplied images, some with colour above their alpha, through the straight-alpha step.
    std::vector<std::shared_ptr<UIImage>> images;
    for (int i = 0; i < 5; ++i) {
        PXGIFFrame frame = goldenFrame(96, 80, i, 5u);
        // Premultiplies by alpha with truncating integer division. A channel where pixel plus
        // channel number is a multiple of 13 is skipped, so its colour can exceed its alpha.
        for (size_t p = 0; p < frame.argb.size(); p += 4)
            for (size_t k = 1; k < 4; ++k)
                if ((p / 4 + k) % 13 != 0)
                    frame.argb[p + k] = static_cast<uint8_t>(frame.argb[p + k] * frame.argb[p] / 255);
        images.push_back(UIImageImageData::imageWithARGBData(frame.argb, frame.width, frame.height));
        ASSERT_TRUE(images.back());
    }
    TempDir dir;
    PXGIF writer;
    ASSERT_TRUE(writer.GifSaveUIImage(images, (dir / "images.gif").string(), 6, CGSizeMake(96, 80)));
    EXPECT_EQ("91dc6c3b6a49a385b7f097de37c76423", Digest::md5Hex(readBytes(dir / "images.gif")));
}

TEST(PXGIFTests, FramesAreFetchedInOrderOnTheCallingThreadIntoABoundedSetOfBuffers) {
    // Frames are encoded on workers; however long the GIF, only a few frames are held at once.
    TempDir dir;
    const auto caller = std::this_thread::get_id();
    std::vector<size_t> asked;
    std::set<const PXGIFFrame*> buffers;
    PXGIF writer;
    ASSERT_TRUE(writer.saveFrames(
        40,
        [&](size_t i, PXGIFFrame& frame) {
            EXPECT_EQ(caller, std::this_thread::get_id());
            asked.push_back(i);
            buffers.insert(&frame);
            frame = goldenFrame(20, 10, static_cast<int>(i), 3u);
            return true;
        },
        (dir / "long.gif").string(), 8, 20, 10));
    std::vector<size_t> inOrder(40);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(inOrder, asked);
    // At most 9 distinct buffers serve all 40 frames.
    EXPECT_LE(buffers.size(), 9u);

    DecodedGif gif = decodeGif(dir / "long.gif");
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(40u, gif.frames.size());
    engine::GifFrameQuantizer quantizer;
    std::vector<uint8_t> indexes(200);
    std::array<uint8_t, 768> palette {};
    // Quantising sample frames serially must reproduce the worker-encoded indexes.
    for (int i : {0, 17, 39}) {
        quantizer.quantize(goldenFrame(20, 10, i, 3u).argb, 20, 10, indexes, palette);
        EXPECT_EQ(indexes, gif.frames[i].indexes) << "frame " << i;
    }
}
