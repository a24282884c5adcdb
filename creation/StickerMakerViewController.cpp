#include "creation/StickerMakerViewController.h"

#include "creation/StickerMakerManager.h"

StickerMakerViewController::StickerMakerViewController(std::shared_ptr<StickerMakerManager> manager)
    : UIViewController(kNibName)
    , m_stickerMakerManager(manager) { }

std::shared_ptr<StickerMakerViewController> StickerMakerViewController::initWithStickerMakerManager(
    std::shared_ptr<StickerMakerManager> manager) {
    return std::make_shared<StickerMakerViewController>(std::move(manager));
}
