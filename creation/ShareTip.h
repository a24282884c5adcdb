#pragma once

#include <memory>

class UIViewController;

/// The tip the share popups show once per install after the first successful WeChat chat
/// share: a popup whose button opens the built-in tips page from the host screen. "Trick" in
/// the user defaults remembers that it was shown. Main queue only.
namespace ShareTip {

inline constexpr const char* kShownKey = "Trick";
inline constexpr const char* kMessageKey = "GUI_TEXT_SHARE_TRICK_MESSAGE";
inline constexpr const char* kOkKey = "GUI_TEXT_SHARE_TRICK_OK";

/// Shows the tip unless it was shown before; true when shown, or kept for the end of another
/// app's request that shows now (the request is answered first).
bool showOnce(std::weak_ptr<UIViewController> host);
/// Shows the tip kept while a request showed; called once the request has ended.
void showKept();
/// Lets a WeChat chat share whose popup was closed before WeChat answered bring the tip too.
void install();

} // namespace ShareTip
