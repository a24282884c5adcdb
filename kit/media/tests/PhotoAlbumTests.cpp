#include "kit/media/PhotoAlbum.h"
#include "kit/media/UIImagePickerController.h"
#include "kit/uikit/UIImage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

std::shared_ptr<UIImage> solid(
    int width, int height, UIImageOrientation orientation = UIImageOrientation::Up) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xff3366ccu);
    return UIImage::imageWithCGImage(
        CGImage::createWithPixels(std::move(pixels), width, height), 1, orientation);
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class Recorder final : public UIImagePickerControllerDelegate {
public:
    void imagePickerControllerDidFinishPickingImage(
        UIImagePickerController&, std::shared_ptr<UIImage> image, const std::optional<int>&) override {
        picked = std::move(image);
    }
    void imagePickerControllerDidCancel(UIImagePickerController&) override { cancelled = true; }
    std::shared_ptr<UIImage> picked;
    bool cancelled {false};
};

class PhotoAlbumTests : public ::testing::Test {
protected:
    void SetUp() override { PhotoAlbum::setPicturesFolder(m_dir / "Pictures"); }
    void TearDown() override { PhotoAlbum::setPicturesFolder({}); }
    TempDir m_dir;
};

TEST_F(PhotoAlbumTests, DesktopFolderComesFromTheUserFoldersFileElsePictures) {
    PhotoAlbum::setPicturesFolder({});
    const char* oldHome = std::getenv("HOME");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedHome = oldHome ? oldHome : "", savedConfig = oldConfig ? oldConfig : "";
    setenv("HOME", m_dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    EXPECT_EQ(PhotoAlbum::picturesFolder(), m_dir / "Pictures");
    std::filesystem::create_directories(m_dir / "config");
    std::ofstream(m_dir / "config" / "user-dirs.dirs") << "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(PhotoAlbum::picturesFolder(), m_dir / "Bilder");
    PhotoAlbum::setPicturesFolder(m_dir / "Mine");
    EXPECT_EQ(PhotoAlbum::picturesFolder(), m_dir / "Mine");
    setenv("HOME", savedHome.c_str(), 1);
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PhotoAlbumTests, WrittenPicturesGoIntoTheAlbumFolderAsJpeg) {
    const auto path = PhotoAlbum::writeImage(*solid(48, 64));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.parent_path(), m_dir / "Pictures" / "ZEPA");
    EXPECT_EQ(path.extension(), ".jpg");
    auto back = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size().width, 48);
    EXPECT_EQ(PhotoAlbum::pictures(), std::vector<std::filesystem::path> {path});
}

TEST_F(PhotoAlbumTests, PickerHandsOverThePictureWithItsExifOrientationAndSkipsOtherFiles) {
    writeBytes(m_dir / "Pictures" / "turned.jpg",
        UIImageJPEGRepresentation(*solid(64, 48, UIImageOrientation::Right), 0.9));
    writeBytes(m_dir / "Pictures" / "notes.txt", {'h', 'i'});
    auto picker = std::make_shared<UIImagePickerController>();
    auto recorder = std::make_shared<Recorder>();
    picker->setDelegate(recorder);
    picker->view();
    ASSERT_EQ(picker->pictures().size(), 1u);
    EXPECT_FALSE(picker->pickItemAtIndex(1));
    ASSERT_TRUE(picker->pickItemAtIndex(0));
    ASSERT_TRUE(recorder->picked);
    EXPECT_EQ(recorder->picked->imageOrientation(), UIImageOrientation::Right);
    EXPECT_EQ(recorder->picked->size().width, 48); // upright: the turned 64 x 48 bitmap stands 48 wide
    picker->cancel();
    EXPECT_TRUE(recorder->cancelled);
}

TEST_F(PhotoAlbumTests, BrokenPictureIsRefusedQuietly) {
    writeBytes(m_dir / "Pictures" / "broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    auto picker = std::make_shared<UIImagePickerController>();
    auto recorder = std::make_shared<Recorder>();
    picker->setDelegate(recorder);
    picker->view();
    EXPECT_FALSE(picker->pickItemAtIndex(0));
    EXPECT_FALSE(recorder->picked);
}

} // namespace
