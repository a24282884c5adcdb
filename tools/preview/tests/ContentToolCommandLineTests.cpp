// The content tools run as their users run them: outside input that is no picture, no file or
// no number ends them quickly with a message that says what is wrong.

#include "engine/UIImage+ImageData.h"
#include "kit/uikit/UIImage.h"
#include "tests/support/ExecList.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiedChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

struct ToolRun {
    int status {-1}; // the exit status; 124 when the bound ended it
    std::string output; // standard output and error together
};

// The tool, ended by `timeout` after a bound no well-behaved run comes near: a tool that blocks
// or reads without end then fails the test rather than hanging it. With `maxMemoryKiB`, its
// address space is capped too, so that a faulty run fails rather than costing the machine.
ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments, long maxMemoryKiB = 0) {
    std::string command = "timeout 20 '" + tool + "'";
    if (maxMemoryKiB > 0) command = "ulimit -v " + std::to_string(maxMemoryKiB) + "; " + command;
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    command += " 2>&1";
    ToolRun run;
    // Tied to this program, so that a run it leaves (killed mid-test) ends with it.
    TempDir scratch;
    const auto output = scratch / "output.txt";
    std::vector<std::string> shell {"/bin/sh", "-c", command};
    auto argv = testsupport::execList(shell);
    pid_t pid = 0;
    if (testsupport::spawnTiedChild(pid, argv[0], argv.data(), environ, {.output = output.c_str()}) != 0)
        return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    std::ifstream said(output, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void writePng(const std::filesystem::path& path, int width, int height) {
    std::vector<uint8_t> argb(size_t(width) * height * 4, 0xFF);
    auto image = UIImageImageData::imageWithARGBData(argb, width, height);
    const std::vector<uint8_t> png = UIImagePNGRepresentation(*image);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
}

class ContentToolCommandLineTests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, ::mkfifo((m_dir / "fifo.png").c_str(), 0600));
        std::ofstream(m_dir / "text.png") << "hello, no picture here";
        writePng(m_dir / "a.png", 2, 2);
        writePng(m_dir / "b.png", 2, 2);
        writePng(m_dir / "wide.png", 3, 2);
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    TempDir m_dir;
};

} // namespace

TEST_F(ContentToolCommandLineTests, PreviewReadsOnlyARegularFileAsThePhotoAndSaysWhy) {
    struct Case {
        std::string photo;
        std::string message;
    };
    const Case cases[] = {
        {"/dev/zero", "not a regular file: /dev/zero"},
        {path("fifo.png"), "not a regular file: " + path("fifo.png")},
        {path("missing.png"), "No such file or directory"},
        {path("text.png"), path("text.png") + ": "},
    };
    for (const Case& c : cases) {
        auto run = runTool(ZEPA_PREVIEW_TOOL, {"--photo", c.photo, "--landmarks", path("sheet.png")});
        EXPECT_EQ(run.status, 1) << c.photo << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.photo << "\n" << run.output;
    }
    // The decoder's own reason, not a guess.
    auto text = runTool(ZEPA_PREVIEW_TOOL, {"--photo", path("text.png"), "--landmarks", path("sheet.png")});
    EXPECT_EQ(text.output.find("cannot be read"), std::string::npos) << text.output;
    EXPECT_EQ(text.output.find("not a picture"), std::string::npos) << text.output;
}

// The checked-in 144-byte progressive JPEG claims 32000 x 32000: the preview decoded it twice,
// 5.7 GiB and half a minute each. It is refused from its header, once, and said why.
TEST_F(ContentToolCommandLineTests, PreviewRefusesAPhotoThatWouldCostGigabytesFromItsHeader) {
    const auto hostile = testDataDir() / "malformed" / "picture-progressive-32000x32000.jpg";
    auto run = runTool(
        ZEPA_PREVIEW_TOOL, {"--photo", hostile.string(), "--landmarks", path("sheet.png")}, 2L << 20);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string reason = "jpeg: too large (32000 x 32000, more than 160000000 pixels)";
    EXPECT_NE(run.output.find(hostile.string() + ": " + reason), std::string::npos) << run.output;
    // The decoder logs nothing of its own: the tool's message, which names the photo, says it once.
    size_t told = 0;
    for (size_t at = run.output.find(reason); at != std::string::npos; at = run.output.find(reason, at + 1))
        ++told;
    EXPECT_EQ(told, 1u) << run.output;
}

TEST_F(ContentToolCommandLineTests, PreviewPassesOverATemplateThatIsAFifo) {
    const std::filesystem::path portrait
        = std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos" / "astronaut.png";
    if (!std::filesystem::exists(portrait)) GTEST_SKIP() << "scripts/setup fetches the test portrait";
    std::filesystem::create_directory(m_dir / "packet");
    ASSERT_EQ(0, ::mkfifo((m_dir / "packet" / "blocked.efc").c_str(), 0600));
    auto run = runTool(ZEPA_PREVIEW_TOOL,
        {"--photo", portrait.string(), "--bundle", ZEPA_BUNDLE_DIR, "--packet", path("packet"), "--out",
            path("out")});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("FAIL packet"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("blocked.efc"), std::string::npos) << run.output;
}

TEST_F(ContentToolCommandLineTests, GifwriteRefusesDelaysThatAreNoDelay) {
    for (const std::string delay : {"abc", "-5", "99999999999", "65536", "8x", ""}) {
        auto run = runTool(ZEPA_GIFWRITE_TOOL, {"-d", delay, "-o", path("o.gif"), path("a.png")});
        EXPECT_EQ(run.status, 2) << delay << "\n" << run.output;
        EXPECT_NE(run.output.find("gifwrite: delay \"" + delay + "\" is not a whole number from 0 to 65535"),
            std::string::npos)
            << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "o.gif"));
    for (const std::string delay : {"0", "65535"}) {
        auto run
            = runTool(ZEPA_GIFWRITE_TOOL, {"-d", delay, "-o", path("o.gif"), path("a.png"), path("b.png")});
        EXPECT_EQ(run.status, 0) << delay << "\n" << run.output;
    }
}

TEST_F(ContentToolCommandLineTests, GifwriteNamesTheFrameThatIsWrongAndWhy) {
    struct Case {
        std::string frame;
        std::string message;
    };
    const Case cases[] = {
        {path("wide.png"),
            "gifwrite: " + path("wide.png") + " is 3 x 2 but the first frame " + path("a.png") + " is 2 x 2"},
        {path("text.png"), "gifwrite: " + path("text.png") + ": "},
        {"/dev/zero", "gifwrite: not a regular file: /dev/zero"},
        {path("fifo.png"), "gifwrite: not a regular file: " + path("fifo.png")},
    };
    for (const Case& c : cases) {
        auto run = runTool(ZEPA_GIFWRITE_TOOL, {"-o", path("o.gif"), path("a.png"), c.frame});
        EXPECT_EQ(run.status, 1) << c.frame << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.frame << "\n" << run.output;
        EXPECT_EQ(run.output.find("cannot write"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("cannot read " + c.frame), std::string::npos) << run.output;
    }
}
