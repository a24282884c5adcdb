/*
 * Drives StickerShopViewController on a shown navigation stack against a fixture server and a
 * cached shop document. It checks sections, cell badges and progress rings, popups and posters,
 * failure HUDs, redraw rest, logging, and moving an old preferences copy of the document. SetUp
 * writes two badge images of distinct sizes into the bundle so badgeSide can tell them apart.
 * serveHeldArchive serves a packet archive that stalls halfway behind a gate. TearDown opens every
 * gate and waits for each held download to end, then drops the navigation controller, all before
 * the base fixture tears down.
 */
#include "content/LocalStickerPacketManager.h"
#include "content/ShopStickerPacketCell.h"
#include "content/StickerManageViewController.h"
#include "content/StickerPacketDownloadPopupView.h"
#include "content/StickerPacketFolder.h"
#include "content/StickerPacketManifest.h"
#include "content/StickerShopViewController.h"
#include "content/ZEPAProgressView.h"
#include "content/tests/ShopScreenTestSupport.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Reachability.h"
#include "kit/render/ScreenCompositor.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/FileFedOnceMainAnswers.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/SnapshotReference.h"

namespace {

// Draws a blank bitmap at scale 1, so the PNG's pixel size equals the points asked for; tests
// recognise an image by that size.
std::string pngOfSize(double width, double height) {
    UIGraphicsBeginImageContextWithOptions(CGSize {width, height}, false, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto bytes = UIImagePNGRepresentation(*image);
    return std::string(bytes.begin(), bytes.end());
}

class StickerShopViewControllerTests : public ShopScreenTest {
protected:
    void SetUp() override {
        ShopScreenTest::SetUp();
        // Badges of distinct sizes, so a test can tell which one a cell shows.
        writeFile(bundle() / StickerShopViewController::kDownloadedBadge, pngOfSize(10, 10));
        writeFile(bundle() / StickerShopViewController::kTimeLimitBadge, pngOfSize(12, 12));
    }

    // The navigation controller is kept in m_navigation so the screen stays shown until the next
    // openShop replaces it or TearDown drops it.
    std::shared_ptr<StickerShopViewController> openShop() {
        auto shop = StickerShopViewController::initWithNibName(m_manager);
        m_navigation = show(shop);
        return shop;
    }
    /// The side of the badge a cell shows: 10 downloaded, 12 time-limited, 0 none.
    static double badgeSide(const ShopStickerPacketCell& cell) {
        auto image = cell.badgeImageView()->image();
        // No image counts as side 0.
        return image ? image->size().width : 0;
    }
    /// Serves an archive that stops halfway until the gate opens.
    std::shared_ptr<FixtureGate> serveHeldArchive(int id) {
        auto gate = std::make_shared<FixtureGate>();
        // The gate and id are recorded so TearDown can release this download and wait for it.
        m_gates.push_back(gate);
        m_heldIds.push_back(std::to_string(id));
        m_server.addHandler("p/" + std::to_string(id) + ".zip", [gate](const FixtureRequest& request) {
            // A 200000-byte archive, with bytesBeforeGate set to half of it: 100000 bytes are
            // sent, then the answer waits for the gate.
            static const std::string archive(200000, 'z');
            FixtureResponse response = FixtureResponse::ranged(request, archive);
            response.bytesBeforeGate = archive.size() / 2;
            response.gate = gate;
            return response;
        });
        return gate;
    }
    Value servedItem(
        int id, const std::string& name, const std::string& productId = {}, bool timeLimited = false) {
        // Like item(), but material_package points at this server's archive path for the id.
        Value value = item(id, name, productId, timeLimited);
        value["material_package"] = m_server.url("p/" + std::to_string(id) + ".zip");
        return value;
    }
    void TearDown() override {
        // Gates open first; otherwise a held download never ends and the wait below would stall.
        for (auto& gate : m_gates)
            gate->open();
        // Held downloads end before the sandbox goes.
        for (const auto& id : m_heldIds) {
            MateriaContainer materia;
            materia.setMateriaId(id);
            RunLoop::main().runUntil([&] { return !m_manager->checkDownloadingForMateria(materia); });
        }
        m_navigation.reset();
        ShopScreenTest::TearDown();
    }

    std::shared_ptr<UINavigationController> m_navigation;
    std::vector<std::shared_ptr<FixtureGate>> m_gates;
    std::vector<std::string> m_heldIds;
};

// Rounds each channel to 0–255 so colours compare exactly. For example, 0.447 × 255 + 0.5 =
// 114.485, which truncates to 114.
std::array<int, 3> rgb255(const UIColorPtr& color) {
    return {int(color->red() * 255 + 0.5), int(color->green() * 255 + 0.5), int(color->blue() * 255 + 0.5)};
}

using StickerShopScreens = OnBothScreens<StickerShopViewControllerTests>;
// Each TEST_P of StickerShopScreens runs once per screen height.
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(StickerShopScreens);

} // namespace

TEST_F(StickerShopViewControllerTests, SectionsFollowTheShelves) {
    struct Case {
        std::vector<Value> items;
        int sections;
        std::vector<int> counts;
    };
    // Items with a product_id go to section 1 and the rest to section 0. A paid item adds section
    // 1 even when section 0 is empty, and an empty document still gives one empty section with the
    // grid visible.
    const std::vector<Case> cases {
        {{item(1, "a"), item(2, "b")}, 1, {2}},
        {{item(3, "paid", "com.x.3")}, 2, {0, 1}},
        {{item(4, "a"), item(5, "b", "com.x.5"), item(6, "c")}, 2, {2, 1}},
        {{}, 1, {0}},
    };
    for (const auto& c : cases) {
        // Each case rewrites the cached document and opens a fresh shop, which replaces the
        // previous navigation.
        cacheDocument(c.items);
        auto shop = openShop();
        auto grid = shop->collectionView();
        ASSERT_EQ(grid->numberOfSections(), c.sections);
        for (int s = 0; s < c.sections; ++s)
            EXPECT_EQ(grid->numberOfItemsInSection(s), c.counts[s]) << "section " << s;
        EXPECT_FALSE(grid->isHidden());
    }
}

TEST_F(StickerShopViewControllerTests, CellsShowBadgesProgressAndShelfColours) {
    auto gate = serveHeldArchive(23);
    // Item 21 is installed, 22 is time-limited, 23 is time-limited and held mid-download, and 24
    // is paid.
    installPacket("21", "downloaded");
    cacheDocument({item(21, "downloaded", {}, true), item(22, "limited", {}, true),
        servedItem(23, "limited and downloading", {}, true), item(24, "plain", "com.x.24")});
    // The download starts before the shop exists, so only the manager knows its progress.
    m_manager->downloadMateriaForMateria(MateriaContainer(servedItem(23, "x")));
    // As after a cell left the screen: the manager keeps the progress in its cache only.
    ASSERT_TRUE(m_manager->setDownloadProgressBlock(nullptr, "23"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        return m_manager->downloadProgressCacheForMateria(MateriaContainer(servedItem(23, "x"))) > 0.4f;
    }));

