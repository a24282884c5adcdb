#pragma once

#include "kit/uikit/UIViewController.h"

#include <memory>

class StickerMakerManager;

/// The sticker screen of an activity campaign: one paged grid of the campaign's stickers.
/// Shares ownership of the manager with the loading screen. Main queue only.
class FestivalStickerMakerViewController : public UIViewController {
public:
    static constexpr const char* kNibName = "FestivalStickerMakerViewController";

    explicit FestivalStickerMakerViewController(std::shared_ptr<StickerMakerManager> manager);
    static std::shared_ptr<FestivalStickerMakerViewController> initWithStickerMakerManager(
        std::shared_ptr<StickerMakerManager> manager);

    const std::shared_ptr<StickerMakerManager>& stickerMakerManager() const { return m_stickerMakerManager; }

private:
    std::shared_ptr<StickerMakerManager> m_stickerMakerManager;
};
