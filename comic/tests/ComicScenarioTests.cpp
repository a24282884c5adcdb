/*
 * Runs the comic maker and editor end to end. The test pushes the maker, taps a portrait to open
 * the editor, then moves, turns, pinches and mirrors the face with simulated touches. It then
 * saves twice through the share popup. After each save it checks the comic store, the JPEG cached
 * on disk, the photo album folder and the click counts. The m_popupShot flag limits the popup
 * snapshot to the first save.
 */
#include "ComicScreenTestSupport.h"

#include "Utilities/PXImageCache.h"

#include "comic/ComicMakerCollectionViewCell.h"
#include "comic/ComicPortraitView.h"
#include "creation/UserComicManager.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UITouchSimulator.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

namespace {

// The first entry of a JPEG's first quantization table: 3 for libjpeg's quality 90.
int firstQuantizer(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a missing or unreadable file gives an empty vector, and so -1.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searches for the 0xFF 0xDB define-quantization-table marker; two length bytes and a
    // precision/table-id byte follow it, so the first quantizer sits at i + 5, which the bound
    // keeps in range.
    for (size_t i = 0; i + 5 < bytes.size(); ++i)
        if (bytes[i] == 0xff && bytes[i + 1] == 0xdb) return bytes[i + 5];
    return -1;
}

class ComicScenarioTests : public ComicScreenTest {
protected:
    /// Two fingers about `center`, `radius` apart from it, turned by `degrees` and spread by
    /// `spread` in small steps, then lifted.
    void turnAndPinch(CGPoint center, double radius, double degrees, double spread) {
        UITouchSimulator fingers(m_window);
        // Places a finger r from the centre at angle degrees; side -1 and +1 give the two ends of
        // one diameter, so the fingers stay opposite each other.
        auto at = [&](double angle, double r, int side) {
            const double a = angle * std::numbers::pi / 180;
            return CGPoint {center.x + side * r * std::cos(a), center.y + side * r * std::sin(a)};
        };
        int a = fingers.down(at(0, radius, -1));
        int b = fingers.down(at(0, radius, 1));
        const int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            const double angle = degrees * i / steps;
            // The radius grows linearly to radius * spread: for radius 40 and spread 1.5 it is 50
            // at step 5 and 60 at step 10, and the full turn is reached only on the last step.
            const double r = radius * (1 + (spread - 1) * i / steps);
            fingers.move(a, at(angle, r, -1));
            fingers.move(b, at(angle, r, 1));
        }
        fingers.up(a);
        fingers.up(b);
        RunLoop::main().runUntilIdle();
    }
    /// Opens the popup over the editor and taps its save button.
    void saveAndWait(ComicEditViewController& editor) {
        editor.actionSaveOrShare();
        auto popup = editor.shareComicPopupView();
        // An ASSERT in a helper returns only from the helper; the failure is recorded and the test
        // body goes on.
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->parentViewController().get(), &editor);
        EXPECT_TRUE(popup->savedFlagImageView()->isHidden()); // the look is not saved yet
        // Only the first save of a test takes the popup snapshot, so a second saveAndWait skips
        // it.
        if (!m_popupShot) {
            advance(1);
            snapshot("comic_editor_popup-568.png");
            m_popupShot = true;
        }
        popup->actionSave();
        // Saving finishes asynchronously; the assert fails if runUntil gives up before isSaving
        // turns false.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !editor.isSaving(); }));
        RunLoop::main().runUntilIdle();
        EXPECT_FALSE(popup->savedFlagImageView()->isHidden());
        popup->actionClose();
        advance(1);
    }
    static size_t albumPictures() { return PhotoAlbum::pictures().size(); }

    bool m_popupShot {false};
};

} // namespace

