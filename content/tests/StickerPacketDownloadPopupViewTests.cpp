/*
 * Tests the packet download popup, which shows one control matching the packet's state and moves
 * on as the manager posts download notifications. SetUp writes an Info.plist with bundle version
 * 1.5.0 and makes it the main bundle, and each packet's minimum_version is compared with that
 * number. popupFor builds a popup on the shared manager, adds it to the window and lays it out.
 * shownControl reduces the visible controls to a single name. Further tests cover cancelling a
 * running download, the reachability check before the packet is handed back, poster loading, and
 * snapshots on both screen heights.
 */
#include "content/StickerPacketDownloadPopupView.h"
#include "content/tests/ShopScreenTestSupport.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/PropertyList.h"
#include "kit/net/Reachability.h"
#include "kit/render/Snapshot.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"

namespace {

class StickerPacketDownloadPopupViewTests : public ShopScreenTest {
protected:
    void SetUp() override {
        ShopScreenTest::SetUp();
        Value info = Value::dict();
        // This is the app version that each case's minimum_version is compared with.
        info["CFBundleVersion"] = "1.5.0";
        writePlist(bundle() / "Info.plist", info);
        NSBundle::setMainBundlePath(bundle());
    }

    std::shared_ptr<StickerPacketDownloadPopupView> popupFor(const Value& json) {
        auto popup = StickerPacketDownloadPopupView::create(m_manager);
        popup->setMateria(MateriaContainer(json));
        m_window->addSubview(popup);
        popup->layoutIfNeeded();
        return popup;
    }
    /// Which control the popup shows: "downloaded", "update", "cancel" or the download title.
    static std::string shownControl(const StickerPacketDownloadPopupView& popup) {
        std::vector<std::string> shown;
        if (!popup.downloadedButton()->isHidden()) shown.push_back("downloaded");
        if (!popup.updateAppView()->isHidden()) shown.push_back("update");
        if (!popup.cancelButton()->isHidden()) shown.push_back("cancel");
        if (!popup.downloadButton()->isHidden())
            shown.push_back(popup.downloadButton()->titleForState(UIControlStateNormal));
        // Two visible controls, or none, give their own value, so the expectations catch both.
        return shown.size() == 1 ? shown[0] : "several or none";
    }
};

using StickerPacketDownloadPopupScreens = OnBothScreens<StickerPacketDownloadPopupViewTests>;
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(StickerPacketDownloadPopupScreens);

} // namespace

TEST_F(StickerPacketDownloadPopupViewTests, TheControlFitsThePacketsState) {
    installPacket("11", "downloaded and too new");
    Value failed = item(14, "failed");
    // The failure mark under packet 14's id makes the popup offer to continue rather than start
    // afresh.
    NSUserDefaults::standardUserDefaults()->setBool(
        true, std::string(PXMateriaManager::kFailureMarkPrefix) + "14");
    struct Case {
        Value json;
        const char* minimumVersion;
        std::string expected;
    };
    // With the app at 1.5.0, a minimum of 1.6 needs an update, while 1.4.9 or an empty minimum
    // allows a download. A stored packet shows downloaded even with a minimum of 9.0.
    const std::vector<Case> cases {
        {item(11, "downloaded"), "9.0", "downloaded"}, // the store check comes first
        {item(12, "needs update"), "1.6", "update"},
        {item(13, "empty version"), "", StickerPacketDownloadPopupView::kDownloadTitle},
        {item(15, "older version"), "1.4.9", StickerPacketDownloadPopupView::kDownloadTitle},
        {failed, "", StickerPacketDownloadPopupView::kContinueTitle},
    };
    // Each case is copied, so its minimum_version can be set on its own JSON.
    for (auto c : cases) {
        c.json["minimum_version"] = c.minimumVersion;
        auto popup = popupFor(c.json);
        EXPECT_EQ(shownControl(*popup), c.expected) << c.json["name"].asString();
        // Removing the popup before the next case leaves at most one popup in the window.
        popup->removeFromSuperview();
    }
}

TEST_F(
    StickerPacketDownloadPopupViewTests, ADownloadingPacketShowsCancelAndCancellingOffersTheDownloadAgain) {
    auto gate = std::make_shared<FixtureGate>();
    // The gate holds this 100000-byte archive after 50000 bytes, so the download is still running
    // while the popup is checked.
    const std::string archive(100000, 'z');
    m_server.addHandler("p/21.zip", [&](const FixtureRequest& request) {
        FixtureResponse response = FixtureResponse::ranged(request, archive);
        response.bytesBeforeGate = archive.size() / 2;
        response.gate = gate;
        return response;
    });
    Value json = item(21, "running");
    json["material_package"] = m_server.url("p/21.zip");
    m_manager->downloadMateriaForMateria(MateriaContainer(json));
    auto popup = popupFor(json);
    EXPECT_EQ(shownControl(*popup), "cancel");

    // The tap stops the download in the manager, shows the download title again and puts the
    // cancelled status on the progress HUD.
    tap(*popup->cancelButton());
    EXPECT_EQ(shownControl(*popup), StickerPacketDownloadPopupView::kDownloadTitle);
    EXPECT_FALSE(m_manager->checkDownloadingForMateria(popup->materia()));
    EXPECT_EQ(ProgressHUD::sharedView()->status(), StickerPacketDownloadPopupView::kCancelledStatus);
    // Opening the gate lets the held response carry on before teardown.
    gate->open();
}