    auto shop = openShop();
    struct Case {
        const char* id;
        double badge;
        bool progress;
    };
    // The downloaded badge (10) wins over time-limited for 21. Item 23 shows the time-limited
    // badge (12) together with its ring, and the paid 24 has no badge.
    for (const Case& c :
        {Case {"21", 10, false}, Case {"22", 12, false}, Case {"23", 12, true}, Case {"24", 0, false}}) {
        auto cell = shop->cellForMateriaId(c.id);
        ASSERT_TRUE(cell) << c.id;
        EXPECT_EQ(badgeSide(*cell), c.badge) << c.id;
        EXPECT_EQ(!cell->progressView()->isHidden(), c.progress) << c.id;
    }
    // A cell of a running download starts at the cached progress at once.
    EXPECT_GT(shop->cellForMateriaId("23")->progressView()->progress(), 0.4f);
    // A free title and a paid title use different text colours, compared after rounding to whole
    // channel values.
    EXPECT_EQ(rgb255(shop->cellForMateriaId("22")->titleLabel()->textColor()),
        (std::array<int, 3> {114, 114, 114}));
    EXPECT_EQ(
        rgb255(shop->cellForMateriaId("24")->titleLabel()->textColor()), (std::array<int, 3> {225, 155, 0}));
}

TEST_F(StickerShopViewControllerTests, TappingACellOpensItsPopupAndDownloadShowsProgress) {
    serveHeldArchive(31);
    cacheDocument({servedItem(31, "cat")});
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    auto shop = openShop();
    auto cell = shop->cellForMateriaId("31");
    ASSERT_TRUE(cell);
    // advance moves the test clock past the presentation that the tap starts.
    tap(*cell);
    advance(1);
    auto popup = shop->downloadPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->materia().materiaId(), "31");
    // The popup lives in the shared popup view, which is added to the shop's own view.
    EXPECT_EQ(PXPopupView::sharedView()->superview(), shop->view());
    ASSERT_FALSE(popup->downloadButton()->isHidden());
    tap(*popup->downloadButton());
    advance(1);
    EXPECT_TRUE(m_manager->checkDownloadingForMateria(cell->materia()));
    // Starting a download from the popup arms the one-time failure message.
    EXPECT_TRUE(m_manager->needShowFaildTips());
    EXPECT_FALSE(cell->progressView()->isHidden());
    // The ring follows the held archive past 0.4, since half of it arrives before the gate.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cell->progressView()->progress() > 0.4f; }));
}

