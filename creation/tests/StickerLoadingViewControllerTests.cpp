/*
 * Tests the sticker loading screen that sits between the camera and the sticker maker, driving it
 * through the navigation stack and clock helpers of StickerScreenTest. The fixture queues a block
 * that waits on a promise at the head of a serial queue and hands that queue to each screen's
 * manager, so the screen's own preparation stays pending and a test posts the completion
 * notification itself, or calls openGate to let the real work run. pushLoading configures a
 * screen, pushes it and records what its views held right after loading. The tests cover when the
 * maker screen is pushed, refusal alerts, the loading animation, head-mask cutouts, and pictures
 * decoded off the main thread, with oversized ones refused from their headers.
 */
#include "creation/StickerLoadingViewController.h"

#include "content/ActivityAdManager.h"
#include "content/ContentServer.h"
#include "content/LoadingPageAdManager.h"
#include "creation/FestivalStickerMakerViewController.h"
#include "creation/StickerMakerManager.h"
#include "creation/StickerMakerViewController.h"
#include "creation/tests/StickerScreenTestSupport.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/net/Reachability.h"
#include "kit/render/Snapshot.h"
#include "kit/uikit/UIImageView.h"

#include "tests/support/BothScreenHeights.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/SnapshotReference.h"
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>

namespace {

class StickerLoadingViewControllerTests : public StickerScreenTest {
protected:
    // The base SetUp must run first because the helpers it backs write into the test bundle. The
    // three head masks make types 0 to 2 the valid ones.
    void SetUp() override {
        StickerScreenTest::SetUp();
        writeHeadMasks(3);
        // The preparations wait behind a gate, so a test announces their end itself.
        m_held = DispatchQueue::createSerial("held preparations");
        // The future is shared and captured by value, so the block owns its own handle. Because
        // the queue is serial, everything queued after this block waits until m_gate is set.
        m_held->async([gate = m_gate.get_future().share()] { gate.wait(); });
    }
    // The gate is opened before the sync. Otherwise the empty block would queue behind the gate
    // block and sync would never return. The sync then drains all work still queued on m_held
    // before the sandbox goes away.
    void TearDown() override {
        openGate();
        m_held->sync([] {});
        // The campaign tests set an id on this shared singleton; resetting it keeps the next test
        // out of the campaign path.
        ActivityAdManager::sharedActivityAdManager().setActivityId("");
        StickerScreenTest::TearDown();
    }
    /// Lets the preparations run as they would.
    void openGate() {
        // std::promise::set_value throws if it is called a second time. The flag lets a test open
        // the gate early and TearDown call openGate again.
        if (m_gateOpen) return;
        m_gateOpen = true;
        m_gate.set_value();
    }
    // The renderer factory and preparation queue are set before the push, so the view's loading
    // already uses the fake renderer and the held queue.
    std::shared_ptr<StickerLoadingViewController> pushLoading(
        int headMaskType = 0, std::shared_ptr<UIImage> photo = solidImage(240, 320)) {
        auto loading = StickerLoadingViewController::initWithNibName();
        loading->setImage(std::move(photo));
        loading->setHeadMaskType(headMaskType);
        loading->stickerMakerManager()->setRendererFactory(fakeRendererFactory(m_log));
        loading->stickerMakerManager()->setPreparationQueue(m_held);
        if (m_adManager) loading->setLoadingPageAdManager(m_adManager);
        m_navigation->pushViewController(loading, false);
        // The tip image and campaign background are read before idle(), so they show only what
        // loading the view did synchronously, before any queued main-thread work ran.
        m_tipWhenLoaded = loading->stickerLoadingTipImageView()->image();
        m_campaignPictureWhenLoaded = loading->campaignBackgroundImage();
        idle();
        return loading;
    }
    // The screen reacts only when the sender is its own manager. The test at 154 posts for another
    // manager and for nullptr and expects no effect.
    static void announcePrepared(const void* sender) {
        NSNotificationCenter::defaultCenter().postNotificationName(
            StickerMakerManager::StickerMakerManagerInitCompleteNotification, sender);
    }
    bool makerOnTop() const {
        return std::dynamic_pointer_cast<StickerMakerViewController>(m_navigation->topViewController())
            != nullptr;
    }

