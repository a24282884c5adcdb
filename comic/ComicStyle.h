#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIColor.h"

#include <functional>
#include <memory>
#include <string>

class UIButton;
class UIView;

/// The comic screens' shared look: palette colours and the top bar with its round buttons.
/// Main queue only.
namespace ComicStyle {

constexpr double kTopBarHeight = 44;

UIColorPtr ink();
UIColorPtr cloud();
UIColorPtr sky();
UIColorPtr sunflower();
UIColorPtr coral();
UIColorPtr white();

/// A bar across the top of a screen of that width, its title centred.
std::shared_ptr<UIView> topBar(double width, const std::string& title);
/// A 44-point round button with the named picture.
std::shared_ptr<UIButton> roundButton(CGRect frame, const std::string& imageName);

} // namespace ComicStyle
