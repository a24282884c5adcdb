/*
 * Builds and runs the sheet of choices. create adds the destructive button, the other buttons and
 * the cancel button in that order, each through addButton, which gives its button an action that
 * calls tapButtonAtIndex with the index it was given. showInView stacks the buttons at the bottom
 * of the screen and puts the sheet in a new alert-level window, remembering the key window it
 * covers. tapButtonAtIndex tells the delegate of the tap and then calls
 * dismissWithClickedButtonIndex, which drops the window, makes the remembered window key again and
 * tells the delegate of the close. m_window is set only between a show and a close, and all three
 * methods check it first.
 */
#include "kit/uikit/UIActionSheet.h"

#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

std::shared_ptr<UIActionSheet> UIActionSheet::create(std::string title,
    std::weak_ptr<UIActionSheetDelegate> delegate, std::optional<std::string> cancelButtonTitle,
    std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles) {
    auto sheet = std::make_shared<UIActionSheet>();
    sheet->m_title = std::move(title);
    sheet->m_delegate = std::move(delegate);
    sheet->setBackgroundColor(UIColor::colorWithWhite(0.9, 1));
    // The destructive button is added first, so its index is 0 when there is one, and the cancel
    // button is added last; with a destructive button, two others and a cancel button the indexes
    // are 0, 1, 2 and 3.
    if (destructiveButtonTitle) sheet->m_destructiveButtonIndex = sheet->addButton(*destructiveButtonTitle);
    for (const auto& other : otherButtonTitles)
        sheet->addButton(other);
    if (cancelButtonTitle) sheet->m_cancelButtonIndex = sheet->addButton(*cancelButtonTitle);
    return sheet;
}

int UIActionSheet::addButton(const std::string& title) {
    const int index = int(m_buttons.size());
    // The action holds the sheet weakly, so a button does not keep its sheet alive, and a tap that
    // comes after the sheet is gone does nothing.
    std::weak_ptr<UIActionSheet> weak = sharedFrom(this);
    auto button = UIButton::systemDialogButton(title, [weak, index] {
        if (auto sheet = weak.lock()) sheet->tapButtonAtIndex(index);
    });
    m_buttons.push_back(button);
    addSubview(button);
    return index;
}

std::string UIActionSheet::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return m_buttons[size_t(index)]->titleForState(UIControlStateNormal);
}

void UIActionSheet::showInView(UIView*) {
    // A second show while the sheet is up does nothing, so the layout and the remembered key
    // window are kept.
    if (m_window) return;
    const CGRect screen = UIScreen::mainScreen().bounds();
    // Each button takes 45 points, its height plus a 1-point gap. With three buttons the height is
    // 143, the buttons start at 4, 49 and 94, and the last one ends at 138.
    const double height = double(m_buttons.size()) * (kButtonHeight + 1) + 8;
    setFrame(CGRectMake(0, screen.size.height - height, screen.size.width, height));
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    double y = 4;
    for (const auto& button : m_buttons) {
        button->setFrame(CGRectMake(8, y, screen.size.width - 16, kButtonHeight));
        y += kButtonHeight + 1;
    }
    m_previousKeyWindow = UIApplication::sharedApplication().keyWindow();
    m_window = UIWindow::create(screen);
    m_window->setWindowLevel(UIWindowLevelAlert);
    m_window->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    m_window->addSubview(sharedFrom(this));
    m_window->makeKeyAndVisible();
}

void UIActionSheet::tapButtonAtIndex(int buttonIndex) {
    if (!m_window) return;
    // The delegate may drop its last reference to the sheet while it handles the tap; this local
    // owner keeps the sheet alive until the close has finished.
    auto keepAlive = sharedFrom(this);
    if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, buttonIndex);
    dismissWithClickedButtonIndex(buttonIndex, true);
}

// The sheet closes at once; the platform's slide-out adds nothing the app relies on.
void UIActionSheet::dismissWithClickedButtonIndex(int buttonIndex, bool) {
    if (!m_window) return;
    auto keepAlive = sharedFrom(this);
    if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, buttonIndex);
    // m_window is emptied before anything else runs, so isVisible is false and any call back into
    // tap or dismiss returns at once.
    auto window = std::move(m_window);
    m_window.reset();
    // This releases the window's hold on the sheet; the local owner above keeps the sheet alive
    // for the delegate's last call.
    removeFromSuperview();
    window->setHidden(true);
    if (auto previous = m_previousKeyWindow.lock()) previous->makeKeyWindow();
    if (auto d = delegate()) d->actionSheetDidDismissWithButtonIndex(*this, buttonIndex);
}
