// Where a phone would switch to another app: requests from WeChat and the wallet app that end
// once their answer went back, shares that say where they went, pushes that keep what the
// person typed, pages whose in-app links open screens, and the window's own changes. Each road
// starts from the program's own launch on a home whose settings a person wrote, with later
// launches on the home handed to it.
#include "app/tests/ProgramOnHome.h"

#include "app/HomeAdvertButton.h"
#include "app/HomeBlockButton.h"
#include "app/SystemLinks.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "app/tests/SavedSticker.h"
#include "app/tests/UnlockPopup.h"
#include "content/AdShowView.h"
#include "content/AdWebViewController.h"
#include "content/PXAdSystem.h"
#include "content/Sticker.h"
#include "creation/FestivalStickerMakerViewController.h"
#include "creation/ImageEditorView.h"
#include "creation/PXCameraPreview.h"
#include "creation/ShareComicPopupView.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerCameraViewController.h"
#include "creation/StickerMakerManager.h"
#include "creation/StickerMakerViewController.h"
#include "creation/UserComicManager.h"
#include "creation/UserStickerManager.h"
#include "kit/foundation/Base64.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/helpers/PagedGridView.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/media/UIImagePickerController.h"
#include "kit/net/Reachability.h"
#include "kit/render/SDLHostWindow.h"
#include "kit/sdk/AnalyticsLog.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/sdk/QQApiInterface.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/sdk/SinaWeibo.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/NSIndexPath.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIPasteboard.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UITextView.h"
#include "services/AboutViewController.h"
#include "services/FeedbackViewController.h"
#include "services/PXPushAlertView.h"
#include "services/SettingViewController.h"
#include "services/WechatAlertView.h"
#include "sharing/ShareUnlockManager.h"
#include "sharing/ShareUnlockPopupView.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/VisibleViews.h"
#include "tests/support/WalletAppPeer.h"
#include "ui/PXPopupView.h"
#include "ui/PXWebView.h"
#include "ui/PXWebViewController.h"
#include "ui/TrickPopupView.h"
#include "ui/ZEPAAlertView.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace {

// Remembers that the share tip was shown.
constexpr const char* kTipShownKey = "Trick";
constexpr const char* kRequestingWeChatId = "wx0123456789abcdef";
// Real seconds to wait for work on other threads (the face models load on first use, the
// engine renders the stickers, and the machine may be busy).
constexpr double kMakerPatience = 120;

class LeavingTheAppTests : public ProgramOnHomeTest {
protected:
    void SetUp() override {
        ProgramOnHomeTest::SetUp();
        setWelcomeVersion("1.2.0");
        m_pushServer.addRoute("/page.html",
            FixtureResponse::text("<html><head><title>新表情</title></head><body><a href='zepa://sticker'>"
                                  "表情相机</a></body></html>",
                200, "text/html; charset=utf-8"));
        Value settings = Value::dict();
        settings["WeChatAppId"] = Value(kRequestingWeChatId);
        settings[WXApi::kInstalledSetting] = Value(true);
        settings[QQApiInterface::kInstalledSetting] = Value(true);
        settings[QQApiInterface::kSupportsApiSetting] = Value(true);
        settings["WalletAppInstalled"] = Value(m_walletAppInstalled);
        settings["PicturesFolder"] = Value((m_home / "Pictures").string());
        settings["CameraFrameSource"] = Value((testDataDir() / "photos" / "astronaut.png").string());
        addSettings(settings);
        ASSERT_TRUE(PropertyList::writeFile(AppSettings::userSettingsPath(), settings));
        m_browserOpened.clear();
        DesktopOpener::setLauncherForTesting([this](const std::string& url) -> Result<void> {
            m_browserOpened.push_back(url);
            return {};
        });
        ASSERT_NO_FATAL_FAILURE(startOnHome());
    }

    /// What a road adds to the person's settings before the launch.
    virtual void addSettings(Value& settings) { }

    void TearDown() override {
        endProgram([&] {
            // The engine's workers finish the stickers in hand after their screens went; they
            // read the test clock, so the next test must not start under them.
            if (auto manager = m_makerManager.lock()) manager->clearManager();
            RunLoop::main().runUntil([&] { return m_makerManager.expired(); }, kMakerPatience);
        });
        AVCaptureDevice::removeAllCameras();
        PhotoAlbum::setPicturesFolder({});
        // The ad system outlives the program: the next launch must not find this one's ads.
        PXAdSystem::setSystem(nullptr);
        ProgramOnHomeTest::TearDown();
    }

    /// The messages handed to the other apps, in the order they went.
    static std::vector<Value> outbox() {
        std::vector<std::pair<int, Value>> numbered;
        for (const auto& name : FileUtil::contentsOfDirectory(SDKOutbox::folder()).valueOr({})) {
            if (!name.ends_with(".json")) continue;
            auto text = FileUtil::readTextFile(SDKOutbox::folder() / name);
            auto json = text ? JSON::parse(*text) : Result<Value>(makeError("test", "unreadable"));
            if (json) numbered.emplace_back(std::stoi(name), *json);
        }
        std::sort(
            numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Value> messages;
        for (auto& [number, message] : numbered)
            messages.push_back(std::move(message));
        return messages;
    }

    /// The object a wallet-app message carries, read as the wallet app reads it.
    static std::optional<WalletAppPeer::Object> walletObject(const Value& message) {
        const std::string url = message["url"].asString();
        const auto query = url.find('?');
        if (query == std::string::npos) return std::nullopt;
        auto archive = Base64::decode(url.substr(query + 1));
        if (!archive) return std::nullopt;
        return WalletAppPeer::read(*archive);
    }

    /// A second launch with another app's request: the request's own navigation, now the window's
    /// root, or null when the request shows no screen of its own.
    std::shared_ptr<UINavigationController> openRequest(const std::string& url) {
        secondLaunch({url});
        auto request = windowRoot();
        EXPECT_NE(request, m_delegate->navigationController()) << "the request shows no screen of its own";
        return request == m_delegate->navigationController() ? nullptr : request;
    }
    /// openRequest() on a program started anew, for one case of a table.
    std::shared_ptr<UINavigationController> openRequestOnAFreshStart(const std::string& url) {
        TearDown();
        SetUp();
        return openRequest(url);
    }
    /// The main screens are back: the main navigation at the root, the home screen reachable
    /// at its bottom and in view, and the app entered normally.
    void expectMainScreens() const {
        EXPECT_EQ(windowRoot(), m_delegate->navigationController());
        auto main = m_delegate->navigationController();
        EXPECT_EQ(main->topViewController(), home(*m_delegate));
        EXPECT_TRUE(home(*m_delegate)->view()->window());
        EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::Normal);
    }

    /// A photo with the camera once it runs: a frame, the face mark, then 拍照.
    void takePhoto(StickerCameraViewController& camera) {
        advance(StickerCameraViewController::kCameraStartDelay + 1);
        ASSERT_TRUE(camera.cameraPreview()->camCaptureManager()->session()->deliverFrame());
        ASSERT_TRUE(runClockUntil(
            *m_clock, [&] { return camera.faceDetectorImageView()->alpha() == 1; }, kMakerPatience))
            << "no face mark";
        UIApplication::sharedApplication().tapView(*camera.takePictureButton());
    }
    /// Waits until the maker has made `sticker`, the first of `stickers`, and taps it.
    void openFirstSticker(const Sticker& sticker, UICollectionView& stickers) {
        ASSERT_TRUE(runClockUntil(
            *m_clock, [&] { return sticker.isStickerMakeFinish(); }, kMakerPatience))
            << "the first sticker was not made";
        advance(1);
        stickers.layoutIfNeeded();
        auto cell = stickers.cellForItemAtIndexPath({0, 0});
        ASSERT_TRUE(cell);
        UIApplication::sharedApplication().tapView(*cell);
        advance(1);
    }

    /// From `camera` on top of `navigation`: a photo, the maker, its first sticker's popup.
    void openMakersFirstSticker(UINavigationController& navigation, StickerCameraViewController& camera,
        std::shared_ptr<StickerMakerViewController>& maker, std::shared_ptr<Sticker>& sticker,
        std::shared_ptr<ShareStickerPopupView>& popup) {
        ASSERT_NO_FATAL_FAILURE(takePhoto(camera));
        ASSERT_TRUE(runClockUntil(
            *m_clock,
            [&] {
                maker = std::dynamic_pointer_cast<StickerMakerViewController>(navigation.topViewController());
                return maker != nullptr;
            },
            kMakerPatience))
            << "no maker screen";
        m_makerManager = maker->stickerMakerManager();
        sticker = maker->stickerMakerManager()->stickerPacketArray().at(0)->stickerArray().at(0);
        ASSERT_NO_FATAL_FAILURE(openFirstSticker(*sticker, *maker->stickerCollectionView()));
        popup = std::dynamic_pointer_cast<ShareStickerPopupView>(PXPopupView::sharedView()->contentView());
        ASSERT_TRUE(popup);
    }

    /// From the home: the sticker camera, a photo, the maker, and its first sticker's popup.
    void openMakersFirstStickerFromHome(std::shared_ptr<StickerCameraViewController>& camera,
        std::shared_ptr<StickerMakerViewController>& maker, std::shared_ptr<Sticker>& sticker,
        std::shared_ptr<ShareStickerPopupView>& popup) {
        auto navigation = m_delegate->navigationController();
        UIApplication::sharedApplication().tapView(*home(*m_delegate)->stickerCameraButton());
        advance(1);
        camera = std::dynamic_pointer_cast<StickerCameraViewController>(navigation->topViewController());
        ASSERT_TRUE(camera);
        ASSERT_NO_FATAL_FAILURE(openMakersFirstSticker(*navigation, *camera, maker, sticker, popup));
    }

