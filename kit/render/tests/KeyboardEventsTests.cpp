#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/render/tests/SDLKeyEvents.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIKeyboard.h"
#include "kit/uikit/UIPasteboard.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UITextField.h"
#include "kit/uikit/UIWindow.h"

#include <gtest/gtest.h>

TEST(KeyboardEventsTests, TheWindowsKeysEditTheFirstResponder) {
    ScopedManualClock clock;
    UIApplication::sharedApplication().resetForTesting();
    UIKeyboard::shared().resetForTesting();
    auto window = UIWindow::create(UIScreen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 320, 40));
    window->addSubview(field);
    field->becomeFirstResponder();
    auto& pasteboard = UIPasteboard::generalPasteboard();
    using namespace SDLKeyEvents;

    type("hello");
    press(SDLK_HOME);
    type("¡");
    EXPECT_EQ(field->text(), "¡hello");
    press(SDLK_END);
    press(SDLK_LEFT, KMOD_LSHIFT);
    press(SDLK_LEFT, KMOD_RSHIFT);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(4, 2));
    press(SDLK_x, KMOD_LCTRL);
    EXPECT_EQ(field->text(), "¡hel");
    EXPECT_EQ(pasteboard.string(), "lo");
    press(SDLK_LEFT);
    press(SDLK_LEFT);
    press(SDLK_v, KMOD_RCTRL);
    type("\x16"); // the control character some systems also send for Ctrl+V is no text
    EXPECT_EQ(field->text(), "¡hloel");
    press(SDLK_DELETE);
    press(SDLK_BACKSPACE);
    EXPECT_EQ(field->text(), "¡hll");
    press(SDLK_a, KMOD_LCTRL);
    press(SDLK_c, KMOD_LCTRL);
    EXPECT_EQ(pasteboard.string(), "¡hll");
    press(SDLK_RIGHT);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(4, 0));
    // A plain letter key is typed text, not a shortcut.
    press(SDLK_a);
    EXPECT_EQ(field->text(), "¡hll");

    // The input method's composition shows at the caret; committing types it.
    press(SDLK_HOME);
    compose("ni");
    EXPECT_EQ(field->displayedText(), "ni¡hll");
    type("你");
    EXPECT_EQ(field->text(), "你¡hll");
    UIKeyboard::shared().resetForTesting();
    UIApplication::sharedApplication().resetForTesting();
    RunLoop::main().runUntilIdle(); // the layout pass the closed window asked for
}