// A packet's poster that an earlier run cached came from the content server: tapping the packet
// opens its popup at once over the loading picture, and the poster is read and decoded while the
// main thread goes on, then fades in. Its file gives its bytes only once the main queue has run
// while it is being read, which it cannot do while the main thread itself reads it.
TEST_F(StickerShopViewControllerTests, ACachedPosterIsReadAndDecodedOffTheMainThread) {
    Value packet = item(41, "dog");
    const std::string poster = m_server.url("posters/41.png");
    packet["store_poster"] = poster;
    cacheDocument({packet});
    // Serves the poster PNG at the disk-cache path for its URL. It records whether the file was
    // opened and whether the main queue ran while the file was being read.
    FileFedOnceMainAnswers cached(WebImageDownloader::shared().diskPathForURL(poster), pngOfSize(280, 372));
    auto shop = openShop();
    auto cell = shop->cellForMateriaId("41");
    ASSERT_TRUE(cell);
    tap(*cell);
    auto popup = shop->downloadPopup();
    ASSERT_TRUE(popup);
    // Right after the tap, before any poster is shown, the loading view is visible.
    EXPECT_FALSE(popup->loadingView()->isHidden());
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return popup->stickerPosterImageView()->image() != nullptr; }));
    EXPECT_TRUE(cached.wasOpened());
    EXPECT_TRUE(cached.mainThreadRanWhileRead()) << "the main thread read the poster";
    EXPECT_EQ(popup->stickerPosterImageView()->image()->size(), (CGSize {280, 372}));
    advance(StickerPacketDownloadPopupView::kPosterFadeDuration + 0.1);
    // After the fade the poster is fully opaque and the loading view is hidden.
    EXPECT_EQ(popup->stickerPosterImageView()->alpha(), 1);
    EXPECT_TRUE(popup->loadingView()->isHidden());
    // No request was made: the poster came only from the disk cache.
    EXPECT_EQ(m_server.requestsFor("/posters/41.png").size(), 0u);
}

