/*
 * Tests the template compiler, which turns a JSON sticker source into template bytes, by comparing
 * its output with bytes built op by op with TemplateWriter and by matching the messages it fails
 * with. The fixture writes a folder of test pictures in SetUp, and compile() hands each source to
 * a compiler that also searches the art subfolder, names the source sticker.json and resolves
 * files against the folder. Steps that might block on a FIFO or a device run through
 * endingQuickly, which ends the whole program when they overrun. Later tests hold the compiler's
 * picture checks against the interpreter's decoding and check the make-style dependency rule.
 */
#include "tools/templatec/TemplateLimits.h"

#include "tools/templatec/TemplateCompiler.h"

#include "tools/templatec/TemplateWriter.h"

#include "engine/PXZepaForge.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <sys/stat.h>

using templatec::CompiledTemplate;
using templatec::TemplateCompiler;
using templatec::TemplateWriter;

namespace {

// Encodes a width x height RGBA picture with every channel of every pixel set to 0x80, using
// libpng's simplified API in two calls: the first, with no buffer, only reports the size needed,
// and the second writes into a buffer of that size.
std::vector<uint8_t> makePng(int width, int height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x80);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    // The second call stores the count of bytes it actually wrote in size, so the vector is cut to
    // that count.
    out.resize(size);
    return out;
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the caller goes on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Runs the step on a thread of its own; a step still running after the bound (one blocked on a
// FIFO or reading a device without end) cannot be stopped, so the test program ends failed.
Result<CompiledTemplate> endingQuickly(
    std::function<Result<CompiledTemplate>()> step, const std::string& what) {
    // std::launch::async forces a thread of its own, so wait_for measures real running time rather
    // than a deferred call.
    auto running = std::async(std::launch::async, std::move(step));
    if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s still runs after 10 s\n", what.c_str());
        std::fflush(stderr);
        // Returning or throwing would destroy the future, whose destructor waits for the
        // still-running step; std::_Exit ends the process without running destructors, hence the
        // flush just above.
        std::_Exit(1);
    }
    return running.get();
}

class TemplateCompilerTests : public ::testing::Test {
protected:
    void SetUp() override {
        // bg.png is 240 x 240 and lies beside the source; prop.png is 40 x 30 and lies only in the
        // art subfolder, so it can only be found through the compiler's search folder.
        m_bg = makePng(240, 240);
        writeFile(m_dir / "bg.png", m_bg);
        std::filesystem::create_directory(m_dir / "art");
        m_prop = makePng(40, 30);
        writeFile(m_dir / "art" / "prop.png", m_prop);
        // cut.png holds the first half of bg.png's bytes, so it starts as a valid PNG and ends
        // early; text.png holds five letters and no image signature.
        auto cut = m_bg;
        cut.resize(cut.size() / 2);
        writeFile(m_dir / "cut.png", cut);
        writeFile(m_dir / "text.png", {'h', 'e', 'l', 'l', 'o'});
    }

    // Compiles the source as if it were read from sticker.json in the fixture's folder, which is
    // why the failure messages below begin with that name; art is an extra picture folder.
    Result<CompiledTemplate> compile(const std::string& source) const {
        TemplateCompiler compiler({m_dir / "art"});
        return compiler.compileText(source, "sticker.json", m_dir.path());
    }

    TempDir m_dir;
    std::vector<uint8_t> m_bg;
    std::vector<uint8_t> m_prop;
};

} // namespace