    /// A loading-page pool of the one picture, served by `server`.
    void poolOfOnePicture(FixtureServer& server, const std::string& picture) {
        // The picture is served with an image/jpeg type whatever its bytes are; the PNG served in
        // one test shows that the bytes, not the type, decide how it is decoded.
        ASSERT_TRUE(server.start());
        ContentServer::setBaseUrl(server.baseUrl());
        server.addRoute("pics/ad", FixtureResponse::text(picture, 200, "image/jpeg"));
        // The pool document is a JSON array holding one entry whose original_pic points at the
        // route above.
        server.addRoute(LoadingPageAdManager::kDocumentPath,
            FixtureResponse::json("[{\"original_pic\":\"" + server.url("pics/ad") + "\"}]"));
        m_adManager = LoadingPageAdManager::create();
        m_adManager->requestLoadingPageAd();
        // Each call makes a new manager, so the wait ends once this server's single URL is listed.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_adManager->urlStrArray().size() == 1; }));
    }

    std::promise<void> m_gate;
    bool m_gateOpen {false};
    std::shared_ptr<DispatchQueue> m_held;
    std::shared_ptr<LoadingPageAdManager> m_adManager;
    // Compared with tipWidth to prove that the ad picture was not decoded while the view loaded.
    std::shared_ptr<UIImage> m_tipWhenLoaded; // what the tip view showed once the view loaded
    // Stays null when the campaign picture is decoded off the main thread after loading, as the
    // test at 408 expects.
    std::shared_ptr<UIImage> m_campaignPictureWhenLoaded;
};

using StickerLoadingScreens = OnBothScreens<StickerLoadingViewControllerTests>;
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(StickerLoadingScreens);

} // namespace

// The push happens at the later of the announcement and the three-second mark. Prepared at 1 s, it
// is pushed at 3 s; prepared at 5 s, at 5 s; prepared at 3 s, at 3 s. Time moves in 0.25 s steps.
TEST_F(StickerLoadingViewControllerTests, GoesOnWhenBothThePreparationAndThreeSecondsAreOver) {
    struct Case {
        double preparedAt, pushedAt;
    };
    for (auto [preparedAt, pushedAt] : {Case {1, 3}, Case {5, 5}, Case {3, 3}}) {
        auto loading = pushLoading();
        double now = 0;
        bool announced = false;
        double pushed = -1;
        // The loop ends at the first push or at 8 s. pushed stays -1 if no push happened, which
        // fails the comparison below.
        while (now < 8 && pushed < 0) {
            advance(0.25);
            now += 0.25;
            if (!announced && now >= preparedAt) {
                announcePrepared(loading->stickerMakerManager().get());
                announced = true;
            }
            if (makerOnTop()) pushed = now;
        }
        EXPECT_EQ(pushed, pushedAt) << "prepared at " << preparedAt;
        EXPECT_TRUE(loading->initFaceImageFinish());
        EXPECT_TRUE(loading->isAlready3seconds());
        // Later announcements change nothing: the screen goes on once.
        announcePrepared(loading->stickerMakerManager().get());
        // Another announcement and a further 60 s still leave four controllers, so no second maker
        // screen was pushed.
        advance(60);
        EXPECT_EQ(m_navigation->viewControllers().size(), 4u);
        EXPECT_FALSE(shownAlert());
        // Each case goes back to the camera, so the next case starts from the same stack.
        m_navigation->popToViewController(m_camera.get(), false);
        idle();
    }
}

