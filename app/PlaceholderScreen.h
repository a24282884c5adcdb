#pragma once

#include <string>

class UIViewController;

/// The look of the screens that stand in for later work: a plain page with the screen's name
/// and a back button when it sits on a navigation stack. Main queue only.
namespace PlaceholderScreen {
void decorate(UIViewController& screen, const std::string& title);
} // namespace PlaceholderScreen
