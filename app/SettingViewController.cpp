/*
 * When the view loads, PlaceholderScreen::decorate fills this screen with its title.
 */
#include "app/SettingViewController.h"

#include "app/PlaceholderScreen.h"

void SettingViewController::viewDidLoad() {
    PlaceholderScreen::decorate(*this, "设置");
}
