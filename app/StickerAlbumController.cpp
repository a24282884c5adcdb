/*
 * When the view loads, PlaceholderScreen::decorate fills this album screen with its title.
 */
#include "app/StickerAlbumController.h"

#include "app/PlaceholderScreen.h"

void StickerAlbumController::viewDidLoad() {
    PlaceholderScreen::decorate(*this, "表情相册");
}
