/*
 * Checks which camera source named in the home's settings the program turns into a camera at
 * start-up. Each case writes a settings file naming the source, prepares the program, then looks
 * at the capture devices. Solid-colour PNG files serve as the source pictures.
 */
#include "Utilities/Net_Interface.h"
#include "app/HomeBlockButton.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "content/PXDefaultView.h"
#include "creation/StickerCameraViewController.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "sharing/PXDocumentRequest.h"
#include "sharing/PXShareDataSourceManager.h"
#include "tests/support/SnapshotReference.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

/// The program's start-up with the camera source named in the home's settings, as a person sets it.
class ZepaProgramCameraTests : public AppTestFixture {
protected:
    void TearDown() override {
        // Cameras from one test would otherwise still be listed in the next.
        AVCaptureDevice::removeAllCameras();
        Net_Interface::setOfflineAlertPresenter(nullptr);
        AppTestFixture::TearDown();
    }

    void prepareWithCameraSource(const std::filesystem::path& source) {
        std::filesystem::create_directories(AppSettings::userSettingsPath().parent_path());
        // Truncating means each case's settings replace the previous case's before prepare reads
        // them.
        std::ofstream(AppSettings::userSettingsPath(), std::ios::trunc)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>CameraFrameSource</key><string>" << source.string() << "</string></dict></plist>\n";
        ZepaProgram::Options options;
        options.home = m_home.path();
        ZepaProgram::prepare(options);
    }

    static void writePicture(const std::filesystem::path& path) {
        auto image = UIImage::imageWithCGImage(
            CGImage::createWithPixels(std::vector<uint32_t>(48 * 64, 0xff3366ccu), 48, 64));
        const auto png = UIImagePNGRepresentation(*image);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }

    TempDir m_files;
};

TEST_F(ZepaProgramCameraTests, OnlyAPictureFileUnderTheCapOrAFolderOfThemBecomesTheCamera) {
    writePicture(m_files / "photo.png");
    // The same picture with a gigabyte after it: it would be read whole at every launch.
    writePicture(m_files / "huge.png");
    // The file keeps its PNG bytes and is padded to 1 GiB (2^30 bytes).
    std::filesystem::resize_file(m_files / "huge.png", 1ull << 30);
    // A named pipe with no writer, so opening it to read would block.
    ASSERT_EQ(::mkfifo((m_files / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_directories(m_files / "frames");
    writePicture(m_files / "frames" / "b.png");
    writePicture(m_files / "frames" / "a.png");
    // The folder holds one normal picture and one 1 GiB file, and the case still expects a camera.
    std::filesystem::resize_file(m_files / "frames" / "a.png", 1ull << 30);
    struct Case {
        const char* name;
        bool camera;
    };
    for (const auto& c :
        std::vector<Case> {{"photo.png", true}, {"huge.png", false}, {"pipe.png", false}, {"frames", true}}) {
        prepareWithCameraSource(m_files / c.name);
        // The device list must be empty exactly when the case expects no camera.
        EXPECT_EQ(AVCaptureDevice::devices().empty(), !c.camera) << c.name;
        if (c.camera) {
            // A camera that was made must also give its first frame.
            EXPECT_TRUE(AVCaptureDevice::devices().front()->nextFrame()) << c.name;
        }
    }
}

} // namespace
