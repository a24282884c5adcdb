/*
 * Shows the stored address as the title of a plain page.
 */
#include "app/PXWebViewController.h"

#include "app/PlaceholderScreen.h"

void PXWebViewController::viewDidLoad() {
    PlaceholderScreen::decorate(*this, m_url);
}
