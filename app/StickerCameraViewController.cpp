/*
 * Keeps the camera mode and an optional activity id for the camera screen, and titles it by mode
 * when its view loads.
 */
#include "app/StickerCameraViewController.h"

#include "app/PlaceholderScreen.h"

StickerCameraViewController::StickerCameraViewController(int cameraMode)
    : UIViewController("StickerCameraViewController")
    , m_cameraMode(cameraMode) { }

std::shared_ptr<StickerCameraViewController> StickerCameraViewController::initWithCameraMode(int cameraMode) {
    return std::make_shared<StickerCameraViewController>(cameraMode);
}

std::optional<std::string> StickerCameraViewController::activityId() const {
    // An empty id counts as unset, so callers get nullopt instead of an empty string.
    if (m_activityId.empty()) return std::nullopt;
    return m_activityId;
}

void StickerCameraViewController::viewDidLoad() {
    // Only mode 2 gets the comic title; 1 or any other value gets the sticker title.
    PlaceholderScreen::decorate(*this, m_cameraMode == 2 ? "漫画相机" : "表情相机");
}
