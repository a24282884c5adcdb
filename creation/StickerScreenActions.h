#pragma once

#include <memory>
#include <string>

class UIButton;
class UIViewController;

/// What the sticker screens share: leaving back to the camera or home, their bar buttons, and
/// the popup presentation. Main queue only.
namespace StickerScreenActions {

inline constexpr const char* kCameraScreenName = "StickerCameraViewController";
inline constexpr const char* kBackToHomeTitle = "是否返回首页？";
inline constexpr const char* kBackToHomeNo = "否";
inline constexpr const char* kBackToHomeYes = "是";
inline constexpr unsigned kPopupMaskType = 3;

/// Pops, animated, to the lowest camera screen on the screen's navigation stack; nothing
/// when there is none.
void popToCameraScreen(UIViewController& screen);
/// Asks whether to go home; "是" pops to the stack's root, animated. Holds the screen weakly.
void askBackToHome(const std::shared_ptr<UIViewController>& screen);
/// A 44 x 44 bar button showing the named icon.
std::shared_ptr<UIButton> barButton(const std::string& imageName);

} // namespace StickerScreenActions