// A run killed while it stored a packet's icon and poster left half of each. The shop finds them
// damaged, fetches each again once, and shows both.
TEST_F(StickerShopViewControllerTests, AnIconAndAPosterCachedCutShortAreFetchedAgainAndShow) {
    Value packet = item(42, "cat");
    const std::string icon = m_server.url("icons/42.png");
    const std::string poster = m_server.url("posters/42.png");
    packet["store_thumbnail"] = icon;
    packet["store_poster"] = poster;
    cacheDocument({packet});
    for (const auto& [url, bytes] :
        {std::pair {icon, pngOfSize(60, 60)}, std::pair {poster, pngOfSize(280, 372)}}) {
        m_server.addRoute(
            url.substr(m_server.baseUrl().size()), FixtureResponse::text(bytes, 200, "image/png"));
        // Each URL gets its full PNG on the server and only the first half of its bytes on disk.
        writeFile(WebImageDownloader::shared().diskPathForURL(url), bytes.substr(0, bytes.size() / 2));
    }
    auto shop = openShop();
    auto cell = shop->cellForMateriaId("42");
    ASSERT_TRUE(cell);
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        auto shown = cell->thumbnailImageView()->image();
        return shown && shown->size() == CGSize {60, 60};
    }));
    tap(*cell);
    auto popup = shop->downloadPopup();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return popup->stickerPosterImageView()->image() != nullptr; }));
    EXPECT_EQ(popup->stickerPosterImageView()->image()->size(), (CGSize {280, 372}));
    // Each damaged file is fetched exactly once.
    EXPECT_EQ(m_server.requestsFor("/icons/42.png").size(), 1u);
    EXPECT_EQ(m_server.requestsFor("/posters/42.png").size(), 1u);
}

// The ring redraws for each percent it shows and the screen rests in between: a redraw that
// queued another would draw the screen over and over for as long as the download runs.
TEST_F(StickerShopViewControllerTests, TheScreenRestsBetweenTheStepsOfADownload) {
    serveHeldArchive(32);
    cacheDocument({servedItem(32, "cat")});
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    auto shop = openShop();
    tap(*shop->cellForMateriaId("32"));
    advance(1);
    ASSERT_TRUE(shop->downloadPopup());
    tap(*shop->downloadPopup()->downloadButton());
    advance(1);
    auto ring = shop->cellForMateriaId("32")->progressView();
    // Every byte before the hold reported: no later report draws while the frames are counted.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ring->progress() >= 0.5f; }));
    advance(1);
    // renderFrame returns the rectangles it drew; an empty result means nothing changed since the
    // last frame.
    auto compositor = ScreenCompositor::create(1);
    ASSERT_TRUE(compositor);
    // Frames drawn until one finds nothing to draw.
    auto framesUntilRest = [&] {
        int frames = 0;
        // The count is capped at 10, so a screen that never rests still ends the loop.
        while (frames < 10 && !compositor->renderFrame().empty()) {
            ++frames;
            RunLoop::main().runUntilIdle();
        }
        return frames;
    };
    EXPECT_LT(framesUntilRest(), 10) << "the screen never rests";
    const float held = ring->progress();
    // A report within the shown percent draws nothing; the next percent draws the ring alone.
    ring->setProgress(std::min(1.0f, held + 0.001f));
    // The small step may cross into the next percent. Only when the text stays the same must no
    // frame be drawn.
    if (ZEPAProgressView::percentText(ring->progress()) == ZEPAProgressView::percentText(held)) {
        EXPECT_EQ(framesUntilRest(), 0);
    }
    // A full 5-percent step always changes the label text.
    ring->setProgress(held + 0.05f);
    // One frame and one idle run let the label settle, so the frame measured next holds only the
    // ring's redraw.
    compositor->renderFrame();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(ring->label()->text(), ZEPAProgressView::percentText(held + 0.05f));
    int64_t drawn = 0;
    for (const auto& rect : compositor->renderFrame())
        drawn += rect.area();
    RunLoop::main().runUntilIdle();
    // The total drawn area must stay within 50 × 50 = 2500 pixels at scale 1.
    EXPECT_LE(drawn, 50 * 50) << "only the ring's own square";
    EXPECT_EQ(framesUntilRest(), 0);
}

