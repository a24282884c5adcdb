#pragma once

// The album and share popup tests: a sandbox, a manual clock, a key window with a navigation
// controller, and saved stickers and comics written straight into the stores.

#include "CreationTestSupport.h"

#include "Utilities/PXAppState.h"
#include "creation/UserComicManager.h"
#include "creation/UserStickerManager.h"
#include "engine/PXGIF.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "ui/PXPopupView.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

/// Gives every sticker the same small first frame.
class FixedFrameSource final : public StickerFrameSource {
public:
    PXImageCache::DataPtr firstStickerImageDataWithSticker(const Sticker&) override { return data; }
    PXImageCache::DataPtr data = std::make_shared<const std::vector<uint8_t>>(
        UIImagePNGRepresentation(*solidImage(16, 16, 0xffff6b5b)));
};

class AlbumTest : public CreationTest {
protected:
    void SetUp() override {
        CreationTest::SetUp();
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(m_screenHeight);
        PXAppState::sharedAppState()->setAppLoadType(AppLoadType::Normal);
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
    }
    void TearDown() override {
        PXPopupView::dismiss();
        ProgressHUD::dismiss();
        runOutMainQueue(*m_clock); // what the screens started ends in this test
        PXAppState::sharedAppState()->setAppLoadType(AppLoadType::Normal);
        UIApplication::sharedApplication().resetForTesting();
        CreationTest::TearDown();
    }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    void idle() { RunLoop::main().runUntilIdle(); }
    /// Pictures of screens need the built bundle's art.
    static void useBuiltArt() { NSBundle::setMainBundlePath(testBundleDir()); }
    /// Puts a screen at the root of a navigation controller in the window and shows it.
    std::shared_ptr<UINavigationController> show(const std::shared_ptr<UIViewController>& screen) {
        auto navigation = UINavigationController::create(screen);
        navigation->setNavigationBarHidden(true);
        m_window->setRootViewController(navigation);
        idle();
        return navigation;
    }

    /// A two-frame GIF of 24 x 24 solid frames.
    static std::vector<uint8_t> smallGif() {
        auto path = std::filesystem::temp_directory_path()
            / (std::string("album_").append(std::to_string(::getpid())).append(".gif"));
        PXGIF writer;
        std::vector<std::shared_ptr<UIImage>> frames {
            solidImage(24, 24, 0xffff6b5b), solidImage(24, 24, 0xff38b6ff)};
        EXPECT_TRUE(writer.GifSaveUIImage(frames, path.string(), 10, CGSizeMake(24, 24)));
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        return data;
    }

    /// Saves stickers newest last, one second apart, as the popup would leave them.
    std::vector<UserStickerModel> saveStickers(int count) {
        UserStickerManager store(m_frames);
        static const std::vector<uint8_t> gif = smallGif();
        std::vector<UserStickerModel> saved;
        for (int i = 0; i < count; ++i) {
            Sticker sticker;
            sticker.setStickerFile(std::string("s").append(std::to_string(m_saved)).append(".efc"));
            const std::string gifKey = std::string("UserStickerGif_test").append(std::to_string(m_saved++));
            sticker.setStickerGifKey(gifKey);
            store.imageCache()->storeData(gif, gifKey);
            auto record = store.saveUserSticker(sticker);
            EXPECT_TRUE(record);
            if (record) saved.push_back(*record);
            m_clock->advance(1);
        }
        return saved;
    }
    std::vector<UserComicModel> saveComics(int count) {
        UserComicManager store;
        std::vector<UserComicModel> saved;
        for (int i = 0; i < count; ++i) {
            auto record = store.saveUserComicImage(
                *solidImage(60, 80, 0xff38b6ff), std::string("c").append(std::to_string(i)));
            EXPECT_TRUE(record);
            if (record) saved.push_back(*record);
            m_clock->advance(1);
        }
        return saved;
    }

    /// The height of the screen the window is made for (see OnBothScreens).
    double m_screenHeight = UIScreen::kTallHeight;
    ScopedManualClock m_clock;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<FixedFrameSource> m_frames = std::make_shared<FixedFrameSource>();
    int m_saved {0};
};