// A repeat of 3 passes walks its with-lists pass by pass and starts again at the front of a
// shorter list: angle [0, 10] gives 0, 10, 0, image gives 1, 2, 3 and x gives 40, 44, 48, while
// $frame is 1, 2, 3. The comment argument on an op emits nothing, and the src none becomes slot 0.
TEST_F(TemplateCompilerTests, CompilesNamedSlotsAndRepeatsToTheSameBytesAsHandWrittenOps) {
    auto compiled = compile(R"({
        "version": 2, "delay": 8, "frames": 3, "faceOnTop": false,
        "slots": ["face", "bg", "prop"],
        "ops": [
            {"op": "picture", "dst": "bg", "file": "bg.png"},
            {"op": "picture", "dst": "prop", "file": "prop.png", "comment": "found in a picture folder"},
            {"repeat": 3, "with": {"angle": [0, 10], "image": [1, 2, 3], "x": [40, 44, 48]}, "ops": [
                {"op": "face", "dst": "face", "image": "$image"},
                {"op": "mask", "dst": "face", "src": "face", "mask": "mask"},
                {"op": "scale", "dst": "head", "src": "face", "size": 160},
                {"op": "rotate", "slot": "head", "angle": "$angle"},
                {"op": "composite", "dst": "$frame", "over": "head", "base": "bg", "x": "$x", "y": 30},
                {"op": "composite", "dst": "$frame", "over": "prop", "base": "$frame", "x": 10, "y": 200}
            ]},
            {"op": "copy", "dst": "face", "src": "none"},
            {"op": "free", "slot": "prop"},
            {"op": "nop"}
        ]})");
    ASSERT_TRUE(compiled) << compiled.error().message;

    // frames 1-3, head 4, face 5, bg 6, prop 7, mask 8
    TemplateWriter expected({.version = 2, .slotCount = 8, .resultCount = 3, .delay = 8, .faceOnTop = false});
    expected.picture(6, m_bg);
    expected.picture(7, m_prop);
    const float angles[] = {0, 10, 0};
    for (int i = 0; i < 3; ++i) {
        expected.face(5, i + 1);
        expected.mask(5, 5, 8);
        expected.scale(4, 5, 0, 160);
        expected.rotate(4, angles[i]);
        expected.composite(i + 1, 4, 6, 40 + 4 * i, 30);
        expected.composite(i + 1, 7, i + 1, 10, 200);
    }
    expected.copy(5, 0);
    expected.free(7);
    expected.nop();
    EXPECT_EQ(compiled->bytes, expected.bytes());
    EXPECT_EQ(compiled->resultCount, 3);
    // The frame size comes from what the frames hold: each frame here is composited onto the 240 x
    // 240 bg.
    EXPECT_EQ(compiled->frameWidth, 240);
    EXPECT_EQ(compiled->frameHeight, 240);
    ASSERT_EQ(compiled->pictures.size(), 2u);
    // Pictures are listed in op order with the path they were found at; prop.png resolves to the
    // art folder because it is not beside the source.
    EXPECT_EQ(compiled->pictures[1], m_dir / "art" / "prop.png");
}

TEST_F(TemplateCompilerTests, FollowsSlotSizesThroughScaleMaskAndRotate) {
    // The face is 240 x 320; scaled to 100 it is 75 x 100; rotated, 200 x 100.
    auto compiled = compile(R"({"version": 1, "delay": 10, "frames": 1, "ops": [
        {"op": "scale", "dst": "frame1", "src": "head", "size": 100},
        {"op": "rotate", "slot": "frame1", "angle": 5.5}]})");
    ASSERT_TRUE(compiled) << compiled.error().message;
    EXPECT_EQ(compiled->frameWidth, 200);
    EXPECT_EQ(compiled->frameHeight, 100);

    // A mask op's result takes the size of the mask slot, 240 x 320, not the size of its 40 x 30
    // source picture.
    auto masked = compile(R"({"delay": 10, "frames": 1, "slots": ["p"], "ops": [
        {"op": "picture", "dst": "p", "file": "prop.png"},
        {"op": "mask", "dst": "frame1", "src": "p", "mask": "mask"}]})");
    ASSERT_TRUE(masked) << masked.error().message;
    EXPECT_EQ(masked->frameWidth, 240);
    EXPECT_EQ(masked->frameHeight, 320);
}