TEST_F(StickerShopViewControllerTests, AFailedDownloadShowsItsMessageOnceAndTheCodeChoosesIt) {
    cacheDocument({item(41, "a"), item(42, "b")});
    auto shop = openShop();
    // Arms the one-time message that the popup's download button would otherwise arm.
    m_manager->setNeedShowFaildTips(true);
    // A packet-file error code picks the packet failure text; showing it clears the flag.
    postFinished("41", false, PXMateriaManager::kPacketFileErrorCode);
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::sharedView()->status(), StickerShopViewController::kPacketFailureStatus);
    EXPECT_FALSE(m_manager->needShowFaildTips());
    // It stays two seconds, however short its text.
    advance(StickerShopViewController::kFailureHudSeconds - 0.1);
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::sharedView()->status(), StickerShopViewController::kPacketFailureStatus);
    advance(5);
    advance(1);
    postFinished("42", false, -1001);
    EXPECT_FALSE(ProgressHUD::isVisible()); // the second failure stays quiet

    // Once re-armed, code -1001 picks the network failure text instead.
    m_manager->setNeedShowFaildTips(true);
    postFinished("42", false, -1001);
    EXPECT_EQ(ProgressHUD::sharedView()->status(), StickerShopViewController::kNetworkFailureStatus);
}

TEST_F(StickerShopViewControllerTests, FinishedAndDeletedPacketsChangeTheirBadge) {
    cacheDocument({item(51, "a"), item(52, "b")});
    auto shop = openShop();
    EXPECT_EQ(badgeSide(*shop->cellForMateriaId("51")), 0);
    // The files are installed before the finish is posted, so the shop finds the packet on disk.
    installPacket("51", "a");
    postFinished("51", true);
    advance(1);
    EXPECT_EQ(badgeSide(*shop->cellForMateriaId("51")), 10);

    auto model = LocalStickerPacketManager().findLocalStickerPacketModelByPacketId("51");
    ASSERT_TRUE(model);
    m_manager->deleteMateriaForModel(*model);
    // The badge clears once the delete notification carrying the packet id is handled.
    NSNotificationCenter::defaultCenter().postNotificationName(
        StickerPacketDidDeleteNotification, nullptr, Value(Value::Dict {{"id", Value("51")}}));
    advance(1);
    EXPECT_EQ(badgeSide(*shop->cellForMateriaId("51")), 0);
}

TEST_F(StickerShopViewControllerTests, TheRecommendedPopupShowsOnce) {
    cacheDocument({item(61, "a"), item(62, "b")});
    auto shop = StickerShopViewController::initWithNibName(m_manager);
    // Set before showing: the popup for it opens on appearance, and then the dict is cleared so it
    // shows only once.
    shop->setRecommendedDict(item(62, "b"));
    m_navigation = show(shop);
    auto popup = shop->downloadPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->materia().materiaId(), "62");
    EXPECT_FALSE(shop->recommendedDict());
    tap(*popup->downloadedButton()->superview()); // the panel: nothing happens
    PXPopupView::dismiss();
    advance(1);
    popup.reset();
    EXPECT_FALSE(shop->downloadPopup());

    // Back from the management screen: no second popup.
    shop->actionManage();
    advance(1);
    m_navigation->popViewControllerAnimated(false);
    advance(1);
    EXPECT_FALSE(shop->downloadPopup());
}

TEST_F(StickerShopViewControllerTests, WithoutNetworkOrCacheTheGridHidesAndTheNoNetworkPictureShows) {
    auto shop = StickerShopViewController::initWithNibName(m_manager);
    m_navigation = show(shop);
    // The document route answers 404 here: the fetch fails.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !shop->notnetworkImageView()->isHidden(); }));
    EXPECT_TRUE(shop->collectionView()->isHidden());
    advance(1);
    // After the failed fetch, no HUD is left on screen.
    EXPECT_FALSE(ProgressHUD::isVisible());
}

