/*
 * Registers two links at launch: the camera builds a comic maker from its captured face, and the
 * maker recognises the camera screen by its type.
 */
#include "app/ComicRoutes.h"

#include "comic/ComicMakerViewController.h"
#include "creation/StickerCameraViewController.h"

namespace ComicRoutes {

void install() {
    StickerCameraViewController::setComicMakerFactory([](std::shared_ptr<UIImage> face) {
        return ComicMakerViewController::initWithFaceImage(std::move(face));
    });
    ComicMakerViewController::setCameraScreenTest([](const UIViewController& screen) {
        return dynamic_cast<const StickerCameraViewController*>(&screen) != nullptr;
    });
}

} // namespace ComicRoutes