    /// ✕ on the popup, then back home, so that the maker's stickers are let go.
    void closePopupThenGoHome(std::shared_ptr<ShareStickerPopupView>& popup) {
        std::weak_ptr<ShareStickerPopupView> shown = std::exchange(popup, nullptr);
        ASSERT_NO_FATAL_FAILURE(closeSharePopup(shown));
        m_delegate->navigationController()->popToRootViewControllerAnimated(false);
        advance(1);
    }

    /// The album of saved comics, on the comic page, opened from the home screen or given.
    std::shared_ptr<ShareComicPopupView> openFirstComic(
        const std::shared_ptr<StickerAlbumController>& album) {
        auto& app = UIApplication::sharedApplication();
        app.tapView(*album->comicButton());
        advance(1);
        auto cell = album->comicGridView()->cellForItemAtIndex(0);
        if (!cell) return nullptr;
        app.tapView(*cell);
        advance(1);
        return album->shareComicPopupView();
    }
    static void saveComic() {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(60, 80), true, 1);
        auto picture = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        ASSERT_TRUE(picture);
        ASSERT_TRUE(UserComicManager().saveUserComicImage(*picture, "c0"));
    }

    /// The in-app browser a push message opened, once its page has loaded.
    static std::shared_ptr<PXWebViewController> loadedBrowser(
        const std::shared_ptr<UIViewController>& presenter) {
        auto presented
            = std::dynamic_pointer_cast<UINavigationController>(presenter->presentedViewController());
        auto browser = presented
            ? std::dynamic_pointer_cast<PXWebViewController>(presented->topViewController())
            : nullptr;
        if (!browser || !RunLoop::main().runUntil([&] { return !browser->webView()->isLoading(); }, 5.0))
            return nullptr;
        RunLoop::main().runUntilIdle();
        return browser;
    }
    std::string pagePush() const {
        return R"({"d":{"ot":4,"u":")" + m_pushServer.url("page.html") + R"("}})";
    }

    bool m_walletAppInstalled {true};
    ScopedReachability m_online {ReachabilityStatus::ViaWiFi};
    std::weak_ptr<StickerMakerManager> m_makerManager;
    std::vector<std::string> m_browserOpened;
};

/// The same, with a campaign that the home screen's ad tile offers from a server on this machine.
class LeavingTheAppInACampaignTests : public LeavingTheAppTests {
protected:
    void addSettings(Value& settings) override {
        AppTestFixture::m_online = true;
        // The launch fetches the ads anew, from this server.
        PXAdSystem::setSystem(nullptr);
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 4), true, 1);
        auto tile = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        const auto png = UIImagePNGRepresentation(*tile);
        m_pushServer.addRoute(
            "/tile.png", FixtureResponse::text(std::string(png.begin(), png.end()), 200, "image/png"));
        m_pushServer.addRoute("/campaign.html",
            FixtureResponse::text("<html><head><title>夏日活动</title></head><body>拍一张</body></html>", 200,
                "text/html; charset=utf-8"));
        std::ifstream pack(
            std::filesystem::path(ZEPA_CONTENT_ARCHIVES_DIR) / "activity_301.zip", std::ios::binary);
        m_pushServer.addRanged("/activity/301.zip",
            std::string(std::istreambuf_iterator<char>(pack), std::istreambuf_iterator<char>()));
        m_pushServer.addRoute(PXAdSystem::kAdDocumentPath,
            FixtureResponse::json(
                R"({"index": {"info": [{"id": "301", "weight": 1, "title": "夏日活动", "linkurl": ")"
                + m_pushServer.url("campaign.html") + R"(", "imgurl": ")" + m_pushServer.url("tile.png")
                + R"(", "function": [{"text": "参加活动", "type": "4"}], "material_package": ")"
                + m_pushServer.url("activity/301.zip") + R"("}]}})"));
        settings[PXAdSystem::kAdHostKey] = Value(m_pushServer.baseUrl());
    }

    /// 精选, 参加活动, the campaign's camera, a photo and its stickers: the first one's popup.
    void openCampaignStickerPopup(std::weak_ptr<ShareStickerPopupView>& popup,
        std::shared_ptr<FestivalStickerMakerViewController>& maker) {
        auto& app = UIApplication::sharedApplication();
        auto navigation = m_delegate->navigationController();
        auto tile = home(*m_delegate)->adButton();
        ASSERT_TRUE(runClockUntil(
            *m_clock, [&] { return tile->adShowView()->adInfo().get("id") == Value("301"); },
            kMakerPatience));
        app.tapView(*tile);
        advance(1);
        auto page = std::dynamic_pointer_cast<AdWebViewController>(navigation->presentedViewController());
        ASSERT_TRUE(page);
        app.tapView(*page->joinBtn());
        advance(1);
        ASSERT_EQ(page->activityView()->subviews().size(), 1u);
        app.tapView(*page->activityView()->subviews()[0]);
        std::shared_ptr<StickerCameraViewController> camera;
        ASSERT_TRUE(runClockUntil(
            *m_clock,
            [&] {
                camera
                    = std::dynamic_pointer_cast<StickerCameraViewController>(navigation->topViewController());
                return camera && !navigation->presentedViewController();
            },
            kMakerPatience))
            << "no campaign camera";
        ASSERT_NO_FATAL_FAILURE(takePhoto(*camera));
        ASSERT_TRUE(runClockUntil(
            *m_clock,
            [&] {
                maker = std::dynamic_pointer_cast<FestivalStickerMakerViewController>(
                    navigation->topViewController());
                return maker != nullptr;
            },
            kMakerPatience))
            << "no festival maker";
        m_makerManager = maker->stickerMakerManager();
        ASSERT_FALSE(maker->stickers().empty());
        auto sticker = maker->stickers().front();
        ASSERT_NO_FATAL_FAILURE(openFirstSticker(*sticker, *maker->stickerCollectionView()));
        popup = std::dynamic_pointer_cast<ShareStickerPopupView>(PXPopupView::sharedView()->contentView());
        ASSERT_TRUE(popup.lock());
    }
};

} // namespace

TEST_F(LeavingTheAppTests, AWalletRequestEndsWhenItsStickerIsSent) {
    auto request = openRequest(WalletAppPeer::requestURL(1));
    ASSERT_TRUE(request);
    auto& app = UIApplication::sharedApplication();
    auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(request->topViewController());
    ASSERT_TRUE(camera);

    // A photo of the camera, the maker, the first sticker, its popup.
    std::shared_ptr<StickerMakerViewController> maker;
    std::shared_ptr<Sticker> sticker;
    std::shared_ptr<ShareStickerPopupView> popup;
    ASSERT_NO_FATAL_FAILURE(openMakersFirstSticker(*request, *camera, maker, sticker, popup));
    ASSERT_FALSE(popup->sendAlipayButton()->isHidden());

    // Sent: the wallet app has the GIF, and the person is back on the main screens.
    app.tapView(*popup->sendAlipayButton());
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return !outbox().empty(); }, kMakerPatience))
        << "nothing sent";
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(hudText(), "已发送到钱包");
    expectMainScreens();
    EXPECT_FALSE(camera->view()->window());
    EXPECT_FALSE(maker->view()->window());
    EXPECT_FALSE(popup->window());
    advance(5);
    const auto sent = outbox();
    ASSERT_EQ(sent.size(), 1u);
    auto answer = walletObject(sent[0]);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->classes.front(), "GetEmotionFromAWResp");
    EXPECT_EQ(answer->fields["imageObject"]["mimeType"].asString(), "image/gif");
}

// The saved notice takes no touches: a share tapped while it shows is not lost but goes out
// once the notice is gone, as a share that starts the save does.
TEST_F(LeavingTheAppTests, AShareTappedWhileTheSavedNoticeShowsIsSentOnceTheNoticeIsGone) {
    auto& app = UIApplication::sharedApplication();
    std::shared_ptr<StickerCameraViewController> camera;
    std::shared_ptr<StickerMakerViewController> maker;
    std::shared_ptr<Sticker> sticker;
    std::shared_ptr<ShareStickerPopupView> popup;
    ASSERT_NO_FATAL_FAILURE(openMakersFirstStickerFromHome(camera, maker, sticker, popup));
    ASSERT_FALSE(sticker->isSaved());

    app.tapView(*popup->saveStickerAlbumButton());
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return hudText() == ShareStickerPopupView::kSaved; }, kMakerPatience))
        << "not saved";
    advance(1); // well into the notice
    ASSERT_EQ(hudText(), ShareStickerPopupView::kSaved);
    app.tapView(*popup->shareQQButton());
    app.tapView(*popup->shareQQButton()); // not sure it took: the same share, sent once
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(outbox().empty()) << "sent under the notice";

    advance(ProgressHUD::displayDurationForString(ShareStickerPopupView::kSaved));
    RunLoop::main().runUntilIdle();
    const auto sent = outbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["app"].asString(), "qq");
    EXPECT_EQ(UserStickerManager().findUserStickerModel().size(), 1u);
    advance(5);
    ASSERT_NO_FATAL_FAILURE(closePopupThenGoHome(popup));
}

