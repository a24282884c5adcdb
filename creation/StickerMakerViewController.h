#pragma once

#include "kit/uikit/UIViewController.h"

#include <memory>

class StickerMakerManager;

/// The stickers of one face photo while the manager's workers make them. Main queue only.
class StickerMakerViewController : public UIViewController {
public:
    static constexpr const char* kNibName = "StickerMakerViewController";

    explicit StickerMakerViewController(std::shared_ptr<StickerMakerManager> manager);
    static std::shared_ptr<StickerMakerViewController> initWithStickerMakerManager(
        std::shared_ptr<StickerMakerManager> manager);

    int appLoadType() const { return m_appLoadType; }
    void setAppLoadType(int type) { m_appLoadType = type; }
    std::shared_ptr<StickerMakerManager> stickerMakerManager() const { return m_stickerMakerManager.lock(); }

private:
    int m_appLoadType {0};
    // The loading screen below this one owns the manager.
    std::weak_ptr<StickerMakerManager> m_stickerMakerManager;
};
