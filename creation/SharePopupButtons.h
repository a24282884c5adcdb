#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <functional>
#include <memory>
#include <string>

class UIButton;
class UILabel;
class UIView;

/// The buttons the sticker and comic share popups both build: a network's slot (its icon over
/// its title), the close button in the popup's top right corner, and the icon buttons the
/// preview's arrows are. Each runs its tap; the popup captures itself weakly in it. Main queue
/// only.
namespace SharePopupButtons {

using Action = std::function<void()>;

constexpr double kIconSide = 48;
/// Titles keep this far from their slot's sides, so that the last slot of a page keeps clear
/// of the popup's edge. A title too long for one line wraps onto a second at the same size.
constexpr double kLabelInset = 7;

struct ShareSlot {
    std::shared_ptr<UIButton> button;
    std::shared_ptr<UILabel> label;
};

/// A network's slot in `frame` of parent: the icon centred at its top, the title under it.
ShareSlot addShareSlot(
    UIView& parent, CGRect frame, const std::string& title, const std::string& icon, Action tap);
/// Sets a slot's title; a title too long for one line takes two lines of about one length,
/// the label growing downwards.
void setSlotTitle(UILabel& label, std::string title);
/// A button showing the icon (the fallback text without it) that runs tap, added to parent.
std::shared_ptr<UIButton> addIconButton(
    UIView& parent, CGRect frame, const char* icon, const char* fallback, Action tap);
/// The close button in the top right corner of parent.
std::shared_ptr<UIButton> addCloseButton(UIView& parent, Action tap);

} // namespace SharePopupButtons