// Notices that come while another shows each have their turn: a refused pushed link's notice
// during the saved notice is not replaced by the held shares' notices, and each held share says
// that it went, each for its whole time.
TEST_F(LeavingTheAppTests, NoticesThatComeDuringTheSavedNoticeEachShowInTurn) {
    auto& app = UIApplication::sharedApplication();
    std::shared_ptr<StickerCameraViewController> camera;
    std::shared_ptr<StickerMakerViewController> maker;
    std::shared_ptr<Sticker> sticker;
    std::shared_ptr<ShareStickerPopupView> popup;
    ASSERT_NO_FATAL_FAILURE(openMakersFirstStickerFromHome(camera, maker, sticker, popup));

    app.tapView(*popup->saveStickerAlbumButton());
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return hudText() == ShareStickerPopupView::kSaved; }, kMakerPatience))
        << "not saved";
    advance(0.5);
    app.tapView(*popup->shareQQButton());
    app.tapView(*popup->shareWeChatButton());
    secondLaunch({"--open-push", R"({"d":{"ot":4,"u":"ftp://zepa.example/a"}})"});

    // What a person sees, each notice and how long it is fully shown.
    std::vector<std::pair<std::string, double>> seen;
    const double step = 0.05;
    for (double waited = 0; waited < 30; waited += step) {
        const auto hud = ProgressHUD::sharedView();
        if (ProgressHUD::isVisible() && hud->alpha() == 1) {
            if (seen.empty() || seen.back().first != hud->status()) seen.emplace_back(hud->status(), 0);
            seen.back().second += step;
        }
        advance(step);
    }
    std::vector<std::string> texts;
    for (const auto& [text, seconds] : seen) {
        texts.push_back(text);
        if (texts.size() == 1) continue; // seen from the middle of its time
        EXPECT_GE(seconds, ProgressHUD::displayDurationForString(text) - ProgressHUD::kFadeDuration - 0.2)
            << text << " was cut short";
    }
    ASSERT_EQ(texts.size(), 4u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], ShareStickerPopupView::kSaved);
    EXPECT_EQ(texts[1], SystemLinks::kRefusedLinkText);
    // In the order tapped.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()),
        (std::vector<std::string> {"已发送到QQ", "已发送到微信"}));
    EXPECT_EQ(outbox().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(closePopupThenGoHome(popup));
}

// Shares tapped before and during the save's notice go with their popup: closed by ✕ or by
// another app's request before the notice goes, it sends nothing more, and the request shows on,
// to be answered under its own transaction.
TEST_F(LeavingTheAppTests, SharesWaitingForTheSavedNoticeGoWithTheirPopup) {
    auto& app = UIApplication::sharedApplication();
    auto navigation = m_delegate->navigationController();
    std::shared_ptr<StickerCameraViewController> camera;
    std::shared_ptr<StickerMakerViewController> maker;
    std::shared_ptr<Sticker> first;
    std::shared_ptr<ShareStickerPopupView> popup;
    // Opened and closed untouched: each case takes a sticker not saved yet, this one first.
    ASSERT_NO_FATAL_FAILURE(openMakersFirstStickerFromHome(camera, maker, first, popup));
    app.tapView(*popup->closeButton());
    advance(1);
    popup.reset();

    enum class Leave { Close, WeChatRequest, WalletRequest, QQRequest };
    const struct Case {
        const char* name;
        Leave leave;
        bool weChatFirst; // else QQ first, WeChat during the notice
    } cases[] = {
        {"✕, QQ then WeChat", Leave::Close, false},
        {"WeChat's request, QQ then WeChat", Leave::WeChatRequest, false},
        {"WeChat's request, WeChat then QQ", Leave::WeChatRequest, true},
        {"the wallet's request, QQ then WeChat", Leave::WalletRequest, false},
        {"the wallet's request, WeChat then QQ", Leave::WalletRequest, true},
        {"QQ's request, QQ then WeChat", Leave::QQRequest, false},
        {"QQ's request, WeChat then QQ", Leave::QQRequest, true},
    };
    // Stickers a tap opens the share popup of, with their places in the grid (a locked one opens
    // its unlock popup).
    std::vector<std::pair<size_t, std::shared_ptr<Sticker>>> stickers;
    const auto packet = maker->stickerMakerManager()->stickerPacketArray().at(0)->stickerArray();
    for (size_t at = 0; at < packet.size(); ++at)
        if (!packet[at]->hasShareLock()) stickers.emplace_back(at, packet[at]);
    ASSERT_GE(stickers.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const size_t at = stickers[i].first;
        const auto sticker = stickers[i].second;
        ASSERT_TRUE(runClockUntil(
            *m_clock, [&] { return sticker->isStickerMakeFinish(); }, kMakerPatience));
        auto grid = maker->stickerCollectionView();
        // Its page of the grid, as a person pages to it.
        const double page = double(at / StickerMakerViewController::kStickersPerPage);
        grid->setContentOffset(CGPointMake(page * grid->frame().size.width, 0));
        grid->layoutIfNeeded();
        auto cell = grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(int(at), 0));
        ASSERT_TRUE(cell);
        app.tapView(*cell);
        advance(1);
        auto shown
            = std::dynamic_pointer_cast<ShareStickerPopupView>(PXPopupView::sharedView()->contentView());
        ASSERT_TRUE(shown);
        ASSERT_FALSE(sticker->isSaved());
        const size_t sentBefore = outbox().size();

        app.tapView(c.weChatFirst ? *shown->shareWeChatButton() : *shown->shareQQButton());
        ASSERT_TRUE(runClockUntil(
            *m_clock, [&] { return hudText() == ShareStickerPopupView::kSaved; }, kMakerPatience))
            << "not saved";
        app.tapView(c.weChatFirst ? *shown->shareQQButton() : *shown->shareWeChatButton());
        RunLoop::main().runUntilIdle();
        ASSERT_EQ(outbox().size(), sentBefore) << "sent under the notice";
        const std::string transaction = "ask-" + std::to_string(i);
        switch (c.leave) {
        case Leave::Close:
            app.tapView(*shown->closeButton());
            break;
        case Leave::WeChatRequest:
            secondLaunch({std::string(kRequestingWeChatId) + "://req/getmessage?transaction=" + transaction});
            break;
        case Leave::WalletRequest:
            secondLaunch({WalletAppPeer::requestURL(1)});
            break;
        case Leave::QQRequest:
            secondLaunch({"qq05f5e100://req/getmessage"});
            break;
        }
        // The notice goes: nothing more is sent, and what the person was left on shows on.
        advance(ProgressHUD::displayDurationForString(ShareStickerPopupView::kSaved) + 1);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(outbox().size(), sentBefore) << "a share went after its popup left";
        EXPECT_TRUE(sticker->isSaved()) << "the save it began is kept";
        EXPECT_EQ(shown->heldTapCount(), 0u);
        EXPECT_FALSE(shown->window());
        std::weak_ptr<ShareStickerPopupView> gone = std::exchange(shown, nullptr);
        advance(1);
        EXPECT_TRUE(gone.expired()) << "the notice held the popup";
        switch (c.leave) {
        case Leave::Close:
        case Leave::QQRequest:
            EXPECT_EQ(windowRoot(), navigation);
            EXPECT_EQ(navigation->topViewController(), maker);
            EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::Normal);
            break;
        case Leave::WeChatRequest: {
            auto album = std::dynamic_pointer_cast<StickerAlbumController>(windowRoot()->topViewController());
            ASSERT_TRUE(album) << "the request's album went";
            EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::WeChat);
            // Answered by the person, under the request's own transaction.
            auto answer = openFirstAlbumSticker(*album);
            ASSERT_TRUE(answer);
            app.tapView(*answer->sendWeChatButton());
            ASSERT_TRUE(runClockUntil(
                *m_clock, [&] { return outbox().size() == sentBefore + 1; }, kMakerPatience));
            RunLoop::main().runUntilIdle();
            const auto sent = outbox().back();
            EXPECT_EQ(sent["exchange"].asString(), "answer");
            EXPECT_EQ(sent["transaction"].asString(), transaction);
            break;
        }
        case Leave::WalletRequest: {
            auto request
                = std::dynamic_pointer_cast<StickerCameraViewController>(windowRoot()->topViewController());
            ASSERT_TRUE(request) << "the request's camera went";
            EXPECT_NE(request, camera);
            EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::WalletApp);
            advance(1);
            app.tapView(*request->backButton());
            advance(1);
            break;
        }
        }
        // Back on the maker for the next case.
        advance(5);
        EXPECT_EQ(windowRoot(), navigation);
        EXPECT_EQ(navigation->topViewController(), maker);
    }
    navigation->popToRootViewControllerAnimated(false);
    advance(1);
}