TEST_F(StickerLoadingViewControllerTests, MakerScreenGetsTheManagerAndTheEntryTypeUnlessACampaignRuns) {
    PXAppState::sharedAppState()->setAppLoadType(AppLoadType::WalletApp);
    auto loading = pushLoading();
    announcePrepared(loading->stickerMakerManager().get());
    advance(3);
    auto maker = std::dynamic_pointer_cast<StickerMakerViewController>(m_navigation->topViewController());
    ASSERT_TRUE(maker);
    // The maker screen receives the load type set on the app state, read back as the integer 2.
    EXPECT_EQ(maker->appLoadType(), 2);
    // This is pointer equality: the maker screen holds the loading screen's manager instance
    // itself.
    EXPECT_EQ(maker->stickerMakerManager(), loading->stickerMakerManager());
    m_navigation->popToViewController(m_camera.get(), false);

    // A non-empty camera activity sends the screen down the campaign path, and it opens the
    // festival maker instead.
    m_camera->activity = "act_1";
    loading = pushLoading();
    announcePrepared(loading->stickerMakerManager().get());
    advance(3);
    // The campaign's picture is read on a worker before the screen goes on.
    std::shared_ptr<FestivalStickerMakerViewController> festival;
    // The festival screen appears only after its picture is read on a worker, so the test polls
    // for up to 60 rather than checking right after advance.
    RunLoop::main().runUntil(
        [&] {
            festival = std::dynamic_pointer_cast<FestivalStickerMakerViewController>(
                m_navigation->topViewController());
            return festival != nullptr;
        },
        60);
    ASSERT_TRUE(festival);
    EXPECT_EQ(festival->stickerMakerManager(), loading->stickerMakerManager());
}

// Neither another manager's announcement nor a null sender completes the preparation. Even after
// three more minutes the screen neither gives up nor alerts, so there is no timeout.
TEST_F(StickerLoadingViewControllerTests, OnlyItsOwnManagerCountsAndItWaitsAsLongAsThePreparationTakes) {
    auto loading = pushLoading();
    auto other = StickerMakerManager::create();
    announcePrepared(other.get());
    announcePrepared(nullptr);
    advance(10);
    EXPECT_FALSE(loading->initFaceImageFinish());
    EXPECT_FALSE(makerOnTop());

    // A slow machine: minutes pass, and the screen still waits for the outcome.
    for (int minute = 0; minute < 3; ++minute)
        advance(60);
    EXPECT_FALSE(loading->hasGivenUp());
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(m_navigation->topViewController(), loading);
    announcePrepared(loading->stickerMakerManager().get());
    idle();
    EXPECT_TRUE(makerOnTop());
}

TEST_F(StickerLoadingViewControllerTests, APreparationThatCannotStartSaysWhyAtOnceAndGoesBackToTheCamera) {
    // Removing this file is what makes head-mask type 1 fail with kMissingHeadMaskImage. Type 7 is
    // unknown because only types 0 to 2 were written. A UIImage built over nullptr is the
    // unreadable photo.
    std::filesystem::remove(bundle() / "img_headMask_02.png");
    struct Case {
        const char* what;
        int headMaskType;
        std::shared_ptr<UIImage> photo;
        const char* reason;
    };
    for (const auto& c :
        {Case {"unknown head mask", 7, solidImage(240, 320), StickerMakerManager::kUnknownHeadMask},
            Case {
                "missing mask picture", 1, solidImage(240, 320), StickerMakerManager::kMissingHeadMaskImage},
            Case {"unreadable photo", 0, std::make_shared<UIImage>(nullptr, 1.0, UIImageOrientation::Up),
                StickerMakerManager::kUnreadablePhoto}}) {
        SCOPED_TRACE(c.what);
        auto loading = pushLoading(c.headMaskType, c.photo);
        // The refusal and its alert come with no clock advance: idle() alone is enough.
        idle();
        EXPECT_TRUE(loading->hasGivenUp());
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), StickerLoadingViewController::kGiveUpTitle);
        EXPECT_EQ(alert->message(), c.reason);
        // After one second the camera is back on top while the alert is still up. The alert is
        // dismissed before the next case so shownAlert finds only the new one.
        advance(1);
        EXPECT_EQ(m_navigation->topViewController(), m_camera);
        alert->dismissWithClickedButtonIndex(0, false);
        advance(1);
    }
}

