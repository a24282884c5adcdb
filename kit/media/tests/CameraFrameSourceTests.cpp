/*
 * Tests for FileFrameSource, which opens a single picture file or a folder of them and hands out
 * frames. Each test writes solid-colour PNGs into its own temporary folder, some of them
 * deliberately cut or swapped for pipes and links. It opens the source and pulls frames, then
 * checks readCount to see how often files were actually read. Together the tests require that
 * opening decodes nothing, that each file is decoded once and its frame reused, and that a broken
 * file is retried only after it changes. Opening must also refuse anything that is not a regular
 * image file under the size cap.
 */
#include "kit/coregraphics/CGImage.h"
#include "kit/media/CameraFrameSource.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace {

// Each colour gives a distinct frame, so frames can be told apart by comparing buffer pointers.
std::vector<uint8_t> scenePNG(uint32_t argb) {
    auto image
        = UIImage::imageWithCGImage(CGImage::createWithPixels(std::vector<uint32_t>(48 * 64, argb), 48, 64));
    return UIImagePNGRepresentation(*image);
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Truncating matters when a file is rewritten: the retry test replaces a cut scene.png with a
    // longer good one.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A picture whose signature says PNG but whose data stops half way.
void writeBroken(const std::filesystem::path& path) {
    auto bytes = scenePNG(0xff00ff00);
    // Halving keeps the PNG signature at the front, so open accepts the file while decoding it
    // fails.
    bytes.resize(bytes.size() / 2);
    writeBytes(path, bytes);
}

class CameraFrameSourceTests : public ::testing::Test {
protected:
    // Each test gets a fresh folder, so file names never clash between tests.
    TempDir m_dir;
};

TEST_F(CameraFrameSourceTests, OpeningDecodesNothingAndEachFrameIsDecodedOnceWhenFirstShown) {
    std::filesystem::create_directories(m_dir / "frames");
    writeBroken(m_dir / "frames" / "a.png");
    writeBytes(m_dir / "frames" / "b.png", scenePNG(0xffff0000));
    writeBytes(m_dir / "frames" / "c.png", scenePNG(0xff0000ff));
    auto source = FileFrameSource::open(m_dir / "frames");
    ASSERT_TRUE(source);
    EXPECT_EQ((*source)->frameCount(), 3u);
    EXPECT_EQ((*source)->readCount(), 0u) << "nothing is decoded on the way to a camera";

    std::vector<std::shared_ptr<const CVPixelBuffer>> shown;
    for (int i = 0; i < 6; ++i)
        shown.push_back((*source)->nextFrame());
    for (const auto& frame : shown)
        ASSERT_TRUE(frame);
    // Pointer equality shows that a repeated frame is the same decoded buffer, not a fresh decode:
    // frames 0, 2 and 4 come from b.png, and frames 1, 3 and 5 from c.png.
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_EQ(shown[0], shown[2]) << "the broken frame is skipped, the two good ones alternate";
    EXPECT_EQ(shown[1], shown[3]);
    EXPECT_EQ((*source)->readCount(), 3u) << "each file read once, the broken one too";
}

TEST_F(CameraFrameSourceTests, BrokenFrameIsTriedAgainOnlyOnceItsFileChanges) {
    writeBroken(m_dir / "scene.png");
    auto source = FileFrameSource::open(m_dir / "scene.png");
    ASSERT_TRUE(source) << "its first bytes say image";
    // Five failed passes still leave readCount at 1, so an unchanged broken file is not read
    // again.
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_FALSE((*source)->nextFrame());
    EXPECT_EQ((*source)->readCount(), 1u);

    // The new contents change the file, which is what lets the next frame read it again.
    writeBytes(m_dir / "scene.png", scenePNG(0xffff0000));
    EXPECT_TRUE((*source)->nextFrame());
    EXPECT_EQ((*source)->readCount(), 2u);
}

TEST_F(CameraFrameSourceTests, OnlyRegularImageFilesUnderTheCapOpen) {
    writeBytes(m_dir / "notes.png", std::vector<uint8_t>(64, 'x'));
    ASSERT_EQ(::mkfifo((m_dir / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_directories(m_dir / "texts");
    writeBytes(m_dir / "texts" / "readme.txt", scenePNG(0xffff0000));
    std::filesystem::create_directories(m_dir / "odd");
    ASSERT_EQ(::mkfifo((m_dir / "odd" / "a.png").c_str(), 0600), 0);
    // A link to a device is not a regular file, even though its name ends in .png.
    std::filesystem::create_symlink("/dev/zero", m_dir / "odd" / "b.png");
    std::filesystem::create_directories(m_dir / "odd" / "c.png");
    // A real picture with a gigabyte after it: readable, but far over the cap.
    writeBytes(m_dir / "huge.png", scenePNG(0xffff0000));
    // resize_file pads the PNG with zero bytes up to 1 GiB.
    std::filesystem::resize_file(m_dir / "huge.png", 1ull << 30);
    for (const char* name : {"missing.png", "notes.png", "pipe.png", "texts", "odd", "huge.png"})
        EXPECT_FALSE(FileFrameSource::open(m_dir / name)) << name;
    EXPECT_FALSE(FileFrameSource::open("/dev/zero"));
}

TEST_F(CameraFrameSourceTests, FrameFileSwappedForAPipeIsSkippedWithoutWaitingOnIt) {
    std::filesystem::create_directories(m_dir / "frames");
    writeBytes(m_dir / "frames" / "a.png", scenePNG(0xffff0000));
    writeBytes(m_dir / "frames" / "b.png", scenePNG(0xff0000ff));
    auto source = FileFrameSource::open(m_dir / "frames");
    ASSERT_TRUE(source);
    std::filesystem::remove(m_dir / "frames" / "b.png");
    // Opening a fifo for reading would block until a writer appears, so the source must not try to
    // read b.png as a picture.
    ASSERT_EQ(::mkfifo((m_dir / "frames" / "b.png").c_str(), 0600), 0);
    auto first = (*source)->nextFrame();
    ASSERT_TRUE(first);
    // The good frame from a.png keeps repeating, so the pipe never yields a frame.
    EXPECT_EQ((*source)->nextFrame(), first);
    EXPECT_EQ((*source)->nextFrame(), first);
    EXPECT_EQ((*source)->readCount(), 2u);
}

} // namespace