TEST_F(TemplateCompilerTests, RawSlotNumbersAndExplicitSlotCount) {
    // With slotCount 6 and one frame, mask resolves to slot 6, the last one, while raw slot
    // numbers pass through unchanged.
    auto compiled = compile(R"({"delay": 10, "frames": 1, "slotCount": 6, "ops": [
        {"op": "copy", "dst": 1, "src": 5}, {"op": "copy", "dst": 1, "src": "mask"}]})");
    ASSERT_TRUE(compiled) << compiled.error().message;
    // A source that gives no version yields version 2 in the header.
    TemplateWriter expected({.version = 2, .slotCount = 6, .resultCount = 1, .delay = 10});
    expected.copy(1, 5);
    expected.copy(1, 6);
    EXPECT_EQ(compiled->bytes, expected.bytes());
}

// Each source must fail, and its message must contain the fragment. Among the cases, 2 frames need
// 4 slots in all, x 240 puts a 240-wide over picture just past a 240-wide base, and 4294967296 is
// 2 to the 32nd. Inside a repeat, ops are counted with the repeat as op 1, and each message names
// the pass: here pass 2, where s is 0.
TEST_F(TemplateCompilerTests, RefusesMalformedSourcesNamingFileOpAndFault) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {R"({"delay": 10, "frames": 1, "ops": [)", "sticker.json: not valid JSON (line 1)"},
        {"{\"delay\": 10,\n\"frames\": 1,\n\"ops\": [}", "not valid JSON (line 3)"},
        {R"([1, 2])", "the source must be a JSON object"},
        {R"({"delay": 10, "ops": []})", "header: frames is missing"},
        {R"({"delay": 0, "frames": 1, "ops": []})", "header: delay must lie in 1..65535"},
        {R"({"delay": 10, "frames": 1, "version": 3, "ops": []})", "version must be 1 or 2"},
        {R"({"delay": 10, "frames": 1, "version": 1, "faceOnTop": true, "ops": []})",
            "faceOnTop needs version 2"},
        {R"({"delay": 10, "frames": 70, "ops": []})", "frames must lie in 1..62"},
        {R"({"delay": 10, "frames": 2, "slotCount": 3, "ops": []})",
            "slotCount 3 leaves no room for 4 slots"},
        {R"({"delay": 10, "frames": 2, "slotCount": 65, "ops": []})", "slot count 65 is above 64"},
        {R"({"delay": 10, "frames": 1, "slots": ["head"], "ops": []})", "slot name \"head\" is taken"},
        {R"({"delay": 10, "frames": 1, "colour": 3, "ops": []})", "unknown field \"colour\""},
        {R"({"delay": 10, "frames": 1, "ops": []})", "sticker.json: frame 1 is never drawn"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "face", "dst": 1, "image": 0}, {"op": "spin", "slot": 1}]})",
            "sticker.json: op 2 (spin): unknown op \"spin\""},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "face", "dst": 4, "image": 0}]})",
            "op 1 (face): \"dst\" slot 4 is outside 1..3"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "copy", "dst": 0, "src": 1}]})",
            "op 1 (copy): \"dst\" slot 0 is outside 1..3"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "copy", "dst": 1, "src": "hat"}]})",
            "op 1 (copy): \"src\" names no slot: \"hat\""},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "face", "dst": 1, "image": 6}]})",
            "face image must be 0 (the photo) to 5"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "face", "dst": 1, "image": 0, "size": 3}]})",
            "op 1 (face): unknown argument \"size\""},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "face", "dst": 1}]})",
            "op 1 (face): \"image\" is missing"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "scale", "dst": 1, "src": 2, "size": 0}]})",
            "op 1 (scale): scale size must be above 0"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "scale", "dst": 1, "src": 2, "size": 9, "flag": 1}]})",
            "a scale flag other than 0 leaves the slot empty"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "picture", "dst": 1, "file": "nothing.png"}]})",
            "op 1 (picture): picture \"nothing.png\" not found"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "picture", "dst": 1, "file": "text.png"}]})",
            "picture \"text.png\" does not decode: unknown image format"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "picture", "dst": 1, "file": "cut.png"}]})",
            "picture \"cut.png\" does not decode: png:"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "rotate", "slot": 1, "angle": "left"}]})",
            "rotate needs a number \"angle\""},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "composite", "dst": 1, "over": 2, "base": 3, "x": 240, "y": 0}]})",
            "op 1 (composite): the over picture (240 x 320 at 240, 0) lies wholly outside the base (240 x "
            "320)"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "composite", "dst": 1, "over": 2, "base": 3, "x": 0, "y": -320}]})",
            "lies wholly outside the base"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "composite", "dst": 1, "over": 2, "base": 3, "x": 0, "y": 4294967296}]})",
            "\"y\" must be a 32-bit whole number"},
        {R"({"delay": 10, "frames": 2, "ops": [{"op": "face", "dst": 1, "image": 0},
              {"op": "scale", "dst": 2, "src": 1, "size": 100}]})",
            "frame 2 is 75 x 100 but frame 1 is 240 x 320"},
        {R"({"delay": 10, "frames": 2, "ops": [{"repeat": 2, "with": {"s": [100, 0]}, "ops": [
              {"op": "scale", "dst": "$frame", "src": "mask", "size": "$s"}]}]})",
            "op 2 (scale, pass 2): scale size must be above 0"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "face", "dst": "$frame", "image": 0}]})",
            "op 1 (face): unknown value \"$frame\""},
        {R"({"delay": 10, "frames": 1, "ops": [{"repeat": 0, "ops": []}]})",
            "repeat must be a count of 1 to 1000"},
        {R"({"delay": 10, "frames": 1, "ops": [{"repeat": 2, "with": {"a": []}, "ops": []}]})",
            "values of \"a\" are empty"},
        {R"({"delay": 10, "frames": 1, "delay": 20, "ops": []})",
            "sticker.json: key \"delay\" is given twice"},
        {R"({"delay": 10, "frames": 1, "ops": [{"op": "face", "dst": 1, "image": 0, "image": 5}]})",
            "key \"image\" is given twice"},
    };
    for (const Case& c : cases) {
        auto compiled = compile(c.source);
        // ASSERT stops at the first source the compiler accepts, so later cases do not run after
        // such a failure.
        ASSERT_FALSE(compiled) << c.source;
        // find accepts any message that contains the fragment, so a case can name just the part it
        // checks.
        EXPECT_NE(compiled.error().message.find(c.message), std::string::npos)
            << "source: " << c.source << "\nmessage: " << compiled.error().message;
    }
}