// Caption frame names get a literal "0" before the index, giving img_stickerLoadingText_01 and so
// on.
TEST_F(StickerLoadingViewControllerTests, BodyFramesRunInTurnWithTheFaceFollowingUntilTheScreenLeaves) {
    for (int i = 1; i <= StickerLoadingViewController::kCaptionFrameCount; ++i)
        writeImage("img_stickerLoadingText_0" + std::to_string(i) + ".png", 20, 3);
    auto loading = pushLoading();
    const CGPoint centers[] = {{95, 61}, {94, 61}, {95, 62}, {88, 58}, {88, 58}, {92, 61}, {95, 61}};
    // The expected rotation comes from the face transform as atan2(b, a) in degrees: -8 for steps
    // 0 to 2 and 6, and 5 for steps 3 to 5.
    const double degrees[] = {-8, -8, -8, 5, 5, 5, -8};
    // The first frame was set when the view appeared; each step shows the next one.
    for (int step = 0; step < 7; ++step) {
        auto face = loading->faceImageView();
        EXPECT_EQ(face->center(), centers[step]) << "step " << step;
        EXPECT_NEAR(std::atan2(face->transform().b, face->transform().a) * 180 / M_PI, degrees[step], 1e-6);
        // The frame index cycles 2, 3, 4, 5, 6, 1, 2 over steps 0 to 6. For example, at step 5, 5
        // % 6 + 2 = 7 exceeds 6, giving 1.
        EXPECT_EQ(loading->animationIndex(), step % 6 + 2 > 6 ? 1 : step % 6 + 2) << "step " << step;
        advance(StickerLoadingViewController::kAnimationStep);
    }
    EXPECT_TRUE(loading->loadingTextImageView()->isAnimating());
    EXPECT_EQ(loading->loadingTextImageView()->animationDuration(), 2.0);

    // Once the screen goes on, the index drops to 0, the caption animation stops, its frames are
    // released and the face stops moving, which the extra second checks.
    announcePrepared(loading->stickerMakerManager().get());
    advance(3);
    EXPECT_EQ(loading->animationIndex(), 0);
    EXPECT_FALSE(loading->loadingTextImageView()->isAnimating());
    EXPECT_TRUE(loading->loadingTextImageView()->animationImages().empty());
    CGPoint stopped = loading->faceImageView()->center();
    advance(1);
    EXPECT_EQ(loading->faceImageView()->center(), stopped);
}

TEST_F(StickerLoadingViewControllerTests, FaceIsCutOutByTheChosenHeadMask) {
    // Entry 2 (the third) keeps the left half only; the others keep nothing.
    Value list = Value::array();
    // Each mask is 40 x 40 and opaque white. Entry 2 gets opaque black in columns 0 to 19, so
    // white clears the face and black keeps it.
    for (int i = 0; i < 3; ++i) {
        std::vector<uint32_t> pixels(40 * 40, 0xffffffffu);
        if (i == 2)
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 20; ++x)
                    pixels[size_t(y) * 40 + size_t(x)] = 0xff000000u;
        auto png
            = UIImagePNGRepresentation(*UIImage::imageWithCGImage(CGImage::createWithPixels(pixels, 40, 40)));
        std::string name = "mask_" + std::to_string(i) + ".png";
        std::ofstream(bundle() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        Value entry = Value::dict();
        entry["HeadMask"] = name;
        list.append(std::move(entry));
    }
    ASSERT_TRUE(PropertyList::writeFile(bundle() / "HeadMask.plist", list));
    auto loading = pushLoading(2);
    auto face = loading->faceImageView()->image();
    ASSERT_TRUE(face && face->cgImage());
    const CGImage& bitmap = *face->cgImage();
    EXPECT_EQ(bitmap.width(), 240);
    // Scaled to the 240-pixel face, the black half covers x < 120. x = 30 falls inside it and
    // keeps the photo's pixel; x = 210 falls outside and has zero alpha.
    EXPECT_EQ(bitmap.pixelAt(30, 160), 0xff3366ccu); // kept
    EXPECT_EQ(bitmap.pixelAt(210, 160) >> 24, 0u); // cleared

    // A mask of all-zero pixels is a separate case: fully transparent mask pixels leave the photo
    // untouched.
    auto transparent = StickerLoadingViewController::maskedFaceImage(
        *solidImage(24, 32), *solidImage(24, 32, 0x00000000u));
    ASSERT_TRUE(transparent);
    EXPECT_EQ(transparent->cgImage()->pixelAt(100, 100), 0xff3366ccu); // a clear mask pixel keeps the photo
}