// A photo's road on the camera goes with the camera: another app's request that replaces the
// screens, or 返回, before the photo's work is done leaves no screen pushed on the camera that
// left and no notice over the screen that shows, and the work does not hold the camera.
TEST_F(LeavingTheAppTests, APhotoRouteGoesWithItsCameraWhenAnotherAppsRequestReplacesIt) {
    enum class Route { ComicImportConfirmed, StickerImport, StickerShutter, ComicShutter };
    enum class Leave { Back, WeChatRequest, WalletRequest };
    const struct Case {
        const char* name;
        Route route;
        Leave leave;
    } cases[] = {
        {"comic import confirmed, WeChat's request", Route::ComicImportConfirmed, Leave::WeChatRequest},
        {"comic import confirmed, the wallet's request", Route::ComicImportConfirmed, Leave::WalletRequest},
        {"sticker photo imported, WeChat's request", Route::StickerImport, Leave::WeChatRequest},
        {"sticker photo imported, the wallet's request", Route::StickerImport, Leave::WalletRequest},
        {"sticker photo taken, WeChat's request", Route::StickerShutter, Leave::WeChatRequest},
        {"comic photo taken, the wallet's request", Route::ComicShutter, Leave::WalletRequest},
        {"sticker photo taken, 返回", Route::StickerShutter, Leave::Back},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto& app = UIApplication::sharedApplication();
        auto navigation = m_delegate->navigationController();
        const bool comic = c.route == Route::ComicImportConfirmed || c.route == Route::ComicShutter;
        app.tapView(
            comic ? *home(*m_delegate)->comicCameraButton() : *home(*m_delegate)->stickerCameraButton());
        advance(1);
        auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(navigation->topViewController());
        ASSERT_TRUE(camera);
        advance(StickerCameraViewController::kCameraStartDelay + 1);
        std::optional<HeldWorkers> held;
        switch (c.route) {
        case Route::ComicImportConfirmed:
        case Route::StickerImport: {
            std::filesystem::create_directories(m_home / "Pictures");
            std::filesystem::copy_file(testDataDir() / "photos" / "astronaut.png",
                m_home / "Pictures" / "me.png", std::filesystem::copy_options::overwrite_existing);
            app.tapView(*camera->importPhotoButton());
            advance(1);
            auto picker
                = std::dynamic_pointer_cast<UIImagePickerController>(navigation->presentedViewController());
            ASSERT_TRUE(picker);
            if (c.route == Route::StickerImport) {
                // The picture is decoded ahead of the held workers; the camera's work on it waits.
                ASSERT_TRUE(picker->pickItemAtIndex(0));
                held.emplace();
                ASSERT_TRUE(
                    RunLoop::main().runUntil([] { return hudText() == "导入图片中"; }, kMakerPatience));
                break;
            }
            ASSERT_TRUE(picker->pickItemAtIndex(0));
            ASSERT_TRUE(runClockUntil(
                *m_clock,
                [&] {
                    return camera->faceDetectorImageView()->alpha() == 1
                        && !navigation->presentedViewController();
                },
                kMakerPatience))
                << "the photo is not in the editor";
            advance(ProgressHUD::displayDurationForString(hudText()) + 1);
            held.emplace();
            app.tapView(*camera->importOkButton());
            EXPECT_EQ(hudText(), "努力分析人脸中");
            break;
        }
        case Route::StickerShutter:
        case Route::ComicShutter:
            ASSERT_TRUE(camera->cameraPreview()->camCaptureManager()->session()->deliverFrame());
            ASSERT_TRUE(runClockUntil(
                *m_clock, [&] { return camera->faceDetectorImageView()->alpha() == 1; }, kMakerPatience))
                << "no face mark";
            held.emplace();
            app.tapView(*camera->takePictureButton());
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return !camera->cameraPreview()->isCameraRunning(); }))
                << "the still did not come";
            break;
        }
        // What shows from here on.
        std::vector<std::string> notices;
        const auto watch = NSNotificationCenter::defaultCenter().addObserverForName(
            ProgressHUDWillAppearNotification, nullptr, [&](const NSNotification& notification) {
                notices.push_back(notification.userInfo[ProgressHUDStatusUserInfoKey].asString());
            });
        std::weak_ptr<StickerCameraViewController> left = camera;
        switch (c.leave) {
        case Leave::Back:
            app.tapView(*camera->backButton());
            advance(1);
            camera.reset();
            EXPECT_TRUE(left.expired()) << "the photo's work holds the camera that went";
            break;
        case Leave::WeChatRequest:
            secondLaunch({std::string(kRequestingWeChatId) + "://req/getmessage?transaction=T"});
            break;
        case Leave::WalletRequest:
            secondLaunch({WalletAppPeer::requestURL(1)});
            break;
        }
        const auto request = windowRoot();
        const auto requestScreen = request->topViewController();
        held->release();
        ASSERT_TRUE(runClockUntil(
            *m_clock, [] { return workersIdle() && !RunLoop::main().hasPendingTasks(); }, kMakerPatience));
        advance(1);
        NSNotificationCenter::defaultCenter().removeObserver(watch);

        EXPECT_EQ(notices, std::vector<std::string>()) << "a notice came after the camera left";
        EXPECT_FALSE(ProgressHUD::isVisible()) << hudText();
        EXPECT_EQ(windowRoot().get(), request.get()) << "the screens changed under the request";
        EXPECT_EQ(request->topViewController().get(), requestScreen.get()) << "a screen was pushed";
        switch (c.leave) {
        case Leave::Back:
            EXPECT_EQ(navigation->topViewController().get(), home(*m_delegate).get());
            break;
        case Leave::WeChatRequest:
            EXPECT_TRUE(std::dynamic_pointer_cast<StickerAlbumController>(requestScreen));
            EXPECT_EQ(navigation->topViewController().get(), camera.get())
                << "pushed on the camera that left";
            break;
        case Leave::WalletRequest:
            EXPECT_TRUE(std::dynamic_pointer_cast<StickerCameraViewController>(requestScreen));
            EXPECT_NE(requestScreen.get(), camera.get());
            EXPECT_EQ(navigation->topViewController().get(), camera.get())
                << "pushed on the camera that left";
            break;
        }
        if (c.leave == Leave::WalletRequest) {
            // 返回 answers the wallet: the camera that was left shows again, ready for a photo.
            app.tapView(*std::static_pointer_cast<StickerCameraViewController>(requestScreen)->backButton());
            advance(StickerCameraViewController::kCameraStartDelay + 1);
            EXPECT_EQ(windowRoot().get(), navigation.get());
            EXPECT_EQ(navigation->topViewController().get(), camera.get());
            EXPECT_TRUE(camera->takePictureButton()->isUserInteractionEnabled());
            EXPECT_FALSE(camera->takePictureButton()->isSelected());
            if (camera->function() == StickerCameraViewController::kFunctionEditor)
                EXPECT_TRUE(camera->imageEditorView()->image()) << "an empty editor";
            else
                EXPECT_TRUE(camera->cameraPreview()->isCameraRunning());
        }
        // Nothing else holds the camera the request covered once it is closed.
        navigation->popToRootViewControllerAnimated(false);
        camera.reset();
        advance(1);
        EXPECT_TRUE(left.expired()) << "the camera was not let go";
    }
}

TEST_F(LeavingTheAppTests, TheCameraOfAWalletRequestGoesBackToTheWalletOnce) {
    secondLaunch({WalletAppPeer::requestURL(1)});
    auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(windowRoot()->topViewController());
    ASSERT_TRUE(camera);
    EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::WalletApp);
    advance(1);
    // A person taps back as long as the camera is there to tap.
    for (int tap = 0; tap < 3 && camera->view()->window(); ++tap) {
        UIApplication::sharedApplication().tapView(*camera->backButton());
        advance(0.5);
    }
    const auto sent = outbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0]["url"].asString().find("aw://zepa.alipay/req?"), std::string::npos);
    EXPECT_EQ(hudText(), "已切换到钱包");
    expectMainScreens();
    EXPECT_FALSE(camera->view()->window());
}

TEST_F(LeavingTheAppTests, AWeChatRequestEndsWhenTheAnswerGoesBack) {
    saveComic();
    secondLaunch({std::string(kRequestingWeChatId) + "://req/getmessage?transaction=comic-ask"});
    auto album = std::dynamic_pointer_cast<StickerAlbumController>(windowRoot()->topViewController());
    ASSERT_TRUE(album);
    EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::WeChat);
    auto popup = openFirstComic(album);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->sendWeChatButton()->window());

    UIApplication::sharedApplication().tapView(*popup->sendWeChatButton());
    RunLoop::main().runUntilIdle();
    const auto sent = outbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["exchange"].asString(), "answer");
    EXPECT_EQ(sent[0]["transaction"].asString(), "comic-ask") << "the answer names no request";
    EXPECT_EQ(hudText(), "已发送到微信");
    expectMainScreens();
    EXPECT_FALSE(album->view()->window());

    // The home screen works as after any launch: its album opens on the main navigation.
    advance(5);
    auto again = openAlbum();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->backButton()->isHidden());
    EXPECT_TRUE(again->backWeChatButton()->isHidden());
}

TEST_F(LeavingTheAppTests, AComicHandedToQQOrWeChatSaysWhereItWentAndWeChatsAnswerBringsNoTip) {
    saveComic();
    auto& app = UIApplication::sharedApplication();
    auto album = openAlbum();
    ASSERT_TRUE(album);
    auto popup = openFirstComic(album);
    ASSERT_TRUE(popup);

    struct Case {
        std::shared_ptr<UIButton> button;
        const char* app;
        const char* notice;
    };
    for (const Case& c : {Case {popup->qqButton(), "qq", "已发送到QQ"},
             Case {popup->weChatButton(), "wechat", "已发送到微信"}}) {
        SCOPED_TRACE(c.app);
        const size_t before = outbox().size();
        app.tapView(*c.button);
        RunLoop::main().runUntilIdle();
        const auto sent = outbox();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back()["app"].asString(), c.app);
        EXPECT_EQ(hudText(), c.notice);
        // Nothing of the normal run changed on the way.
        EXPECT_EQ(windowRoot(), m_delegate->navigationController());
        EXPECT_EQ(m_delegate->navigationController()->topViewController(), album);
        EXPECT_TRUE(popup->view()->window());
        advance(5);
    }

    // WeChat's answer to the first chat share of the install: the tip is the sticker road's, so
    // a comic's brings none and leaves it for a sticker's.
    const std::string transaction = outbox().back()["transaction"].asString();
    ASSERT_FALSE(transaction.empty());
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(kTipShownKey).isNull());
    secondLaunch({weChatShareAnswer(kRequestingWeChatId, transaction)});
    std::vector<std::shared_ptr<UIView>> windows;
    for (const auto& window : app.visibleWindows())
        windows.push_back(window);
    EXPECT_FALSE(findShown<TrickPopupView>(windows));
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(kTipShownKey).isNull());
}

