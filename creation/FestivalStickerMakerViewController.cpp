#include "creation/FestivalStickerMakerViewController.h"

#include "creation/StickerMakerManager.h"

FestivalStickerMakerViewController::FestivalStickerMakerViewController(
    std::shared_ptr<StickerMakerManager> manager)
    : UIViewController(kNibName)
    , m_stickerMakerManager(std::move(manager)) { }

std::shared_ptr<FestivalStickerMakerViewController>
FestivalStickerMakerViewController::initWithStickerMakerManager(
    std::shared_ptr<StickerMakerManager> manager) {
    return std::make_shared<FestivalStickerMakerViewController>(std::move(manager));
}