TEST_F(StickerShopViewControllerTests, AFetchedDocumentReplacesTheShelves) {
    cacheDocument({item(71, "old")});
    const std::string document
        = R"({"materials":[{"id":72,"name":"new"},{"id":73,"name":"paid","product_id":"p"}]})";
    m_server.addRoute(StickerShopManager::kDocumentPath, FixtureResponse::json(document));
    auto shop = openShop();
    // The fetched document replaces the cached one. Item 73 is paid, so it is item 0 of section 1,
    // and 71 is gone.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return shop->collectionView()->numberOfSections() == 2; }));
    EXPECT_EQ(shop->indexPathForMateriaId("73"), NSIndexPath::indexPathForItem(0, 1));
    EXPECT_FALSE(shop->indexPathForMateriaId("71"));
    // Under two shelves the floor reaches far down below the last row.
    EXPECT_EQ(shop->collectionFooterView()->frame().size.height,
        StickerShopViewController::kSecondShelfFloorHeight);
}

TEST_F(StickerShopViewControllerTests, ItemsWithoutAUsableIdAreLoggedOncePerDocument) {
    // Builds items whose text id packetIdFromValue rejects.
    const auto withoutId = [](const std::string& id, const std::string& name) {
        Value value = item(0, name);
        value["id"] = id;
        return value;
    };
    // Counts occurrences of the warning phrase, searching on from one character past each match.
    const auto lines = [](const std::string& log) {
        size_t count = 0;
        for (size_t at = log.find("without a usable id"); at != std::string::npos;
             at = log.find("without a usable id", at + 1))
            ++count;
        return count;
    };
    // Two of the three items lack a usable id. For this one document the warning must appear once,
    // with the count, across reopenings and reloads.
    cacheDocument({item(91, "a"), withoutId("x91", "b"), withoutId("", "c")});
    testing::internal::CaptureStderr();
    // Opened twice, and laid out again and again each time.
    for (int opening = 0; opening < 2; ++opening) {
        auto shop = openShop();
        for (int layout = 0; layout < 3; ++layout) {
            shop->collectionView()->reloadData();
            m_navigation->view()->layoutIfNeeded();
            advance(0.5);
        }
        m_navigation.reset();
        advance(1);
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines(log), 1u) << log;
    EXPECT_NE(log.find("zepa warning [shop] 2 shop items without a usable id in the shop document"),
        std::string::npos)
        << log;

    // Another document is said again.
    cacheDocument({withoutId("x92", "d")});
    testing::internal::CaptureStderr();
    openShop();
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines(log), 1u) << log;
}

TEST_P(StickerShopScreens, SnapshotOfTwoShelvesWithADownloadingCell) {
    // Cell thumbnails are the test bundle's icons, served by the fixture server.
    NSBundle::setMainBundlePath(testBundleDir());
    const char* icons[] = {"cute_a@2x.png", "daily_a@2x.png", "th01_a@2x.png"};
    for (const char* icon : icons)
        m_server.addRoute(std::string("thumbs/") + icon,
            FixtureResponse::text(readFile(testBundleDir() / icon), 200, "image/png"));
    std::vector<Value> items;
    const char* names[] = {"办公室", "喵星人", "吃货", "晚安", "加油", "生气了", "无语", "好的"};
    for (int i = 0; i < 8; ++i) {
        // Items 86–88 (i ≥ 5) are paid and 83 (i == 2) is time-limited; the icons cycle every
        // three items.
        Value value = servedItem(81 + i, names[i], i >= 5 ? "com.x" : "", i == 2);
        value["store_thumbnail"] = m_server.url(std::string("thumbs/") + icons[i % 3]);
        items.push_back(value);
    }
    // Item 82 is held at half its archive and 84 is installed.
    serveHeldArchive(82);
    installPacket("84", "晚安");
    cacheDocument(items);
    m_manager->downloadMateriaForMateria(MateriaContainer(items[1]));
    ASSERT_TRUE(m_manager->setDownloadProgressBlock(nullptr, "82"));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return m_manager->downloadProgressCacheForMateria(MateriaContainer(items[1])) > 0.4f; }));
    auto shop = openShop();
    // Every cell on show has its thumbnail, not the placeholder, however late each arrives.
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        int shown = 0;
        for (int id = 81; id <= 88; ++id) {
            auto cell = shop->cellForMateriaId(std::to_string(id));
            if (!cell) continue;
            auto image = cell->thumbnailImageView()->image();
            // An image 80 points wide or narrower counts as not yet loaded.
            if (!image || image->size().width <= 80) return false;
            ++shown;
        }
        return shown > 0;
    }));
    // The percentage follows the first drawing of the progress ring.
    ASSERT_TRUE(ViewRenderer::renderView(*m_window));
    advance(1);
    EXPECT_TRUE(viewMatchesReference(*m_window, reference("shop.png")));
}

