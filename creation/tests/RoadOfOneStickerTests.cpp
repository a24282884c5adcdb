#include "PopupTestSupport.h"

#include "creation/PXCameraPreview.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerCameraViewController.h"
#include "creation/StickerLoadingViewController.h"
#include "creation/StickerMakerViewController.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "tests/support/QuietMainQueue.h"

#include <algorithm>

namespace {

// Real seconds to wait for work on other threads (the face models load on first use, the
// engine renders the stickers, and the machine may be busy).
constexpr double kPatience = 120;

class RoadOfOneStickerTests : public PopupTest {
protected:
    void SetUp() override {
        PopupTest::SetUp();
        useBuiltArt();
        // The defaults belong to the bundle's identifier: the built bundle has its own.
        ContentServer::setBaseUrl(m_server.baseUrl());
        UIImage::setPrefersTallScreenVariants(true);
        PhotoAlbum::setPicturesFolder(scratch() / "Pictures");
        ASSERT_TRUE(AVCaptureDevice::useFileCamera(testDataDir() / "photos" / "astronaut.png"));
    }
    void TearDown() override {
        if (auto navigation = m_host->navigationController())
            navigation->popToRootViewControllerAnimated(false);
        steps(1);
        // The real engine's workers finish the stickers in hand after the screens go; they read
        // the test clock, so the next test must not start under them.
        if (auto manager = m_roadManager.lock()) manager->clearManager();
        RunLoop::main().runUntil([&] { return m_roadManager.expired(); }, 120);
        AVCaptureDevice::removeAllCameras();
        PhotoAlbum::setPicturesFolder({});
        UIImage::setPrefersTallScreenVariants(false);
        PopupTest::TearDown();
    }
    std::weak_ptr<StickerMakerManager> m_roadManager;
    /// Moves the clock in small steps so that chained delays and animations run in order.
    void steps(double seconds) {
        for (int i = 0; i < int(seconds * 50 + 0.5); ++i)
            advance(0.02);
    }
    template <typename T> std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(m_host->navigationController()->topViewController());
    }

    // Each GIF frame names the palette's index 127 as transparent; the file loops forever.
    static void expectStickerGif(const std::vector<uint8_t>& gif) {
        ASSERT_GT(gif.size(), 20u);
        EXPECT_TRUE(std::equal(gif.begin(), gif.begin() + 6, "GIF89a"));
        const std::string loop = "NETSCAPE2.0";
        auto at = std::search(gif.begin(), gif.end(), loop.begin(), loop.end());
        ASSERT_NE(at, gif.end()) << "no loop extension";
        ASSERT_GT(gif.end() - at, 15);
        EXPECT_EQ(at[11], 3); // sub-block size
        EXPECT_EQ(at[13] | (at[14] << 8), 0) << "loops forever";
        const uint8_t control[] = {0x21, 0xF9, 0x04};
        auto block = std::search(gif.begin(), gif.end(), std::begin(control), std::end(control));
        ASSERT_NE(block, gif.end()) << "no graphic control extension";
        EXPECT_EQ(block[3] & 1, 1) << "transparency flag";
        EXPECT_EQ(block[6], 127);
        EXPECT_GE(UIImage::animatedFramesWithGIFData(gif).size(), 1u);
    }
};

} // namespace

