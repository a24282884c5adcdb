#pragma once

#include "Utilities/PXAppState.h"
#include "kit/uikit/UIViewController.h"

#include <optional>
#include <string>

/// Stand-in for the sticker and comic camera screen until the face-capture screens exist: it
/// keeps its mode (1 sticker, 2 comic) and activity id and shows its name. Main queue only.
class StickerCameraViewController : public UIViewController, public PXActivityScreen {
public:
    static constexpr int kStickerMode = 1;
    static constexpr int kComicMode = 2;

    explicit StickerCameraViewController(int cameraMode);
    static std::shared_ptr<StickerCameraViewController> initWithCameraMode(int cameraMode);

    int cameraMode() const { return m_cameraMode; }
    void setActivityId(std::string id) { m_activityId = std::move(id); }
    std::optional<std::string> activityId() const override;
    void viewDidLoad() override;

private:
    int m_cameraMode;
    std::string m_activityId;
};