TEST_F(TemplateCompilerTests, MarginOfARotatedHeadShiftsTheWhollyOutsideCheck) {
    // A 75 x 100 head turned onto a 200 x 100 canvas leaves a margin of 62; x 300 then lays the
    // canvas at 238, still touching a 240-wide base.
    auto compiled = compile(R"({"delay": 10, "frames": 1, "slots": ["bg"], "ops": [
        {"op": "picture", "dst": "bg", "file": "bg.png"},
        {"op": "scale", "dst": "head", "src": "mask", "size": 100},
        {"op": "rotate", "slot": "head", "angle": 10},
        {"op": "composite", "dst": "frame1", "over": "head", "base": "bg", "x": 300, "y": 0}]})");
    EXPECT_TRUE(compiled) << compiled.error().message;
}

// Scaling the 240 x 320 mask to 4000 gives 3000 x 4000, which is 48 MB at 4 bytes a pixel and
// within the 67108864-byte budget named below; scaling to 8000 goes past it, so op 2 is the one
// refused.
TEST_F(TemplateCompilerTests, RefusesTemplatesAbovePixelBudget) {
    // 6000 x 8000 pixels are 192 MB.
    auto compiled = compile(R"({"delay": 10, "frames": 1, "ops": [
        {"op": "scale", "dst": 1, "src": "mask", "size": 4000},
        {"op": "scale", "dst": 1, "src": "mask", "size": 8000}]})");
    ASSERT_FALSE(compiled);
    EXPECT_NE(compiled.error().message.find("op 2 (scale): slots hold"), std::string::npos)
        << compiled.error().message;
}