TEST_F(LeavingTheAppTests, AComicsChatShareAnsweredAfterItsPopupClosedLeavesTheTipForAStickers) {
    saveComic();
    ASSERT_NO_FATAL_FAILURE(saveSticker());
    auto& app = UIApplication::sharedApplication();
    auto album = openAlbum();
    ASSERT_TRUE(album);
    const auto answerTheLastShare = [&] {
        const std::string transaction = outbox().back()["transaction"].asString();
        ASSERT_FALSE(transaction.empty());
        secondLaunch({weChatShareAnswer(kRequestingWeChatId, transaction)});
    };

    // A comic to a chat; back from WeChat, the person closes the popup before WeChat answers.
    {
        auto popup = openFirstComic(album);
        ASSERT_TRUE(popup);
        app.tapView(*popup->weChatButton());
        RunLoop::main().runUntilIdle();
        ASSERT_EQ(outbox().size(), 1u);
        advance(5);
        app.tapView(*popup->closeButton());
        advance(1);
        EXPECT_FALSE(album->shareComicPopupView());
    }
    ASSERT_NO_FATAL_FAILURE(answerTheLastShare());
    EXPECT_FALSE(firstVisibleView<TrickPopupView>());
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(kTipShownKey).isNull());

    // The first sticker sent to a chat still brings it.
    app.tapView(*album->stickerButton());
    advance(1);
    auto sticker = openFirstAlbumSticker(*album);
    ASSERT_TRUE(sticker);
    app.tapView(*sticker->shareWeChatButton());
    ASSERT_TRUE(runClockUntil(
        *m_clock, [] { return outbox().size() == 2; }, kMakerPatience));
    advance(5);
    ASSERT_NO_FATAL_FAILURE(answerTheLastShare());
    auto tip = firstVisibleView<TrickPopupView>();
    ASSERT_TRUE(tip);
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey(kTipShownKey).isNull());
    tip->dismissWithClickedButtonIndex(-1, false);
}

TEST_F(LeavingTheAppTests, APushKeepsTheFeedbackBeingTyped) {
    auto& app = UIApplication::sharedApplication();
    const std::string page = m_pushServer.url("page.html");
    const struct Case {
        const char* name;
        std::string payload;
        bool typed;
        bool browser; // the push's page opens
        bool keepsScreens; // else a fresh home screen in a fresh window
    } cases[] = {
        {"alert over typed text", R"({"d":{"id":7,"t":"新消息","c":"新表情上线","b":["知道了"],"ib":1}})",
            true, false, true},
        {"page over typed text", R"({"d":{"ot":4,"u":")" + page + R"("}})", true, true, true},
        {"alert over an empty form", R"({"d":{"id":8,"t":"新消息","c":"新表情上线","b":["知道了"],"ib":1}})",
            false, false, true},
        {"page over an empty form", R"({"d":{"ot":4,"u":")" + page + R"("}})", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // 设置, 意见反馈, and a few words typed.
        auto feedback = openFeedback();
        ASSERT_TRUE(feedback);
        app.tapView(*feedback->contentTextView());
        if (c.typed) app.insertText("贴纸很好玩");
        advance(1);
        const auto window = m_delegate->window();

        secondLaunch({"--open-push", c.payload});
        auto browser = std::dynamic_pointer_cast<UINavigationController>(
            m_delegate->navigationController()->presentedViewController());
        EXPECT_EQ(bool(browser), c.browser);
        if (c.keepsScreens) {
            EXPECT_EQ(m_delegate->window(), window);
            EXPECT_EQ(m_delegate->navigationController()->topViewController(), feedback);
            EXPECT_EQ(feedback->contentTextView()->text(), c.typed ? "贴纸很好玩" : "");
            EXPECT_EQ(feedback->view()->window(), c.browser ? nullptr : window.get());
        } else {
            EXPECT_NE(m_delegate->window(), window);
            EXPECT_EQ(m_delegate->navigationController()->viewControllers().size(), 1u);
            EXPECT_TRUE(m_delegate->navigationController()->presentedViewController());
        }
        if (!c.browser) {
            std::vector<std::shared_ptr<UIView>> windows;
            for (const auto& open : app.visibleWindows())
                windows.push_back(open);
            auto alert = findShown<PXPushAlertView>(windows);
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), std::optional<std::string>("新消息"));
        }
    }
}

TEST_F(LeavingTheAppTests, APushedPageFollowsTheAppsOwnLinks) {
    const struct Case {
        const char* link;
        const char* screen; // what the main navigation shows after it; "" nothing new
        bool closes; // the page goes
    } cases[] = {
        {"zepa://sticker", "sticker camera", true},
        {"zepa://comic", "comic camera", true},
        {"zepa://album", "album", true},
        {"zepa://browser?link=https%3A%2F%2Fzepa.example%2Fagain.html", "", false},
        {"zepa://material_activity", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        TearDown();
        SetUp();
        secondLaunch({"--open-push", R"({"d":{"ot":4,"u":")" + m_pushServer.url("page.html") + R"("}})"});
        auto main = m_delegate->navigationController();
        auto presented = std::dynamic_pointer_cast<UINavigationController>(main->presentedViewController());
        ASSERT_TRUE(presented);
        auto browser = std::dynamic_pointer_cast<PXWebViewController>(presented->topViewController());
        ASSERT_TRUE(browser);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !browser->webView()->isLoading(); }, 5.0));
        RunLoop::main().runUntilIdle();
        const std::string shown = browser->webView()->request().url;

        browser->webView()->followLink(c.link);
        advance(1);
        EXPECT_EQ(main->presentedViewController() == nullptr, c.closes);
        EXPECT_EQ(browser->webView()->request().url, shown); // never loaded as a page
        auto top = main->topViewController();
        const std::string screen = [&]() -> std::string {
            if (auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(top))
                return camera->cameraMode() == StickerCameraViewController::kComicMode ? "comic camera"
                                                                                       : "sticker camera";
            if (std::dynamic_pointer_cast<StickerAlbumController>(top)) return "album";
            return "";
        }();
        EXPECT_EQ(screen, c.screen);
        const std::vector<std::string> opened = std::string(c.link).starts_with("zepa://browser")
            ? std::vector<std::string> {"https://zepa.example/again.html"}
            : std::vector<std::string> {};
        EXPECT_EQ(m_browserOpened, opened);
    }
}

TEST_F(LeavingTheAppTests, APageOrAlertPushedDuringARequestOpensOverItsScreen) {
    auto& app = UIApplication::sharedApplication();
    const struct Case {
        const char* name;
        std::string request;
        AppLoadType entry;
    } cases[] = {
        {"WeChat's album", std::string(kRequestingWeChatId) + "://req/getmessage", AppLoadType::WeChat},
        {"the wallet app's camera", WalletAppPeer::requestURL(1), AppLoadType::WalletApp},
        {"the wallet app's album", WalletAppPeer::requestURL(2), AppLoadType::WalletApp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = openRequestOnAFreshStart(c.request);
        ASSERT_TRUE(request);
        auto screen = request->topViewController();

        // The page shows at once, over the request's screen.
        secondLaunch({"--open-push", pagePush()});
        auto browser = loadedBrowser(request);
        ASSERT_TRUE(browser);
        EXPECT_EQ(browser->view()->window(), m_delegate->window().get());
        EXPECT_FALSE(screen->view()->window());
        EXPECT_FALSE(m_delegate->navigationController()->presentedViewController());

        // Closed, it gives the request back as it was, to be answered.
        app.tapView(*browser->btnClose());
        advance(1);
        EXPECT_FALSE(browser->view()->window());
        EXPECT_EQ(windowRoot(), request);
        EXPECT_EQ(screen->view()->window(), m_delegate->window().get());
        EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), c.entry);

        // An alert shows over it too.
        secondLaunch(
            {"--open-push", R"({"d":{"id":9,"t":"新消息","c":"新表情上线","b":["知道了"],"ib":1}})"});
        auto alert = firstVisibleView<PXPushAlertView>();
        ASSERT_TRUE(alert);
        alert->dismissWithClickedButtonIndex(0, false);
        advance(1);
        EXPECT_EQ(windowRoot(), request);
        EXPECT_EQ(screen->view()->window(), m_delegate->window().get());

        // The app sent to the background with a page up: the request ends, the page with it.
        secondLaunch({"--open-push", pagePush()});
        auto again = loadedBrowser(request);
        ASSERT_TRUE(again);
        app.enterBackground();
        app.enterForeground();
        advance(1);
        expectMainScreens();
        EXPECT_FALSE(again->view()->window());
        EXPECT_FALSE(screen->view()->window());
    }
}

