#pragma once

// A sticker in 相册, for tests whose road starts from one already saved.

#include "creation/StickerFrameSource.h"
#include "creation/UserStickerManager.h"
#include "kit/uikit/UIImageGraphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

/// Saves a sticker as the maker's 保存 leaves it: a one-pixel GIF and a small first frame.
inline void saveSticker() {
    struct FirstFrame : StickerFrameSource {
        PXImageCache::DataPtr firstStickerImageDataWithSticker(const Sticker&) override {
            UIGraphicsBeginImageContextWithOptions(CGSizeMake(8, 8), true, 1);
            auto picture = UIGraphicsGetImageFromCurrentImageContext();
            UIGraphicsEndImageContext();
            return std::make_shared<const std::vector<uint8_t>>(UIImagePNGRepresentation(*picture));
        }
    };
    // One transparent pixel.
    const std::vector<uint8_t> gif {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0,
        0, 0, 0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
    PXImageCache(PXImageCacheSavePathDocuments, UserStickerManager::kNameSpace).storeData(gif, "g1");
    Sticker sticker;
    sticker.setStickerFile("happy.efc");
    sticker.setStickerGifKey("g1");
    ASSERT_TRUE(UserStickerManager(std::make_shared<FirstFrame>()).saveUserSticker(sticker));
}
