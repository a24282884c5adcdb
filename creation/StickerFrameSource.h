#pragma once

#include "content/Sticker.h"

#include <cstdint>
#include <memory>
#include <vector>

/// What the saved-sticker store needs of the sticker making manager: the PNG data of a made
/// sticker's first frame. Lets the store be driven without a running manager.
class StickerFrameSource {
public:
    virtual ~StickerFrameSource() = default;
    /// nullptr when the sticker has no first frame.
    virtual std::shared_ptr<const std::vector<uint8_t>> firstStickerImageDataWithSticker(
        const Sticker& sticker)
        = 0;
};