TEST_F(LeavingTheAppTests, AScreenAPushOpensDuringARequestShowsOnTheMainScreens) {
    auto& app = UIApplication::sharedApplication();
    const std::string weChat = std::string(kRequestingWeChatId) + "://req/getmessage";
    const struct Case {
        const char* name;
        std::string request;
        const char* link; // followed on the pushed page; none: a push that only brings the home screen
        const char* screen;
    } cases[] = {
        {"表情相机 over WeChat's album", weChat, "zepa://sticker", "sticker camera"},
        {"相册 over the wallet app's camera", WalletAppPeer::requestURL(1), "zepa://album", "album"},
        {"漫画相机 over the wallet app's album", WalletAppPeer::requestURL(2), "zepa://comic",
            "comic camera"},
        {"the home screen over WeChat's album", weChat, nullptr, "home"},
        {"the home screen over the wallet app's camera", WalletAppPeer::requestURL(1), nullptr, "home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = openRequestOnAFreshStart(c.request);
        ASSERT_TRUE(request);
        if (c.link) {
            secondLaunch({"--open-push", pagePush()});
            auto browser = loadedBrowser(request);
            ASSERT_TRUE(browser);
            browser->webView()->followLink(c.link);
        } else {
            secondLaunch({"--open-push", R"({"d":{"id":9}})"});
        }
        advance(1);

        // The person left the request for a screen of the app, which is in view and works as
        // after any launch: its back button goes home.
        auto main = m_delegate->navigationController();
        EXPECT_EQ(windowRoot(), main);
        EXPECT_FALSE(request->view()->window());
        EXPECT_FALSE(request->presentedViewController());
        EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), AppLoadType::Normal);
        auto top = main->topViewController();
        EXPECT_EQ(top->view()->window(), m_delegate->window().get());
        std::shared_ptr<UIButton> back;
        std::string screen = "home";
        if (auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(top)) {
            screen = camera->cameraMode() == StickerCameraViewController::kComicMode ? "comic camera"
                                                                                     : "sticker camera";
            back = camera->backButton();
        } else if (auto album = std::dynamic_pointer_cast<StickerAlbumController>(top)) {
            screen = "album";
            back = album->backButton();
            EXPECT_TRUE(album->backWeChatButton()->isHidden());
        }
        EXPECT_EQ(screen, c.screen);
        // A camera takes the back button once its cover lifts.
        for (int tap = 0; back && tap < 5 && top->view()->window(); ++tap) {
            app.tapView(*back);
            advance(0.5);
        }
        expectMainScreens();
    }
}

TEST_F(LeavingTheAppTests, AWalletRequestIsAnsweredThoughTheInstalledSwitchIsOff) {
    auto& app = UIApplication::sharedApplication();
    const struct Case {
        const char* name;
        int request;
        const char* sent; // the start of the URL the wallet app gets
        bool gif; // it carries a sticker
        const char* notice;
    } cases[] = {
        {"the camera's back button", 1, "aw://zepa.alipay/req?", false, "已切换到钱包"},
        {"返回钱包", 2, "aw://zepa.alipay/resp?", false, "已切换到钱包"},
        {"发送给钱包好友", 2, "aw://zepa.alipay/resp?", true, "已发送到钱包"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        m_walletAppInstalled = false;
        SetUp();
        m_walletAppInstalled = true;
        ASSERT_NO_FATAL_FAILURE(saveSticker());
        // The home is the same for every case: so is its outbox.
        const size_t before = outbox().size();
        auto request = openRequest(WalletAppPeer::requestURL(c.request));
        ASSERT_TRUE(request);
        advance(1);
        if (auto camera
            = std::dynamic_pointer_cast<StickerCameraViewController>(request->topViewController())) {
            app.tapView(*camera->backButton());
        } else {
            auto album = std::dynamic_pointer_cast<StickerAlbumController>(request->topViewController());
            ASSERT_TRUE(album);
            if (c.gif) {
                auto popup = openFirstAlbumSticker(*album);
                ASSERT_TRUE(popup);
                ASSERT_TRUE(popup->sendAlipayButton()->window());
                app.tapView(*popup->sendAlipayButton());
            } else {
                app.tapView(*album->alipayButton());
            }
        }
        ASSERT_TRUE(runClockUntil(
            *m_clock, [&] { return outbox().size() > before; }, kMakerPatience))
            << "nothing went to the wallet app";
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(hudText(), c.notice);
        expectMainScreens();
        advance(5);
        const auto sent = outbox();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_TRUE(sent.back()["url"].asString().starts_with(c.sent)) << sent.back()["url"].asString();
        auto answer = walletObject(sent.back());
        EXPECT_EQ(answer && answer->fields.find("imageObject"), c.gif);
    }
}

/// The program's window on SDL's offscreen display, its events made as the desktop makes them.
class LeavingTheAppWindowTests : public LeavingTheAppTests {
protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        LeavingTheAppTests::SetUp();
        auto host = SDLHostWindow::open({.zoom = 1, .title = "ZEPA", .allowOffscreen = true});
        ASSERT_TRUE(host) << host.error().message;
        m_host = std::move(*host);
        step();
    }
    void TearDown() override {
        m_host.reset();
        ::unsetenv("SDL_VIDEODRIVER");
        LeavingTheAppTests::TearDown();
    }
    void windowEvent(SDL_WindowEventID change) {
        SDL_Event event {};
        event.type = SDL_WINDOWEVENT;
        event.window.event = uint8_t(change);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        step();
    }
    /// A turn of the window a little later.
    void step() {
        m_clock->advance(0.05);
        m_host->step(0);
    }
    /// Text from the keyboard (`composing`: the input method's, not yet committed).
    void typeText(const char* text, bool composing = false) {
        SDL_Event event {};
        event.type = composing ? SDL_TEXTEDITING : SDL_TEXTINPUT;
        char* into = composing ? event.edit.text : event.text.text;
        std::strncpy(into, text, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        step();
    }
    /// A click of the left mouse button at `at` (the window's points are its pixels).
    void click(CGPoint at) {
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event event {};
            event.type = type;
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.x = int(std::lround(at.x));
            event.button.y = int(std::lround(at.y));
            ASSERT_EQ(SDL_PushEvent(&event), 1);
            step();
        }
    }
    static CGPoint onScreen(const UIView& view) {
        const CGRect bounds = view.bounds();
        CGPoint point
            = view.convertPointToView(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)), nullptr);
        if (auto window = view.window()) point = window->pointToSuperview(point);
        return point;
    }
    void clickView(const UIView& view) { click(onScreen(view)); }
    void pressKey(SDL_Keycode key, uint16_t modifiers = KMOD_NONE) {
        SDL_Event event {};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = modifiers;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        step();
    }

    std::unique_ptr<SDLHostWindow> m_host;
};

TEST_F(LeavingTheAppWindowTests, MinimisedTheAppIsInTheBackgroundAndDrawsNothing) {
    auto& app = UIApplication::sharedApplication();
    secondLaunch({std::string(kRequestingWeChatId) + "://req/getmessage"});
    ASSERT_NE(windowRoot(), m_delegate->navigationController());
    // Something that animates for long, so that every turn of the window draws a frame.
    auto spinner = UIView::create(CGRectMake(10, 10, 20, 20));
    m_delegate->window()->addSubview(spinner);
    UIView::animateWithDuration(60, [spinner] { spinner->setAlpha(0.2); });
    step();
    const int drawing = m_host->framesShown();
    step();
    EXPECT_GT(m_host->framesShown(), drawing);

    struct Step {
        SDL_WindowEventID change;
        UIApplicationState state;
        bool draws;
    };
    const int sinaActivations = SinaWeibo::sharedInstance().activationCount();
    for (const Step& s : {Step {SDL_WINDOWEVENT_FOCUS_LOST, UIApplicationState::Inactive, true},
             Step {SDL_WINDOWEVENT_FOCUS_GAINED, UIApplicationState::Active, true},
             Step {SDL_WINDOWEVENT_MINIMIZED, UIApplicationState::Background, false},
             Step {SDL_WINDOWEVENT_FOCUS_GAINED, UIApplicationState::Background, false},
             Step {SDL_WINDOWEVENT_RESTORED, UIApplicationState::Active, true},
             Step {SDL_WINDOWEVENT_HIDDEN, UIApplicationState::Background, false},
             Step {SDL_WINDOWEVENT_SHOWN, UIApplicationState::Active, true}}) {
        SCOPED_TRACE(int(s.change));
        windowEvent(s.change);
        EXPECT_EQ(app.applicationState(), s.state);
        const int before = m_host->framesShown();
        step();
        step();
        EXPECT_EQ(m_host->framesShown() > before, s.draws);
        // The WeChat request ended with the first time the app went to the background.
        if (s.change == SDL_WINDOWEVENT_MINIMIZED) expectMainScreens();
    }
    // The Sina Weibo login hears of each return: focus, restore, show.
    EXPECT_EQ(SinaWeibo::sharedInstance().activationCount(), sinaActivations + 3);
}