TEST_F(RoadOfOneStickerTests, FromTheCameraToTheAlbumAndOut) {
    auto navigation = m_host->navigationController();
    auto camera = StickerCameraViewController::initWithCameraMode(StickerCameraViewController::kStickerMode);
    navigation->pushViewController(camera, false);
    steps(StickerCameraViewController::kCameraStartDelay + 1);
    ASSERT_TRUE(camera->cameraPreview()->camCaptureManager()->session()->deliverFrame());
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return camera->faceDetectorImageView()->alpha() == 1; }, kPatience))
        << "no face mark";
    UIApplication::sharedApplication().tapView(*camera->takePictureButton());

    // The loading screen prepares the face; the maker screen follows.
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return bool(top<StickerMakerViewController>()); }, kPatience))
        << "no maker screen";
    auto maker = top<StickerMakerViewController>();
    auto manager = maker->stickerMakerManager();
    ASSERT_TRUE(manager);
    m_roadManager = manager;
    auto sticker = manager->stickerPacketArray().at(0)->stickerArray().at(0);
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return sticker->isStickerMakeFinish(); }, kPatience))
        << "the first sticker was not made";
    steps(1); // the push has ended and the grid shows the made sticker
    maker->stickerCollectionView()->layoutIfNeeded();
    auto cell = maker->stickerCollectionView()->cellForItemAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    UIApplication::sharedApplication().tapView(*cell);
    idle();
    auto popup = std::dynamic_pointer_cast<ShareStickerPopupView>(PXPopupView::sharedView()->contentView());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->mode(), StickerSharePopupModeMaker);

    // WeChat chat: saved first, then sent as an emoticon.
    steps(1);
    UIApplication::sharedApplication().tapView(*popup->shareWeChatButton());
    waitForSaveResult(*popup);
    EXPECT_EQ(ProgressHUD::sharedView()->status(), "已保存到【表情相册】");
    finishHud();
    auto sent = outbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["kind"].asString(), "emoticon");
    auto gif = attachmentOf(sent[0]);
    expectStickerGif(gif);
    UserStickerManager store;
    auto record = store.findUserStickerModelBySticker(*sticker);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->gifKey(), sticker->stickerGifKey());
    EXPECT_EQ(*store.gifForUserStickerModel(*record), gif);
    popup->actionClose();
    steps(1);

    // The album shows it; Moments uploads it once and keeps the link.
    m_server.addRoute(
        "upload.php", FixtureResponse::json(R"({"error_code":0,"url":"http://127.0.0.1/g/1"})"));
    auto album = StickerAlbumController::initWithNibName();
    navigation->pushViewController(album, false);
    steps(1);
    ASSERT_EQ(album->userStickerArray().size(), 1u);
    auto albumCell = album->stickerGridView()->cellForItemAtIndex(0);
    ASSERT_TRUE(albumCell);
    UIApplication::sharedApplication().tapView(*albumCell);
    steps(1);
    auto again = album->shareStickerPopupView();
    ASSERT_TRUE(again);
    UIApplication::sharedApplication().tapView(*again->shareTimelineButton());
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return outbox().size() == 2; }, kPatience))
        << "nothing posted to Moments";
    EXPECT_EQ(outbox()[1]["url"].asString(), "http://127.0.0.1/g/1");
    EXPECT_EQ(m_server.requestCount("upload.php"), 1u);
    EXPECT_EQ(UserStickerManager().findUserStickerModel().at(0).gifHtmlUrl(), "http://127.0.0.1/g/1");
    again->actionClose();
    steps(1);

    // Deleting removes the record and its files.
    const auto gifFile = store.imageCache()->defaultCachePathForKey(record->gifKey());
    const auto imageFile = store.imageCache()->defaultCachePathForKey(record->imageKey());
    ASSERT_TRUE(std::filesystem::exists(gifFile));
    UIApplication::sharedApplication().tapView(*album->deleteButton());
    steps(1);
    UIApplication::sharedApplication().tapView(
        *album->stickerGridView()->cellForItemAtIndex(0)->deleteButton());
    steps(1);
    album->userStickerManager().imageCache()->storeData(std::vector<uint8_t> {1}, std::string("drain"));
    EXPECT_TRUE(UserStickerManager().findUserStickerModel().empty());
    EXPECT_FALSE(std::filesystem::exists(gifFile));
    EXPECT_FALSE(std::filesystem::exists(imageFile));
    EXPECT_FALSE(album->stickerAlbumIsNullTipsImageView()->isHidden());
}
