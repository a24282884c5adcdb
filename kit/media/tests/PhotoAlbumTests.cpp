/*
 * Tests PhotoAlbum and UIImagePickerController against a temporary pictures folder set in SetUp.
 * The fixture clears that folder in TearDown, after waiting for workers. The picker tests write
 * pictures, call view() to load the grid and call pickItemAtIndex. They then run the main run loop
 * until a Recorder delegate receives the result or picking ends. Other tests cover where the
 * folder comes from, how album writes are named and which folder they land in, and how a pick
 * shrinks, keeps orientation, runs on a worker and is dropped. The last test covers a JPEG whose
 * header claims too costly a decode.
 */
#include "kit/dispatch/DispatchQueue.h"
#include "kit/media/CameraFrameSource.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/media/UIImagePickerController.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "tests/support/JpegRows.h"
#include "tests/support/PictureWorkByThread.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

namespace {

std::shared_ptr<UIImage> solid(
    int width, int height, UIImageOrientation orientation = UIImageOrientation::Up) {
    // Every pixel gets the same opaque colour; the picture's content does not matter, only its
    // size and orientation.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xff3366ccu);
    return UIImage::imageWithCGImage(
        CGImage::createWithPixels(std::move(pixels), width, height), 1, orientation);
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // The Pictures folder does not exist until a test writes into it.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Keeps the last picture handed over and whether cancel was reported; tests poll these fields from
// the main run loop.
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
    // Pointing the album at the test's own folder keeps the user's real pictures out of every
    // test.
    void SetUp() override { PhotoAlbum::setPicturesFolder(m_dir / "Pictures"); }
    void TearDown() override {
        settleWorkers(); // the picker's thumbnails, read on workers, end here
        PhotoAlbum::setPicturesFolder({});
    }
    TempDir m_dir;
};

TEST_F(PhotoAlbumTests, DesktopFolderComesFromTheUserFoldersFileElsePictures) {
    // An empty setting makes picturesFolder derive the folder from HOME and XDG_CONFIG_HOME.
    PhotoAlbum::setPicturesFolder({});
    const char* oldHome = std::getenv("HOME");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // The values are copied because a pointer returned by getenv may be invalidated by a later
    // setenv.
    const std::string savedHome = oldHome ? oldHome : "", savedConfig = oldConfig ? oldConfig : "";
    setenv("HOME", m_dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    // With no user-dirs.dirs file under XDG_CONFIG_HOME, the folder falls back to $HOME/Pictures.
    EXPECT_EQ(PhotoAlbum::picturesFolder(), m_dir / "Pictures");
    std::filesystem::create_directories(m_dir / "config");
    // $HOME inside the quoted value is expanded to the HOME just set, giving m_dir/Bilder.
    std::ofstream(m_dir / "config" / "user-dirs.dirs") << "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(PhotoAlbum::picturesFolder(), m_dir / "Bilder");
    // An explicit setting takes precedence over the user folders file.
    PhotoAlbum::setPicturesFolder(m_dir / "Mine");
    EXPECT_EQ(PhotoAlbum::picturesFolder(), m_dir / "Mine");
    setenv("HOME", savedHome.c_str(), 1);
    if (oldConfig)
        setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PhotoAlbumTests, WrittenPicturesGoIntoTheAlbumFolderAsJpeg) {
    // An empty path means the write failed.
    const auto path = PhotoAlbum::writeImage(*solid(48, 64));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.parent_path(), m_dir / "Pictures" / "ZEPA");
    EXPECT_EQ(path.extension(), ".jpg");
    auto back = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size().width, 48);
    // The album lists exactly the one file just written.
    EXPECT_EQ(PhotoAlbum::pictures(), std::vector<std::filesystem::path> {path});
}

TEST_F(PhotoAlbumTests, TheAlbumWriteGoesToTheFolderOfTheMomentItWasAskedFor) {
    // Every worker held, so that the write waits until the setting changed (as a test ends).
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    // That many tasks block on the shared future, so the write queued next cannot run until gate
    // opens, after the folder has changed.
    const unsigned workers = 2 * std::max(4u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i)
        DispatchQueue::global(QueuePriority::High)->async([open] { open.wait(); });
    UIImageWriteToSavedPhotosAlbum(solid(8, 8));
    PhotoAlbum::setPicturesFolder(m_dir / "Later");
    gate->set_value();
    ASSERT_TRUE(waitForWorkers());
    // Later stays empty, so the write used the folder that was current when it was asked for.
    EXPECT_EQ(PhotoAlbum::pictures().size(), 0u) << "written into the folder set afterwards";
    PhotoAlbum::setPicturesFolder(m_dir / "Pictures");
    // Switching back shows the one picture that landed in the original folder.
    EXPECT_EQ(PhotoAlbum::pictures().size(), 1u);
}