TEST_F(StickerPacketDownloadPopupViewTests, NotificationsMoveOnlyTheirOwnPacketsPopup) {
    auto popup = popupFor(item(31, "mine"));
    // The buttons are set by hand to the downloading layout instead of starting a real download.
    popup->downloadButton()->setHidden(true);
    popup->cancelButton()->setHidden(false); // as while downloading

    // Notifications for packet 32 leave packet 31's popup unchanged.
    postCancelled(item(32, "another"));
    postFinished("32", true);
    postFinished("32", false, -1);
    EXPECT_EQ(shownControl(*popup), "cancel");

    // For its own packet, a failure offers to continue, a cancel offers the plain download title
    // and a success shows downloaded.
    postFinished("31", false, -1);
    EXPECT_EQ(shownControl(*popup), StickerPacketDownloadPopupView::kContinueTitle);
    popup->downloadButton()->setHidden(true);
    popup->cancelButton()->setHidden(false);
    postCancelled(item(31, "mine"));
    EXPECT_EQ(shownControl(*popup), StickerPacketDownloadPopupView::kDownloadTitle);
    postFinished("31", true);
    EXPECT_EQ(shownControl(*popup), "downloaded");
}

TEST_F(StickerPacketDownloadPopupViewTests, DownloadHandsThePacketBackOnlyWhenOnline) {
    auto popup = popupFor(item(41, "a"));
    int calls = 0;
    popup->setCallback([&](StickerPacketDownloadPopupView& sender) {
        EXPECT_EQ(sender.materia().materiaId(), "41");
        ++calls;
    });
    {
        // While offline, actionDownload neither calls back nor sets the manager's failure-tips
        // flag; leaving the scope ends the offline setting.
        ScopedReachability offline(ReachabilityStatus::NotReachable);
        popup->actionDownload();
    }
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(m_manager->needShowFaildTips());
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    popup->actionDownload();
    EXPECT_EQ(calls, 1);
    // When online, the callback receives the popup and the failure-tips flag is set.
    EXPECT_TRUE(m_manager->needShowFaildTips());
}

TEST_F(StickerPacketDownloadPopupViewTests, ThePosterFadesInOrTheNoNetworkPictureShows) {
    const std::string png = readFile(testBundleDir() / "cute_a@2x.png");
    m_server.addRoute("posters/ok.png", FixtureResponse::text(png, 200, "image/png"));
    Value good = item(51, "猫咪");
    good["store_poster"] = m_server.url("posters/ok.png");
    auto popup = popupFor(good);
    // The title is the item's name followed by 主题包.
    EXPECT_EQ(popup->titleLabel()->text(), "猫咪主题包");
    EXPECT_TRUE(popup->loadingImageView()->isAnimating());
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return popup->stickerPosterImageView()->image() != nullptr; }));
    // Waiting past the fade duration brings the poster to full opacity and hides the loading view.
    advance(StickerPacketDownloadPopupView::kPosterFadeDuration + 0.1);
    EXPECT_EQ(popup->stickerPosterImageView()->alpha(), 1);
    EXPECT_TRUE(popup->loadingView()->isHidden());
    EXPECT_FALSE(popup->loadingImageView()->isAnimating());

    Value broken = item(52, "broken");
    broken["store_poster"] = m_server.url("posters/missing.png");
    auto second = popupFor(broken);
    // A poster URL with no route on the server shows the no-network picture, hides the loading
    // view and still offers the download.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !second->notnetworkImageView()->isHidden(); }));
    EXPECT_TRUE(second->loadingView()->isHidden());
    EXPECT_EQ(shownControl(*second), StickerPacketDownloadPopupView::kDownloadTitle);
}

TEST_P(StickerPacketDownloadPopupScreens, APacketForANewerAppWithoutAPosterShowsNoNetworkFailure) {
    NSBundle::setMainBundlePath(testBundleDir());
    Value json = item(62, "新版专享");
    json["minimum_version"] = "99.0";
    auto popup = StickerPacketDownloadPopupView::create(m_manager);
    popup->setMateria(MateriaContainer(json));
    PXPopupView::showPopupView(popup, StickerPacketDownloadPopupView::kMaskType);
    advance(1);
    RunLoop::main().runUntilIdle();
    advance(1);
    // With a minimum of 99.0 the popup shows update, and its poster view has an image even though
    // no store_poster was given.
    EXPECT_EQ(shownControl(*popup), "update");
    EXPECT_TRUE(popup->notnetworkImageView()->isHidden());
    EXPECT_TRUE(popup->loadingView()->isHidden());
    EXPECT_TRUE(popup->stickerPosterImageView()->image());
    EXPECT_TRUE(viewMatchesReference(*m_window, reference("shop_popup_newer_app.png")));
}

TEST_P(StickerPacketDownloadPopupScreens, SnapshotOfThePopup) {
    NSBundle::setMainBundlePath(testBundleDir());
    const std::string png = readFile(testBundleDir() / "Default@2x.png");
    m_server.addRoute("posters/p.png", FixtureResponse::text(png, 200, "image/png"));
    Value json = item(61, "晚安");
    json["store_poster"] = m_server.url("posters/p.png");
    auto popup = StickerPacketDownloadPopupView::create(m_manager);
    popup->setMateria(MateriaContainer(json));
    PXPopupView::showPopupView(popup, StickerPacketDownloadPopupView::kMaskType);
    advance(1);
    // The snapshot waits for the poster to load and then for one more clock second.
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return popup->stickerPosterImageView()->image() != nullptr; }));
    advance(1);
    EXPECT_TRUE(viewMatchesReference(*m_window, reference("shop_popup.png")));
}
