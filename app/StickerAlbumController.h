#pragma once

#include "kit/uikit/UIViewController.h"

/// Stand-in for the album of saved stickers and comics until the face-capture screens exist.
/// Main queue only.
class StickerAlbumController : public UIViewController {
public:
    StickerAlbumController()
        : UIViewController("StickerAlbumController") { }
    void viewDidLoad() override;
};