TEST_F(LeavingTheAppWindowTests, KeysReachOnlyTheTextOnScreen) {
    auto& app = UIApplication::sharedApplication();
    enum class Back { Minimised, PageClosed, ScreenPopped };
    const struct Case {
        const char* name;
        std::vector<std::string> handedOver;
        const char* link; // followed on the pushed page
        Back back;
    } cases[] = {
        {"WeChat's request", {std::string(kRequestingWeChatId) + "://req/getmessage"}, nullptr,
            Back::Minimised},
        {"the wallet app's request for a new sticker", {WalletAppPeer::requestURL(1)}, nullptr,
            Back::Minimised},
        {"the wallet app's request for a saved one", {WalletAppPeer::requestURL(2)}, nullptr,
            Back::Minimised},
        {"a pushed page", {"--open-push", pagePush()}, nullptr, Back::PageClosed},
        {"the camera the pushed page opened", {"--open-push", pagePush()}, "zepa://sticker",
            Back::ScreenPopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto feedback = openFeedback();
        ASSERT_TRUE(feedback);
        auto text = feedback->contentTextView();
        typeText("贴纸很好玩");
        ASSERT_EQ(text->text(), "贴纸很好玩");

        secondLaunch(c.handedOver);
        auto browser = loadedBrowser(m_delegate->navigationController());
        if (c.link) {
            ASSERT_TRUE(browser);
            browser->webView()->followLink(c.link);
            advance(1);
        }
        ASSERT_FALSE(feedback->view()->window());
        // What a person tries on the screen in front: typing, the input method, Backspace,
        // select all and Backspace, pasting, Return.
        UIPasteboard::generalPasteboard().setString("粘贴");
        typeText("坏");
        typeText("huai", true);
        pressKey(SDLK_BACKSPACE);
        pressKey(SDLK_a, KMOD_LCTRL);
        pressKey(SDLK_BACKSPACE);
        pressKey(SDLK_v, KMOD_LCTRL);
        pressKey(SDLK_RETURN);
        EXPECT_EQ(text->text(), "贴纸很好玩");
        EXPECT_EQ(text->markedText(), "");

        switch (c.back) {
        case Back::Minimised:
            windowEvent(SDL_WINDOWEVENT_MINIMIZED);
            windowEvent(SDL_WINDOWEVENT_RESTORED);
            break;
        case Back::PageClosed:
            ASSERT_TRUE(browser);
            app.tapView(*browser->btnClose());
            break;
        case Back::ScreenPopped: {
            auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(
                m_delegate->navigationController()->topViewController());
            ASSERT_TRUE(camera);
            // The camera takes the back button once its cover lifts.
            for (int tap = 0; tap < 5 && camera->view()->window(); ++tap) {
                app.tapView(*camera->backButton());
                advance(0.5);
            }
            break;
        }
        }
        advance(1);
        // Back in view, the text is as it was and takes the keys where it left off.
        ASSERT_EQ(feedback->view()->window(), m_delegate->window().get());
        EXPECT_EQ(text->text(), "贴纸很好玩");
        EXPECT_TRUE(text->isFirstResponder());
        typeText("！");
        EXPECT_EQ(text->text(), "贴纸很好玩！");
    }
}

TEST_F(LeavingTheAppInACampaignTests, ACampaignStickersChatShareAnsweredAfterItsPopupClosedBringsNoTip) {
    auto navigation = m_delegate->navigationController();
    std::weak_ptr<ShareStickerPopupView> popup;
    std::shared_ptr<FestivalStickerMakerViewController> maker;
    ASSERT_NO_FATAL_FAILURE(openCampaignStickerPopup(popup, maker));

    // To a chat; back from WeChat, the person closes the popup before WeChat answers.
    const std::string transaction
        = shareToAWeChatChat(*popup.lock()->shareWeChatButton(), outbox, kMakerPatience);
    ASSERT_FALSE(transaction.empty()) << "nothing sent";
    advance(5);
    ASSERT_NO_FATAL_FAILURE(closeSharePopup(popup));

    secondLaunch({weChatShareAnswer(kRequestingWeChatId, transaction)});
    EXPECT_FALSE(firstVisibleView<TrickPopupView>());
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(kTipShownKey).isNull());
    EXPECT_EQ(navigation->topViewController(), maker);
    // Back home, so that the campaign's stickers are let go.
    navigation->popToRootViewControllerAnimated(false);
    advance(1);
}

namespace {

/// The campaign's road beside the album's, with a built-in Moments unlock page; each road starts
/// on an emptied home (no tip shown yet, nothing saved or unlocked).
class ShareAnswersTests : public LeavingTheAppInACampaignTests {
protected:
    static constexpr const char* kMomentsUnlockId = "unlock_daily_timeline";

    void addSettings(Value& settings) override {
        LeavingTheAppInACampaignTests::addSettings(settings);
        // No content server: a Moments unlock shares the built-in page.
        settings[ShareUnlockPopupView::kFallbackPageSetting] = Value(m_pushServer.url("unlock.html"));
    }
    void TearDown() override {
        LeavingTheAppInACampaignTests::TearDown();
        ShareUnlockManager::reload();
    }
    void startOnAnEmptiedHome() {
        TearDown();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_home.path()))
            std::filesystem::remove_all(entry.path(), ignored);
        SetUp();
    }
    /// Taps `button` and waits until the outbox holds one message more: that message's transaction.
    std::string send(UIButton& button) {
        const size_t before = outbox().size();
        UIApplication::sharedApplication().tapView(button);
        if (!runClockUntil(
                *m_clock, [&] { return outbox().size() > before; }, kMakerPatience))
            return {};
        const std::string transaction = outbox().back()["transaction"].asString();
        // Back from WeChat.
        advance(5);
        return transaction;
    }
    /// The saved stickers keep an uploaded page, so Moments takes them without an upload.
    void linkSavedStickers() {
        UserStickerManager stickers;
        for (auto record : stickers.findUserStickerModel()) {
            record.setGifHtmlUrl(m_pushServer.url("sticker.html"));
            ASSERT_TRUE(stickers.updateDataByStickerModel(record));
        }
    }
    /// The album on top, opened from the home screen when it is not.
    std::shared_ptr<StickerAlbumController> album() {
        auto navigation = m_delegate->navigationController();
        if (auto shown = std::dynamic_pointer_cast<StickerAlbumController>(navigation->topViewController()))
            return shown;
        navigation->popToRootViewControllerAnimated(false);
        advance(1);
        return openAlbum();
    }
    /// Closes the unlock popups' answers' alerts one by one: how many said the sticker unlocked.
    static int unlockAlertsShown() {
        int count = 0;
        for (int guard = 0; guard < 10; ++guard) {
            auto alert = firstVisibleView<ZEPAAlertView>();
            if (!alert) break;
            if (alert->title() == ShareUnlockPopupView::kUnlockedTitle) ++count;
            alert->dismissWithClickedButtonIndex(0, false);
            RunLoop::main().runUntilIdle();
        }
        return count;
    }
    static int unlockSuccessEvents() {
        const auto log = FileUtil::readTextFile(AnalyticsLog::path()).valueOr("");
        int count = 0;
        for (size_t at = log.find("unlock_ill_success"); at != std::string::npos;
             at = log.find("unlock_ill_success", at + 1))
            ++count;
        return count;
    }
};

} // namespace

// WeChat answers whenever it likes, after the person moved on: each answer acts on the share
// that sent it, whatever popup shows by then and whatever was sent since.
TEST_F(ShareAnswersTests, EachAnswerActsOnItsOwnShareWhateverShowsWhenItComes) {
    enum class Sent {
        StickerChat,
        StickerMoments,
        ComicChat,
        CampaignStickerChat,
        MomentsUnlock,
        OneLockTwice
    };
    enum class Showing {
        Nothing, // the popup that sent it closed, nothing over the screen
        ItsPopupAfterItsOtherShare, // its popup open, and it sent the other WeChat share since
        StickerPopup, // an ordinary sticker's popup
        ComicPopup, // a comic's popup
        TheLockReopened, // the same lock's popup, reopened and shared again
    };
    const struct Case {
        const char* name;
        Sent sent;
        Showing showing;
        bool tip;
        bool unlocked;
        int unlockAlerts;
    } cases[] = {
        {"a sticker's chat share", Sent::StickerChat, Showing::Nothing, true, false, 0},
        {"a comic's chat share under a sticker's popup", Sent::ComicChat, Showing::StickerPopup, false, false,
            0},
        {"a campaign sticker's chat share under a sticker's popup", Sent::CampaignStickerChat,
            Showing::StickerPopup, false, false, 0},
        {"a sticker's chat share under a comic's popup", Sent::StickerChat, Showing::ComicPopup, true, false,
            0},
        {"a sticker's chat share, Moments sent since", Sent::StickerChat, Showing::ItsPopupAfterItsOtherShare,
            true, false, 0},
        {"a sticker's Moments share, a chat sent since", Sent::StickerMoments,
            Showing::ItsPopupAfterItsOtherShare, false, false, 0},
        {"a Moments unlock under a sticker's popup", Sent::MomentsUnlock, Showing::StickerPopup, false, true,
            1},
        {"one lock shared from two popups, the second still open", Sent::OneLockTwice,
            Showing::TheLockReopened, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) {
            ASSERT_NO_FATAL_FAILURE(startOnAnEmptiedHome());
        }
        auto& app = UIApplication::sharedApplication();
        ASSERT_NO_FATAL_FAILURE(saveSticker());
        ASSERT_NO_FATAL_FAILURE(linkSavedStickers());
        saveComic();

        // The share, and what the person does before WeChat answers.
        std::vector<std::string> answered;
        std::shared_ptr<ShareUnlockPopupView> reopenedLock;
        switch (c.sent) {
        case Sent::CampaignStickerChat: {
            std::weak_ptr<ShareStickerPopupView> popup;
            std::shared_ptr<FestivalStickerMakerViewController> maker;
            ASSERT_NO_FATAL_FAILURE(openCampaignStickerPopup(popup, maker));
            answered.push_back(send(*popup.lock()->shareWeChatButton()));
            ASSERT_NO_FATAL_FAILURE(closeSharePopup(popup));
            break;
        }
        case Sent::StickerChat:
        case Sent::StickerMoments: {
            auto shown = openFirstAlbumSticker(*album());
            ASSERT_TRUE(shown);
            const bool chat = c.sent == Sent::StickerChat;
            answered.push_back(send(chat ? *shown->shareWeChatButton() : *shown->shareTimelineButton()));
            if (c.showing == Showing::ItsPopupAfterItsOtherShare) {
                ASSERT_FALSE(
                    send(chat ? *shown->shareTimelineButton() : *shown->shareWeChatButton()).empty());
                break;
            }
            std::weak_ptr<ShareStickerPopupView> popup = shown;
            shown.reset();
            ASSERT_NO_FATAL_FAILURE(closeSharePopup(popup));
            break;
        }
        case Sent::ComicChat: {
            auto shelf = album();
            auto popup = openFirstComic(shelf);
            ASSERT_TRUE(popup);
            answered.push_back(send(*popup->weChatButton()));
            app.tapView(*popup->closeButton());
            advance(1);
            ASSERT_FALSE(shelf->shareComicPopupView());
            break;
        }
        case Sent::MomentsUnlock:
        case Sent::OneLockTwice: {
            auto screen = m_delegate->navigationController()->topViewController();
            const int popups = c.sent == Sent::OneLockTwice ? 2 : 1;
            for (int n = 1; n <= popups; ++n) {
                auto lock = showUnlockPopup(screen, kMomentsUnlockId);
                advance(1);
                answered.push_back(send(*lock->shareButton()));
                if (n == popups && c.showing == Showing::TheLockReopened) {
                    reopenedLock = lock;
                    break;
                }
                app.tapView(*lock->closeButton());
                advance(1);
                ASSERT_FALSE(lock->window());
            }
            break;
        }
        }
        for (const auto& transaction : answered)
            ASSERT_FALSE(transaction.empty()) << "nothing sent";

        // What shows when the answers come.
        if (c.showing == Showing::StickerPopup) {
            auto shelf = album();
            ASSERT_TRUE(shelf);
            app.tapView(*shelf->stickerButton());
            advance(1);
            ASSERT_TRUE(openFirstAlbumSticker(*shelf));
        } else if (c.showing == Showing::ComicPopup) {
            ASSERT_TRUE(openFirstComic(album()));
        }
        for (const auto& transaction : answered) {
            secondLaunch({weChatShareAnswer(kRequestingWeChatId, transaction)});
            // Unlocked by the first popup's share: the reopened one offers 分享解锁 no longer.
            if (reopenedLock) {
                EXPECT_FALSE(reopenedLock->window()) << "still offered after an answer";
            }
        }

        EXPECT_EQ(firstVisibleView<TrickPopupView>() != nullptr, c.tip);
        EXPECT_EQ(!NSUserDefaults::standardUserDefaults()->objectForKey(kTipShownKey).isNull(), c.tip);
        EXPECT_EQ(ShareUnlockManager::sharedManager()->isUnlocked(kMomentsUnlockId), c.unlocked);
        EXPECT_EQ(unlockSuccessEvents(), c.unlockAlerts);
        if (auto tip = firstVisibleView<TrickPopupView>()) tip->dismissWithClickedButtonIndex(-1, false);
        EXPECT_EQ(unlockAlertsShown(), c.unlockAlerts);
        PXPopupView::dismiss();
        advance(1);
    }
}