TEST_F(StickerLoadingViewControllerTests, TheRealPreparationStartsTheWorkersAndTheScreenClearsItsManager) {
    // One built-in packet of four stickers. Opening the gate lets the real preparation run instead
    // of waiting for an announcement.
    writeBuiltInPackets({4});
    openGate();
    auto loading = pushLoading();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return loading->initFaceImageFinish(); }, 60));
    // The preparation can finish before three seconds have passed; the screen still waits for the
    // minimum time before pushing.
    EXPECT_FALSE(makerOnTop());
    advance(3);
    EXPECT_TRUE(makerOnTop());
    auto manager = loading->stickerMakerManager();
    auto& stickers = manager->stickerPacketArray().at(0)->stickerArray();
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            for (const auto& sticker : stickers)
                if (!sticker->isStickerMakeFinish()) return false;
            return true;
        },
        60));
    // The fake renderer's log counts one render per sticker, four in all.
    EXPECT_EQ(m_log->total(), 4);

    m_navigation->popToViewController(m_camera.get(), false);
    // Once the test's reference is dropped and the screen is off the stack, it must be freed, and
    // its manager's maker queues emptied.
    std::weak_ptr<StickerLoadingViewController> gone = loading;
    loading.reset();
    advance(1);
    EXPECT_FALSE(gone.lock());
    EXPECT_TRUE(manager->stickerMakerQueueArray().empty());
}

// This test uses the real bundle and a real photo. No held queue is set, so the preparation runs
// at once and must finish before the test ends.
TEST_P(StickerLoadingScreens, Snapshot) {
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    auto photo = UIImage::imageWithContentsOfFile(
        std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos/astronaut.png");
    ASSERT_TRUE(photo);
    auto loading = StickerLoadingViewController::initWithNibName();
    loading->setImage(photo);
    loading->setHeadMaskType(0);
    loading->stickerMakerManager()->setRendererFactory(fakeRendererFactory(m_log));
    m_navigation->pushViewController(loading, false);
    idle();
    // Three animation steps put the face and caption at a fixed frame, so the snapshot matches its
    // reference.
    advance(StickerLoadingViewController::kAnimationStep * 3);
    EXPECT_TRUE(screenMatchesReference(reference("sticker_loading.png")));
    // The preparation reads the sandbox: let it end before the sandbox goes.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return loading->initFaceImageFinish(); }, 60));
    m_navigation->popToViewController(m_camera.get(), false);
}

// The content server's ad picture is decoded on a worker while the screen opens with the tip
// picture, which it replaces once decoded. A picture that claims 32000 x 32000 in a progressive
// JPEG of 144 bytes (5.7 GiB once decoded, on the main thread) is refused from its header with
// its reason in the log, and the tip stays.
TEST_F(
    StickerLoadingViewControllerTests, TheServersPictureIsDecodedOffTheMainThreadAndARefusedOneLeavesTheTip) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    auto tip = solidImage(7, 7);
    // The tip is written under the manager's tip name so imageNamed finds it. tipWidth is read
    // back through imageNamed rather than taken as 7, so any point scaling is compared like with
    // like.
    const auto tipPng = UIImagePNGRepresentation(*tip);
    std::ofstream(bundle() / LoadingPageAdManager::kTipImageName, std::ios::binary)
        .write(reinterpret_cast<const char*>(tipPng.data()), std::streamsize(tipPng.size()));
    const double tipWidth = UIImage::imageNamed(LoadingPageAdManager::kTipImageName)->size().width;
    // The lambda returns 0 when the tip view holds no image, which keeps the comparisons with 20
    // and tipWidth from dereferencing null.
    const auto tipView = [](const StickerLoadingViewController& screen) {
        auto image = screen.stickerLoadingTipImageView()->image();
        return image ? image->size().width : 0.0;
    };

    FixtureServer server;
    // A 20 x 10 ad is chosen so its width differs from the tip's, and the swap can be seen.
    const auto adPng = UIImagePNGRepresentation(*solidImage(20, 10));
    poolOfOnePicture(server, std::string(adPng.begin(), adPng.end()));
    auto loading = pushLoading();
    ASSERT_TRUE(m_tipWhenLoaded);
    EXPECT_EQ(m_tipWhenLoaded->size().width, tipWidth) << "the ad was decoded while the view loaded";
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return tipView(*loading) == 20; }));
    m_navigation->popToViewController(m_camera.get(), false);
    idle();

    std::ifstream in(testDataDir() / "malformed" / "picture-progressive-32000x32000.jpg", std::ios::binary);
    const std::string hostile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FixtureServer hostileServer;
    poolOfOnePicture(hostileServer, hostile);
    testing::internal::CaptureStderr();
    loading = pushLoading();
    // The wait's result is asserted only after the captured stderr is read. An earlier assertion
    // would end the test with stderr still captured.
    const bool answered = RunLoop::main().runUntil([&] { return m_adManager->picturesBeingDecoded() == 0; });
    idle();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered);
    EXPECT_EQ(tipView(*loading), tipWidth);
    EXPECT_NE(log.find("warning [picture] loading-page picture " + hostileServer.url("pics/ad")
                  + " refused: jpeg: too large (32000 x 32000,"),
        std::string::npos)
        << log;
}