TEST_F(StickerShopViewControllerTests, TheDemoServersShopShowsAndItsPacketDownloads) {
    // The demo document marks its server address with a {{BASE}} token, 8 characters long. Each
    // one is replaced by this server's base URL.
    const std::filesystem::path demo = std::filesystem::path(ZEPA_SUITE_DIR) / "../../resources/demo-server";
    std::string document = readFile(demo / "json/materials_iphone.json");
    ASSERT_FALSE(document.empty());
    for (size_t at = document.find("{{BASE}}"); at != std::string::npos; at = document.find("{{BASE}}", at))
        document.replace(at, 8, m_server.baseUrl());
    m_server.addRoute(StickerShopManager::kDocumentPath, FixtureResponse::json(document));
    const std::filesystem::path archives = ZEPA_CONTENT_ARCHIVES_DIR;
    m_server.addRanged("archives/packet_201.zip", readFile(archives / "packet_201.zip"));
    m_server.addRanged("archives/packet_202.zip", readFile(archives / "packet_202.zip"));
    auto shop = openShop();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return shop->collectionView()->numberOfSections() == 2; }));
    advance(1); // the loading HUD fades away
    auto cell = shop->cellForMateriaId("201");
    ASSERT_TRUE(cell);
    // Cell 202 shows the time-limited badge.
    EXPECT_EQ(badgeSide(*shop->cellForMateriaId("202")), 12); // time-limited

    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    tap(*cell);
    advance(1);
    auto popup = shop->downloadPopup();
    ASSERT_TRUE(popup);
    tap(*popup->downloadButton());
    // The download is done once cell 201 shows the downloaded badge.
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        auto shown = shop->cellForMateriaId("201");
        return shown && badgeSide(*shown) == 10;
    }));
    EXPECT_TRUE(shop->cellForMateriaId("201")->progressView()->isHidden());

    // The time-limited copy is a packet of its own, under its own name.
    tap(*shop->cellForMateriaId("202"));
    advance(1);
    ASSERT_TRUE(shop->downloadPopup());
    tap(*shop->downloadPopup()->downloadButton());
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return LocalStickerPacketManager().checkLocalStickerPacketByPackerId("202"); }));
    for (const auto& [id, name] : {std::pair {"201", "上班族"}, {"202", "上班族·限时"}}) {
        auto manifest = StickerPacketManifest::readPacketFolder(StickerPacketFolder::root() / id);
        ASSERT_TRUE(manifest) << id;
        EXPECT_EQ((*manifest)["ID"].toText(), id);
        EXPECT_EQ((*manifest)["Name"].toText(), name);
    }
}