// On a phone the other app is in front the moment this one hands itself over: a quick second
// click (a double click, a person unsure the first took) lands there, never on what shows under
// the screen that sent the person away.
TEST_F(LeavingTheAppWindowTests, AQuickSecondClickAfterASwitchToAnotherAppReachesNoScreen) {
    enum class Road { BackToWeChat, BackToWallet, ComicToQQ };
    const struct Case {
        const char* name;
        Road road;
        const char* notice;
        size_t messages; // what a click hands to the other app
    } cases[] = {
        {"返回微信", Road::BackToWeChat, "已切换到微信", 0},
        {"返回钱包", Road::BackToWallet, "已切换到钱包", 1},
        {"a comic's QQ button", Road::ComicToQQ, "已发送到QQ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::shared_ptr<UIButton> button;
        std::shared_ptr<StickerAlbumController> album;
        switch (c.road) {
        case Road::BackToWeChat:
            secondLaunch({std::string(kRequestingWeChatId) + "://req/getmessage"});
            album = std::dynamic_pointer_cast<StickerAlbumController>(windowRoot()->topViewController());
            ASSERT_TRUE(album);
            button = album->backWeChatButton();
            break;
        case Road::BackToWallet:
            secondLaunch({WalletAppPeer::requestURL(2)});
            album = std::dynamic_pointer_cast<StickerAlbumController>(windowRoot()->topViewController());
            ASSERT_TRUE(album);
            button = album->alipayButton();
            break;
        case Road::ComicToQQ: {
            saveComic();
            clickView(*home(*m_delegate)->albumButton());
            advance(1);
            album = std::dynamic_pointer_cast<StickerAlbumController>(
                m_delegate->navigationController()->topViewController());
            ASSERT_TRUE(album);
            clickView(*album->comicButton());
            advance(1);
            auto cell = album->comicGridView()->cellForItemAtIndex(0);
            ASSERT_TRUE(cell);
            clickView(*cell);
            advance(1);
            auto popup = album->shareComicPopupView();
            ASSERT_TRUE(popup);
            button = popup->qqButton();
            break;
        }
        }
        ASSERT_TRUE(button && button->window());
        advance(1);
        const size_t screens = m_delegate->navigationController()->viewControllers().size();
        const size_t sent = outbox().size();
        const CGPoint at = onScreen(*button);

        click(at);
        ASSERT_EQ(outbox().size(), sent + c.messages);
        ASSERT_EQ(hudText(), c.notice);
        const auto* shown = windowRoot()->topViewController().get();
        // The second click, 200 ms after the first.
        advance(0.15);
        click(at);
        advance(1);
        EXPECT_EQ(outbox().size(), sent + c.messages);
        EXPECT_EQ(m_delegate->navigationController()->viewControllers().size(), screens);
        EXPECT_EQ(windowRoot()->topViewController().get(), shown);
        EXPECT_FALSE(windowRoot()->presentedViewController());
        EXPECT_EQ(UIApplication::sharedApplication().applicationState(), UIApplicationState::Active);

        // Back in the app, clicks reach its screens again.
        advance(5);
        if (c.road == Road::ComicToQQ) {
            click(at);
            EXPECT_EQ(outbox().size(), sent + 2);
        } else {
            expectMainScreens();
            clickView(*home(*m_delegate)->albumButton());
            advance(1);
            EXPECT_TRUE(std::dynamic_pointer_cast<StickerAlbumController>(
                m_delegate->navigationController()->topViewController()));
        }
    }
}

TEST_F(LeavingTheAppWindowTests, GoingToWeChatHoldsClicksFromTheTapHoweverLongTheDesktopTakes) {
    // A desktop that takes two seconds to say which application opens WeChat's links.
    DesktopOpener::setHandlerQueryForTesting([](const std::string& scheme) { return scheme == "weixin"; }, 2);
    struct Desktop {
        ~Desktop() { DesktopOpener::setHandlerQueryForTesting(nullptr); }
    } desktop;
    auto navigation = m_delegate->navigationController();
    // 设置 → 关于泽帕 → 关注泽帕微信.
    clickView(*home(*m_delegate)->settingButton());
    advance(1);
    auto settings = std::dynamic_pointer_cast<SettingViewController>(navigation->topViewController());
    ASSERT_TRUE(settings);
    auto aboutRow = settings->indexPathOfType(SettingViewController::kRowAbout);
    ASSERT_TRUE(aboutRow);
    clickView(*settings->tableView()->cellForRowAtIndexPath(*aboutRow));
    advance(1);
    auto about = std::dynamic_pointer_cast<AboutViewController>(navigation->topViewController());
    ASSERT_TRUE(about);
    auto row = about->tableView()->cellForRowAtIndexPath(
        NSIndexPath::indexPathForRow(AboutViewController::kRowFollowWechat, 0));
    ASSERT_TRUE(row);
    clickView(*row);
    advance(0.5);
    auto popup = findShown<WechatAlertView>({about->view()});
    ASSERT_TRUE(popup);
    const CGPoint goToWeChat = onScreen(*popup->otherButton());
    auto back = findShown<UIButton>({about->view()});
    ASSERT_TRUE(back);

    const CGPoint welcome = onScreen(*about->tableView()->cellForRowAtIndexPath(
        NSIndexPath::indexPathForRow(AboutViewController::kRowWelcome, 0)));
    click(goToWeChat);
    // A second click half a second later, on 欢迎页: it reaches no screen.
    advance(0.35);
    click(welcome);
    advance(0.2);
    EXPECT_EQ(navigation->topViewController(), about);
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_TRUE(m_browserOpened.empty()) << "the desktop has not answered yet";

    // The person presses 返回 as the desktop answers: the press ends there, drawn released
    // at once, and its release does nothing.
    advance(0.9);
    SDL_Event press {};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.state = SDL_PRESSED;
    const CGPoint backAt = onScreen(*back);
    press.button.x = int(std::lround(backAt.x));
    press.button.y = int(std::lround(backAt.y));
    ASSERT_EQ(SDL_PushEvent(&press), 1);
    step();
    ASSERT_TRUE(back->isHighlighted());
    advance(0.5);
    EXPECT_EQ(m_browserOpened, std::vector<std::string> {"weixin://"});
    EXPECT_EQ(hudText(), "已切换到微信");
    EXPECT_FALSE(back->isHighlighted()) << "drawn pressed after the switch";
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    release.button.state = SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&release), 1);
    step();
    advance(1);
    EXPECT_EQ(navigation->topViewController(), about);
    EXPECT_FALSE(findShown<WechatAlertView>({about->view()})) << "the second click opened it again";
}