// With the default compiler and no search folder, a file's pictures resolve beside the file, and
// its messages begin with the file's full path; a file that does not exist only has to fail.
TEST_F(TemplateCompilerTests, CompileFileNamesTheFileAndReadsPicturesBesideIt) {
    std::ofstream(m_dir / "ok.json") << R"({"delay": 10, "frames": 1, "ops": [
        {"op": "picture", "dst": "frame1", "file": "bg.png"}]})";
    std::ofstream(m_dir / "bad.json") << R"({"delay": 10, "frames": 1, "ops": []})";
    TemplateCompiler compiler;
    auto ok = compiler.compileFile(m_dir / "ok.json");
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->pictures.front(), m_dir / "bg.png");
    auto bad = compiler.compileFile(m_dir / "bad.json");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, (m_dir / "bad.json").string() + ": frame 1 is never drawn");
    auto missing = compiler.compileFile(m_dir / "missing.json");
    ASSERT_FALSE(missing);
}

TEST_F(TemplateCompilerTests, OnlyRegularFilesAreReadAsSourcesOrPictures) {
    // Opening a FIFO for reading blocks until a writer comes, /dev/zero never ends, and a folder
    // cannot be read as bytes; each must be refused by its file type before any reading.
    ASSERT_EQ(0, ::mkfifo((m_dir / "fifo.json").c_str(), 0600));
    ASSERT_EQ(0, ::mkfifo((m_dir / "fifo.png").c_str(), 0600));
    std::filesystem::create_directory(m_dir / "folder.png");
    TemplateCompiler compiler;
    for (const std::filesystem::path& source :
        {std::filesystem::path("/dev/zero"), m_dir / "fifo.json", m_dir.path()}) {
        // The lambda captures by reference, which holds because endingQuickly either gets the
        // result or ends the program before the loop moves on.
        auto compiled = endingQuickly([&] { return compiler.compileFile(source); }, source.string());
        ASSERT_FALSE(compiled) << source;
        EXPECT_EQ(compiled.error().message, source.string() + " is not a regular file");
    }
    // Relative picture names resolve beside the source in the fixture folder, while /dev/zero is
    // absolute.
    for (const char* picture : {"/dev/zero", "fifo.png", "folder.png"}) {
        auto compiled = endingQuickly(
            [&] {
                return compile(
                    std::string(R"({"delay": 10, "frames": 1, "ops": [{"op": "picture", "dst": 1, "file": ")")
                    + picture + "\"}]}");
            },
            picture);
        ASSERT_FALSE(compiled) << picture;
        EXPECT_NE(
            compiled.error().message.find(std::string("picture \"") + picture + "\" is not a regular file"),
            std::string::npos)
            << compiled.error().message;
    }
}

// 20000 x 20000 pixels of one bit each: 48 KB of file, 1.6 GB once decoded; a PNG header claiming
// 5000 x 4000, within what a picture may be but above the templates' pixel budget. The header
// alone refuses them.
TEST_F(TemplateCompilerTests, PicturesAboveThePixelBudgetAreRefusedFromTheirHeader) {
    // In the PNG format the IHDR chunk stores the width at bytes 16 to 19 and the height at 20 to
    // 23, big-endian; these lines overwrite the 1 x 1 picture's values.
    auto claiming = makePng(1, 1);
    claiming[16] = claiming[17] = claiming[20] = claiming[21] = 0;
    claiming[18] = 0x13, claiming[19] = 0x88; // 5000
    claiming[22] = 0x0F, claiming[23] = 0xA0; // 4000
    writeFile(m_dir / "claiming.png", claiming);
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {testDataDir() / "malformed" / "picture-20000x20000.png",
            "does not decode: png: too large (20000 x 20000, more than 160000000 pixels)"},
        {m_dir / "claiming.png",
            "does not decode: 5000 x 4000 needs 80000000 bytes of pixels, above 67108864"},
    };
    for (const auto& [picture, message] : cases) {
        auto compiled = compile(R"({"delay": 10, "frames": 1, "ops": [{"op": "picture", "dst": 1, "file": ")"
            + picture.string() + "\"}]}");
        ASSERT_FALSE(compiled) << picture;
        EXPECT_NE(compiled.error().message.find(message), std::string::npos) << compiled.error().message;
    }
}

