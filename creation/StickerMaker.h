#pragma once

#include "Utilities/PXImageCache.h"
#include "content/Sticker.h"
#include "creation/StickerRenderer.h"

#include <filesystem>
#include <memory>
#include <vector>

/// One rendering of one sticker: runs its template through a fresh renderer and stores the
/// frames as PNG in the manager's frame cache (frame 0 also in memory). Made by a worker for
/// one sticker and dropped when it is done; the worker's queue only.
class StickerMaker {
public:
    StickerMaker(std::shared_ptr<Sticker> sticker, std::shared_ptr<PXImageCache> imageCache,
        std::unique_ptr<StickerRenderer> renderer);

    /// False without face images or when the renderer could not open or refused the template.
    bool loadExpressFile(
        const std::vector<std::shared_ptr<UIImage>>* images, const std::filesystem::path& headMaskPath);
    /// Stores the frames and fills in the sticker's keys and duration; false when there were
    /// none (the sticker keeps no keys).
    bool makeStickerImage();

    /// "<packet>_<sticker>_<frame>_<yyyyMMddHHmmssSSS>".
    static std::string frameKey(const Sticker& sticker, int frame, double secondsSince1970);

private:
    std::shared_ptr<Sticker> m_sticker;
    std::shared_ptr<PXImageCache> m_imageCache;
    std::unique_ptr<StickerRenderer> m_renderer;
};