TEST_F(PhotoAlbumTests, PickerHandsOverThePictureWithItsExifOrientationAndSkipsOtherFiles) {
    // The 64 x 48 bitmap is saved with orientation Right; the picker must read that orientation
    // back from the JPEG.
    writeBytes(m_dir / "Pictures" / "turned.jpg",
        UIImageJPEGRepresentation(*solid(64, 48, UIImageOrientation::Right), 0.9));
    writeBytes(m_dir / "Pictures" / "notes.txt", {'h', 'i'});
    auto picker = std::make_shared<UIImagePickerController>();
    auto recorder = std::make_shared<Recorder>();
    picker->setDelegate(recorder);
    picker->view();
    ASSERT_EQ(picker->pictures().size(), 1u);
    // Index 1 does not exist: notes.txt is not listed, so only one picture is.
    EXPECT_FALSE(picker->pickItemAtIndex(1));
    ASSERT_TRUE(picker->pickItemAtIndex(0));
    // The picture reaches the delegate asynchronously, through the main run loop.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return recorder->picked != nullptr; }));
    EXPECT_EQ(recorder->picked->imageOrientation(), UIImageOrientation::Right);
    EXPECT_EQ(recorder->picked->size().width, 48); // upright: the turned 64 x 48 bitmap stands 48 wide
    // Cancelling is reported to the delegate through imagePickerControllerDidCancel.
    picker->cancel();
    EXPECT_TRUE(recorder->cancelled);
}

// A picture past the picker's pixels is shrunk as it is decoded, by a whole factor, and keeps its
// orientation and its size in points; a file past the 64 MB other pictures may take still opens.
TEST_F(PhotoAlbumTests, APickedPictureIsDecodedShrunkAndMayBeALargeFile) {
    writeBytes(m_dir / "Pictures" / "turned.jpg",
        UIImageJPEGRepresentation(*solid(640, 480, UIImageOrientation::Right), 0.9));
    auto large = UIImagePNGRepresentation(*solid(64, 48));
    // The 80 MiB of zeros after the PNG's end push the file well past 64 MB.
    large.resize(large.size() + (size_t(80) << 20), 0); // what follows the picture's end is not read
    writeBytes(m_dir / "Pictures" / "large.png", large);
    auto picker = std::make_shared<UIImagePickerController>();
    // With a cap of 76800 pixels, the 640 x 480 picture is halved to 320 x 240, which fits
    // exactly; the 64 x 48 one is under the cap and stays whole.
    picker->setMaxPickedPixels(640 * 480 / 4);
    auto recorder = std::make_shared<Recorder>();
    picker->setDelegate(recorder);
    picker->view();
    ASSERT_EQ(picker->pictures().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The test does not rely on the order of pictures(), so it tells the two apart by file
        // name.
        const bool turned = picker->pictures()[i].filename() == "turned.jpg";
        recorder->picked.reset();
        ASSERT_TRUE(picker->pickItemAtIndex(i));
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !picker->isPicking(); }));
        ASSERT_TRUE(recorder->picked) << picker->pictures()[i];
        const auto& bitmap = *recorder->picked->cgImage();
        EXPECT_EQ(bitmap.width(), turned ? 320 : 64);
        EXPECT_EQ(bitmap.height(), turned ? 240 : 48);
        EXPECT_EQ(recorder->picked->imageOrientation(),
            turned ? UIImageOrientation::Right : UIImageOrientation::Up);
        // Size in points keeps the full picture turned upright: 480 x 640, although the bitmap
        // itself is 320 x 240.
        EXPECT_EQ(recorder->picked->size(), turned ? CGSizeMake(480, 640) : CGSizeMake(64, 48));
    }
}

TEST_F(PhotoAlbumTests, BrokenPictureIsRefusedQuietly) {
    // The bytes start like a PNG signature but hold nothing decodable.
    writeBytes(m_dir / "Pictures" / "broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    auto picker = std::make_shared<UIImagePickerController>();
    auto recorder = std::make_shared<Recorder>();
    picker->setDelegate(recorder);
    picker->view();
    // The pick starts even though decoding will fail; the failure ends it without a call to the
    // delegate.
    EXPECT_TRUE(picker->pickItemAtIndex(0));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !picker->isPicking(); }));
    EXPECT_FALSE(recorder->picked);
    // The working view is hidden again once the failed pick ends.
    EXPECT_TRUE(picker->workingView()->isHidden());
}