// An earlier version kept the shop document's text and its date among the preferences.
TEST_F(StickerShopViewControllerTests, AShopDocumentKeptAmongThePreferencesMovesToItsFileOrLeaves) {
    const std::string kept
        = R"({"materials":[{"id":91,"name":"kept"},{"id":92,"name":"paid","product_id":"p"}]})";
    struct Case {
        const char* name;
        std::string text;
        bool shown;
    };
    const std::vector<Case> cases {
        {"a document", kept, true},
        {"over the cap", kept + std::string(StickerShopManager::kMaxDocumentBytes, ' '), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)FileUtil::removeItem(StickerShopManager::documentPath());
        (void)FileUtil::removeItem(StickerShopManager::datePath());
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setObject(Value(c.text), StickerShopManager::kJsonKey);
        defaults->setObject(
            Value(Value::Date {Clock::current().wallNow()}), StickerShopManager::kJsonDateKey);
        defaults->setObject(Value("1.2.0"), "VersionOfWelcomeHadShow");
        ASSERT_TRUE(defaults->synchronize());
        NSUserDefaults::resetStandardUserDefaults(); // the program starts on that file

        // The fetch fails here: what the screen shows is what was kept.
        const size_t fetches = m_server.requestsFor(StickerShopManager::kDocumentPath).size();
        auto shop = openShop();
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            return m_server.requestsFor(StickerShopManager::kDocumentPath).size() > fetches
                && HttpClient::shared().activeTransferCount() == 0;
        }));
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(shop->collectionView()->isHidden(), !c.shown);
        EXPECT_EQ(shop->notnetworkImageView()->isHidden(), c.shown);
        if (c.shown) {
            EXPECT_EQ(shop->indexPathForMateriaId("92"), NSIndexPath::indexPathForItem(0, 1));
        }
        EXPECT_EQ(FileUtil::fileExists(StickerShopManager::documentPath()), c.shown);
        EXPECT_EQ(StickerShopManager::checkNeedRequest(), !c.shown); // its date came along

        // Reading the preferences file afresh shows both old keys removed in either case, while
        // the unrelated key keeps its value.
        NSUserDefaults again(NSUserDefaults::standardUserDefaults()->filePath());
        EXPECT_TRUE(again.objectForKey(StickerShopManager::kJsonKey).isNull());
        EXPECT_TRUE(again.objectForKey(StickerShopManager::kJsonDateKey).isNull());
        EXPECT_EQ(again.stringForKey("VersionOfWelcomeHadShow"), "1.2.0");
        m_navigation.reset();
        advance(1);
    }
}

TEST_F(StickerShopViewControllerTests, ALongPrettyPrintedDocumentShowsItsPacketsAgainFromTheCache) {
    // 3000 short records, pretty-printed as a server may send them: 477 KB, under the cap.
    Value::Array records;
    for (int id = 1; id <= 3000; ++id) {
        Value record = Value::dict();
        record["id"] = id;
        record["name"] = std::string("p").append(std::to_string(id));
        record["product_id"] = "";
        record["time_limited"] = false;
        record["recommended"] = 0;
        record["material_package"] = "";
        records.push_back(std::move(record));
    }
    Value document = Value::dict();
    document["materials"] = Value(std::move(records));
    const std::string pretty = *JSON::write(document, JSON::Style::Pretty);
    // The pretty-printed copy is under the byte cap, so it is cached and read back.
    ASSERT_LE(pretty.size(), StickerShopManager::kMaxDocumentBytes);
    ASSERT_TRUE(JSON::parse(pretty));
    ASSERT_FALSE(JSON::parse(*JSON::write(document))) << "the compact copy alone gets too little memory";
    m_server.addRoute(StickerShopManager::kDocumentPath, FixtureResponse::json(pretty));

    auto shop = openShop();
    auto grid = shop->collectionView();
    // The wait lasts until the loading HUD is gone.
    ASSERT_TRUE(runClockUntil(*m_clock, [&] { return !ProgressHUD::isVisible(); }));
    EXPECT_FALSE(grid->isHidden());
    EXPECT_EQ(grid->numberOfItemsInSection(0), 3000);

    // The next visit, with the server away, shows the cached copy.
    m_server.addRoute(StickerShopManager::kDocumentPath, FixtureResponse::text("busy", 503));
    shop = openShop();
    grid = shop->collectionView();
    // Two document requests in all; the second is the failed 503 one, so the grid's 3000 items
    // come from the cache.
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return m_server.requestsFor(StickerShopManager::kDocumentPath).size() == 2; }));
    advance(1);
    EXPECT_FALSE(grid->isHidden());
    EXPECT_EQ(grid->numberOfItemsInSection(0), 3000);
}