TEST_F(ComicScenarioTests, MakerToEditorGesturesAndSavesOncePerLook) {
    ASSERT_TRUE(RunLoop::main().runUntil([] { return PhotoAlbum::pictures().empty(); }));
    auto maker = pushMaker();
    auto manager = maker->comicManager();
    ASSERT_EQ(manager->comicPortraitPacketArray().size(), 2u);
    // Pins the hair choice and reloads, so the maker snapshot is the same on every run.
    manager->setHairSelectedIndex(0);
    maker->comicCollectionView()->reloadData();
    waitForArtwork(*maker->view());
    ASSERT_EQ(maker->comicCollectionView()->visibleCells().size(), 4u); // one page
    EXPECT_EQ(maker->pageControl()->numberOfPages(), 2); // five portraits
    snapshot("comic_maker-568.png");

    // Tapping the first portrait opens the editor on it.
    auto first = maker->comicCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0));
    ASSERT_TRUE(first);
    UIApplication::sharedApplication().tapView(*first);
    advance(1);
    auto editor = std::dynamic_pointer_cast<ComicEditViewController>(m_navigation->topViewController());
    ASSERT_TRUE(editor);
    auto portrait = editor->comicPortrait();
    ASSERT_EQ(portrait, manager->portraitAt(0, 0));
    auto view = editor->comicPortraitView();
    waitForArtwork(*view);
    EXPECT_EQ(view->comicFaceImage(), s_face);
    snapshot("comic_editor-568.png");

    // Move, turn, pinch and mirror the face with fingers.
    const CGPoint face = view->convertPointToView(view->comicFaceImageView()->center(), nullptr);
    UITouchSimulator finger(m_window);
    int one = finger.down(face);
    finger.move(one, CGPoint {face.x + 12, face.y});
    finger.move(one, CGPoint {face.x + 28, face.y + 10});
    finger.move(one, CGPoint {face.x + 80, face.y}); // beyond the square: dropped
    finger.up(one);
    const ComicFaceAsset& adjusted = portrait->comicFaceAsset();
    // The test reads the stored offsets in view points by multiplying them by the view's scale.
    EXPECT_NEAR(adjusted.offsetCenter().x * view->scale(), 8, 1e-6);
    EXPECT_NEAR(adjusted.offsetCenter().y * view->scale(), 5, 1e-6);
    turnAndPinch(face, 40, 70, 1.5);
    // The fingers turn 70 degrees and spread 1.5, yet the test requires exactly 45 and 1.2.
    EXPECT_NEAR(adjusted.offsetRotate(), 45, 1e-9);
    EXPECT_NEAR(adjusted.offsetScale(), 1.2, 1e-9);
    turnAndPinch(face, 40, -20, 0.9);
    // The second gesture turns back 20 degrees and closes to 0.9, so both values must drop below
    // the earlier 45 and 1.2 while staying above 20 and 1.0.
    EXPECT_GT(adjusted.offsetRotate(), 20);
    EXPECT_LT(adjusted.offsetRotate(), 30);
    EXPECT_GT(adjusted.offsetScale(), 1.0);
    EXPECT_LT(adjusted.offsetScale(), 1.2);
    int press = finger.down(face);
    // Holding 0.6 seconds before lifting makes a long press; the further 0.5 seconds lets the menu
    // appear.
    advance(0.6);
    finger.up(press);
    advance(0.5);
    auto menu = UIMenuController::sharedMenuController().menuView();
    ASSERT_TRUE(menu);
    UIApplication::sharedApplication().tapView(*menu->subviews().front());
    EXPECT_TRUE(adjusted.flip());
    EXPECT_FALSE(portrait->isSaved());

    // Saving renders 640 x 853, writes the photo album and records one comic.
    const int64_t hairClicks = clickCount("2220100201");
    saveAndWait(*editor);
    UserComicManager store;
    auto records = store.findUserComicModel();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(portrait->isSaved());
    ASSERT_TRUE(portrait->key());
    EXPECT_EQ(*portrait->key(), records[0].key());
    EXPECT_EQ(records[0].resourceName(), "comic_portrait_campus_01");
    auto saved = store.imageForKey(records[0].imageKey());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->cgImage()->width(), 640);
    EXPECT_EQ(saved->cgImage()->height(), 853);
    const auto file = PXImageCache(PXImageCacheSavePathDocuments, UserComicManager::kNameSpace)
                          .defaultCachePathForKey(records[0].imageKey());
    EXPECT_EQ(firstQuantizer(file), 3); // a JPEG of quality 0.9
    ASSERT_TRUE(RunLoop::main().runUntil([] { return albumPictures() == 1; }));
    auto album = UIImage::imageWithContentsOfFile(PhotoAlbum::pictures().front());
    ASSERT_TRUE(album);
    EXPECT_EQ(album->cgImage()->width(), 640);
    EXPECT_EQ(clickCount("comic_portrait_campus_01S"), 1);
    EXPECT_EQ(clickCount("2220100201"), hairClicks + 1);
    EXPECT_EQ(clickCount("2220100301"), 1);

    // An unchanged look answers at once with the same record.
    std::optional<ComicShareSource> reply;
    // The reply is checked without running the run loop, so an unchanged look must call back
    // before save returns.
    editor->save([&](const ComicShareSource& source) { reply = source; });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->resourceName, "comic_portrait_campus_01");
    ASSERT_TRUE(reply->shareImage && reply->thumbImage);
    EXPECT_EQ(reply->thumbImage->cgImage()->width(), 180);
    EXPECT_FALSE(editor->isSaving());
    EXPECT_EQ(store.findUserComicModel().size(), 1u);

    // A changed look makes a second record, and the portrait names it.
    int again = finger.down(face);
    finger.move(again, CGPoint {face.x, face.y + 12});
    finger.move(again, CGPoint {face.x, face.y + 20});
    finger.up(again);
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(portrait->isSaved());
    // Moves the wall clock two seconds on before the second save; the test then requires the two
    // record keys to differ.
    m_clock->setWallNow(m_clock->wallNow() + 2);
    saveAndWait(*editor);
    records = store.findUserComicModel();
    ASSERT_EQ(records.size(), 2u);
    // The new record comes first in the store's list, and the portrait now carries its key.
    EXPECT_EQ(*portrait->key(), records[0].key());
    EXPECT_NE(records[0].key(), records[1].key());
    ASSERT_TRUE(RunLoop::main().runUntil([] { return albumPictures() == 2; }));
}
