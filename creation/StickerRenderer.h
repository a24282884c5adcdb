#pragma once

#include "kit/uikit/UIImage.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

/// Renders one sticker template over the six face images and a head mask, then hands out its
/// frames. The express engine stands behind it in the app; tests put a fake in its place. One
/// instance per sticker, used on one worker at a time.
class StickerRenderer {
public:
    virtual ~StickerRenderer() = default;
    /// False when the template could not be opened or was refused; it then leaves no frames.
    virtual bool LoadExpressFile(const std::vector<std::shared_ptr<UIImage>>& images,
        const std::filesystem::path& templatePath, const std::filesystem::path& headMaskPath)
        = 0;
    virtual int getResultCount() const = 0;
    /// Hundredths of a second per frame.
    virtual int getDeltaTime() const = 0;
    /// nullptr outside 0..count-1 or for an empty frame.
    virtual std::shared_ptr<UIImage> getResultData(int index) const = 0;
};

using StickerRendererFactory = std::function<std::unique_ptr<StickerRenderer>()>;

/// The express engine as a renderer.
std::unique_ptr<StickerRenderer> makeExpressStickerRenderer();