// The pictures these screens keep while they show cost what they show: the festival screen's
// background is kept within about a million pixels, in the points of the whole picture, and a
// server's picture far larger than the screen (6324 x 6324 pixels in 52 KB, 160 MB decoded) is
// refused from its header, as the campaign's background and as the loading screen's ad.
TEST_F(StickerLoadingViewControllerTests, PicturesFarLargerThanTheScreenAreRefusedAndLargeOnesKeptShrunk) {
    // The campaign file is a PNG at a .jpg path; decoding goes by its content.
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    auto& campaign = ActivityAdManager::sharedActivityAdManager();
    campaign.setActivityId("302");
    const std::filesystem::path picture = campaign.activityFilePath() + "activity/bg_activity.jpg";
    std::filesystem::create_directories(picture.parent_path());
    const auto large = UIImagePNGRepresentation(*solidImage(1800, 1800));
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(large.data()), std::streamsize(large.size()));
    m_camera->activity = "302";
    ASSERT_TRUE(PXAppState::isActivityState());

    auto loading = pushLoading();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return loading->campaignBackgroundImage() != nullptr; }));
    const auto kept = loading->campaignBackgroundImage();
    // The kept image reports the whole picture's 1800 x 1800 points while its bitmap is 900 wide.
    // 900 x 900 = 810,000 pixels is within about a million, where 1800 x 1800 = 3,240,000 is not.
    EXPECT_EQ(kept->size(), (CGSize {1800, 1800}));
    EXPECT_EQ(kept->cgImage()->width(), 900);
    m_navigation->popToViewController(m_camera.get(), false);
    idle();

    std::ifstream in(testDataDir() / "malformed" / "packet-icon-6324x6324.png", std::ios::binary);
    const std::string huge((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same oversized PNG is both the campaign file and the served ad, so both refusals must
    // show in one log.
    std::ofstream(picture, std::ios::binary) << huge;
    FixtureServer server;
    poolOfOnePicture(server, huge);
    testing::internal::CaptureStderr();
    loading = pushLoading();
    const bool answered = RunLoop::main().runUntil([&] { return m_adManager->picturesBeingDecoded() == 0; });
    announcePrepared(loading->stickerMakerManager().get());
    advance(StickerLoadingViewController::kMinimumDisplayTime);
    const auto festival = [this] {
        return std::dynamic_pointer_cast<FestivalStickerMakerViewController>(
            m_navigation->topViewController());
    };
    const bool opened = RunLoop::main().runUntil([&] { return festival() != nullptr; });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(festival()->backgroundImageView()->image());
    EXPECT_NE(log.find("bg_activity.jpg refused: png: too large (6324 x 6324"), std::string::npos) << log;
    EXPECT_NE(log.find("loading-page picture http"), std::string::npos) << log;
    // 6324 x 6324 = 39,992,976 pixels, well above the 4,000,000-pixel limit in the logged reason.
    EXPECT_NE(log.find("refused: png: too large (6324 x 6324, more than 4000000 pixels)"), std::string::npos)
        << log;
    m_navigation->popToViewController(m_camera.get(), false);
    idle();
}

// The campaign's picture came with its pack from the server: it is decoded on a worker while the
// loading screen shows, and the festival screen opens with it without reading the file again
// (here the campaign's file has gone meanwhile). A picture that claims 32000 x 32000 in a
// progressive JPEG of 144 bytes is refused from its header with the reason in the log, and the
// festival screen opens without a picture.
TEST_F(StickerLoadingViewControllerTests, TheCampaignPictureIsDecodedOffTheMainThreadWhileTheScreenShows) {
    auto& campaign = ActivityAdManager::sharedActivityAdManager();
    campaign.setActivityId("301");
    const std::filesystem::path picture = campaign.activityFilePath() + "activity/bg_activity.jpg";
    std::filesystem::create_directories(picture.parent_path());
    const auto jpeg = UIImageJPEGRepresentation(*solidImage(320, 480), 0.8);
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    m_camera->activity = "301";
    ASSERT_TRUE(PXAppState::isActivityState());
    const auto festivalOnTop = [this] {
        return std::dynamic_pointer_cast<FestivalStickerMakerViewController>(
            m_navigation->topViewController());
    };

    auto loading = pushLoading();
    // Null here shows that loading the view did not decode the campaign picture; the worker
    // delivers it later.
    EXPECT_FALSE(m_campaignPictureWhenLoaded) << "the picture was decoded as the view loaded";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return loading->campaignBackgroundImage() != nullptr; }));
    const auto decoded = loading->campaignBackgroundImage();
    EXPECT_EQ(decoded->size(), (CGSize {320, 480}));
    // Deleting the file before the festival screen opens proves that the screen uses the already
    // decoded image. The check below is pointer equality.
    std::filesystem::remove(picture);
    announcePrepared(loading->stickerMakerManager().get());
    advance(StickerLoadingViewController::kMinimumDisplayTime);
    auto festival = festivalOnTop();
    ASSERT_TRUE(festival);
    EXPECT_EQ(festival->backgroundImageView()->image(), decoded);
    m_navigation->popToViewController(m_camera.get(), false);
    idle();

    std::ifstream in(testDataDir() / "malformed" / "picture-progressive-32000x32000.jpg", std::ios::binary);
    const std::string hostile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size check keeps the test tied to the 144-byte header the overview describes.
    ASSERT_EQ(hostile.size(), 144u);
    std::ofstream(picture, std::ios::binary) << hostile;
    testing::internal::CaptureStderr();
    loading = pushLoading();
    announcePrepared(loading->stickerMakerManager().get());
    advance(StickerLoadingViewController::kMinimumDisplayTime);
    const bool opened = RunLoop::main().runUntil([&] { return festivalOnTop() != nullptr; });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    EXPECT_FALSE(festivalOnTop()->backgroundImageView()->image());
    EXPECT_NE(log.find("warning [picture] " + picture.string() + " refused: jpeg: too large (32000 x 32000,"),
        std::string::npos)
        << log;
    // find equal to rfind means the dimensions appear at most once, so the refusal was logged a
    // single time.
    EXPECT_EQ(log.find("32000 x 32000"), log.rfind("32000 x 32000")) << "logged twice: " << log;
}