// The picked picture is decoded on a worker while the grid shows that it works and takes no
// second pick. A cancel, the album leaving the screen or the picker let go meanwhile drops it.
TEST_F(PhotoAlbumTests, APickDecodesOnAWorkerAndALeftAlbumDropsIt) {
    writeBytes(m_dir / "Pictures" / "a.png", UIImagePNGRepresentation(*solid(64, 48)));
    enum class Leave { Stay, Cancel, Disappear, LetGo };
    for (Leave leave : {Leave::Stay, Leave::Cancel, Leave::Disappear, Leave::LetGo}) {
        SCOPED_TRACE(int(leave));
        auto picker = std::make_shared<UIImagePickerController>();
        auto recorder = std::make_shared<Recorder>();
        picker->setDelegate(recorder);
        picker->view();
        // Waiting for the thumbnail first means its decode is finished before seen is created.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return picker->cells().front()->imageForState(UIControlStateNormal) != nullptr; }));
        PictureWorkByThread seen(64 * 48);
        ASSERT_TRUE(picker->pickItemAtIndex(0));
        EXPECT_TRUE(picker->isPicking());
        EXPECT_FALSE(picker->workingView()->isHidden());
        // A second pick is refused while the first is still decoding.
        EXPECT_FALSE(picker->pickItemAtIndex(0)) << "one pick at a time";
        // The weak pointer shows whether the picker is freed once released, so the pending decode
        // does not keep it alive.
        std::weak_ptr<UIImagePickerController> gone = picker;
        if (leave == Leave::Cancel) picker->cancel();
        if (leave == Leave::Disappear) picker->viewDidDisappear(false);
        if (leave == Leave::LetGo) picker.reset();
        // Worker tasks must finish first; runUntilIdle then runs whatever they posted to the main
        // queue.
        ASSERT_TRUE(RunLoop::main().runUntil([] { return DispatchQueue::pendingWork().workerTasks == 0; }));
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(seen.onMain(), 0);
        EXPECT_EQ(seen.onWorkers(), 1);
        // Only a picker that stayed on screen and was not cancelled or released hands the picture
        // over.
        EXPECT_EQ(recorder->picked != nullptr, leave == Leave::Stay);
        if (picker) {
            EXPECT_TRUE(picker->workingView()->isHidden());
        }
        EXPECT_EQ(gone.expired(), leave == Leave::LetGo);
    }
}

// A progressive JPEG of a few hundred bytes claiming 8000 x 6000 keeps 137 MiB of coefficients
// for a grey picture (the checked-in one claiming 32000 x 32000 kept 5.7 GiB). In the Pictures
// folder it is marked unreadable and refused, and as a camera file it is skipped, each from its
// header, with the reason in the log.
TEST_F(PhotoAlbumTests, APictureThatWouldCostTooMuchIsTooLargeInTheAlbumAndUnreadableAsACameraFile) {
    testsupport::JpegRowsOptions options(64, 48);
    options.progressive = true;
    const auto photo = testsupport::writeJpegRows(options, [](int, std::vector<uint8_t>&) {});
    const auto path = m_dir / "Pictures" / "claims.jpg";
    // A 64 x 48 progressive JPEG is given a header that claims 8000 x 6000.
    writeBytes(path, testsupport::jpegClaimingSize(photo, 8000, 6000));

    // stderr is captured so the warnings can be counted.
    testing::internal::CaptureStderr();
    auto picker = std::make_shared<UIImagePickerController>();
    auto recorder = std::make_shared<Recorder>();
    picker->setDelegate(recorder);
    picker->view();
    ASSERT_EQ(picker->cells().size(), 1u);
    const auto cell = picker->cells().front();
    // The cell is marked either way, by a title or by an image; the test then requires the title
    // kTooLargeCellText.
    const bool marked = RunLoop::main().runUntil([&] {
        return !cell->titleForState(UIControlStateNormal).empty()
            || cell->imageForState(UIControlStateNormal);
    });
    // The pick itself starts and then ends without a picture.
    const bool picking = picker->pickItemAtIndex(0);
    const bool decoded = RunLoop::main().runUntil([&] { return !picker->isPicking(); });
    // open accepts the file from its first bytes, but the frame refuses it from the claimed size.
    auto camera = FileFrameSource::open(path);
    const bool framed = camera && (*camera)->nextFrame();
    const std::string log = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(marked);
    EXPECT_EQ(cell->titleForState(UIControlStateNormal), UIImagePickerController::kTooLargeCellText);
    EXPECT_TRUE(picking);
    EXPECT_TRUE(decoded);
    EXPECT_FALSE(recorder->picked);
    ASSERT_TRUE(camera) << "its first bytes say image";
    EXPECT_FALSE(framed);
    const std::string reason = "warning [image] jpeg: 8000 x 6000 in several scans needs 137 MiB of "
                               "coefficients, more than 128 MiB";
    size_t told = 0;
    for (size_t at = log.find(reason); at != std::string::npos; at = log.find(reason, at + 1))
        ++told;
    EXPECT_EQ(told, 3u) << log; // the thumbnail, the pick, the camera frame
}

} // namespace
