#include "app/tests/AppTestFixture.h"

#include "app/HomeBlockButton.h"
#include "comic/ComicMakerViewController.h"
#include "creation/StickerCameraViewController.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/NSBundle.h"
#include "kit/uikit/UIImage.h"
#include "tests/support/TempDir.h"

namespace {

class ComicRoutesTests : public AppTestFixture { };

} // namespace

TEST_F(ComicRoutesTests, TheComicCameraHandsItsFaceToTheMakerWhoseBackReturnsToTheCamera) {
    NSBundle::setMainBundlePath(testBundleDir());
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    advance(2);
    auto nav = delegate->navigationController();
    UIApplication::sharedApplication().tapView(*home(*delegate)->comicCameraButton());
    advance(1);
    auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(nav->topViewController());
    ASSERT_TRUE(camera);

    auto face = UIImage::imageWithCGImage(
        CGImage::createWithPixels(std::vector<uint32_t>(360 * 360, 0x80411f01u), 360, 360));
    camera->gotoMakeComic(face);
    advance(1);
    auto maker = std::dynamic_pointer_cast<ComicMakerViewController>(nav->topViewController());
    ASSERT_TRUE(maker);
    EXPECT_EQ(maker->comicManager()->faceImage(), face);
    EXPECT_GE(maker->comicManager()->comicPortraitPacketArray().size(), 2u);

    UIApplication::sharedApplication().tapView(*maker->backButton());
    advance(1);
    EXPECT_EQ(nav->topViewController(), camera);
    NSBundle::setMainBundlePath({});
}