namespace {

// Whether the interpreter, running a template that embeds the picture, holds its pixels.
bool interpreterDecodes(const std::vector<uint8_t>& picture) {
    // Builds a one-op template that places the picture in slot 1 of two, loads it, and reports
    // whether slot 1 ends up filled with a nonzero size; a load result other than Read counts as
    // not decoding.
    TemplateWriter writer({.slotCount = 2, .resultCount = 1});
    writer.picture(1, picture);
    // Within the compiler's pixel budget, which is stricter than the interpreter's own.
    PXZepaForge forge({.maxPixelBytes = size_t(templatec::kMaxPixelBytes)});
    if (forge.loadBytes({}, writer.bytes(), nullptr) != PXZepaForge::Read) return false;
    const tagStructPXData* slot = forge.slot(1);
    return slot && slot->filled && slot->width > 0 && slot->height > 0;
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The compiler reads pictures as the interpreter does: it accepts the GIF and BMP pictures the
// interpreter shows, and refuses what the interpreter cannot decode, such as a JPEG cut in half,
// which would otherwise ship a sticker with an empty frame.
TEST_F(TemplateCompilerTests, AcceptsExactlyThePicturesTheInterpreterDecodes) {
    // Names with a fixed verdict; beyond these, the compiler must give the interpreter's verdict
    // for every file read.
    const std::map<std::string, bool> accepted {
        {"alpha.bmp", true},
        {"cmyk_adobe.jpg", true},
        {"many-frames.gif", true},
        {"jpeg-cut-in-half.jpg", false},
        {"progressive-32000x32000.jpg", false},
        {"scans.jpg", false}, // more scans than any real picture needs
        {"small-exif.jpg", true},
        {"small.png", true},
        {"striped-to-shrink.png", true},
        {"two-frames.gif", true},
        {"ycck_adobe.jpg", true},
        {"picture-20000x20000.png", false},
        {"picture-jpeg-cut-in-half.jpg", false},
        {"picture-png-claims-four-billion-wide.png", false},
        {"picture-progressive-32000x32000.jpg", false},
    };
    // The fuzz seeds lie two folders above the test data folder.
    const auto seeds = testDataDir().parent_path().parent_path() / "fuzz" / "seeds" / "image_decode";
    std::set<std::string> seen;
    for (const auto& folder : {seeds, testDataDir() / "malformed"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // From the malformed folder only files whose names start with picture- are taken; from
            // the seeds folder every file is.
            if (!name.starts_with("picture-") && folder != seeds) continue;
            seen.insert(name);
            const auto bytes = readBytes(entry.path());
            auto compiled
                = compile(R"({"delay": 10, "frames": 1, "ops": [{"op": "picture", "dst": 1, "file": ")"
                    + entry.path().string() + "\"}]}");
            // The compiler's verdict must match the interpreter's for each file, listed or not.
            EXPECT_EQ(bool(compiled), interpreterDecodes(bytes))
                << name << ": " << (compiled ? "accepted" : compiled.error().message);
            if (accepted.contains(name)) {
                EXPECT_EQ(bool(compiled), accepted.at(name)) << name;
            }
        }
    }
    // Every listed name must have been met, so a file that is renamed or removed fails the test
    // instead of leaving its verdict unchecked.
    for (const auto& [name, accepts] : accepted)
        EXPECT_TRUE(seen.contains(name)) << name << " is missing";
}

// In make syntax, a space, colon or hash in a name takes a backslash and a dollar sign is doubled;
// with no pictures the rule ends right after the colon.
TEST(TemplateDependencyRuleTests, EscapesWhatWouldSplitOrEndAName) {
    EXPECT_EQ(templatec::dependencyRule("out dir/a.efc", {"/art/bg.png", "/my art/$HOME:2#1.png"}),
        "out\\ dir/a.efc: /art/bg.png /my\\ art/$$HOME\\:2\\#1.png\n");
    EXPECT_EQ(templatec::dependencyRule("a.efc", {}), "a.efc:\n");
}
