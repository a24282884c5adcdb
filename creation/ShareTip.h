#pragma once

/// The tip a sticker share shows once per install after the first successful WeChat chat share
/// outside a campaign: a popup whose button opens the built-in tips page over the screen shown
/// when it is pressed. "Trick" in the user defaults remembers that it was shown. Main queue only.
namespace ShareTip {

inline constexpr const char* kShownKey = "Trick";
inline constexpr const char* kMessageKey = "GUI_TEXT_SHARE_TRICK_MESSAGE";
inline constexpr const char* kOkKey = "GUI_TEXT_SHARE_TRICK_OK";

/// Shows the tip unless it was shown before; true when shown, or kept for the end of another
/// app's request that shows now (the request is answered first).
bool showOnce();
/// Shows the tip kept while a request showed; called once the request has ended.
void showKept();

} // namespace ShareTip
