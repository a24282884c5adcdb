#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
/// Marks where a title may part between its words (a zero-width space): Chinese has no blanks
/// between words, and a line must not end inside one ("存到" "表情相册", never "存到表" "情相册").
constexpr std::string_view kWordBreak = "\u200B";
/// The smallest size a title on one line shrinks to.
constexpr double kMinimumOneLineSize = 8;

struct ShareSlot {
    std::shared_ptr<UIButton> button;
    std::shared_ptr<UILabel> label;
};

/// A network's slot in `frame` of parent: the icon centred at its top, the title under it.
ShareSlot addShareSlot(
    UIView& parent, CGRect frame, const std::string& title, const std::string& icon, Action tap);
/// Sets a slot's title, its words parted by kWordBreak; a title too long for one line takes two
/// lines of about one length, parted between words where it has them, the label growing
/// downwards. On a slot laid on one line (setSlotTitleOnOneLine), it stays on that line.
void setSlotTitle(UILabel& label, std::string title);
/// Lays a slot's title on one line in `frame` less the inset, at `fontSize`, shrinking a title
/// too long for it down to kMinimumOneLineSize: for rows of slots with no room for a second line.
void setSlotTitleOnOneLine(UILabel& label, CGRect frame, double fontSize);
/// A button showing the icon (the fallback text without it) that runs tap, added to parent.
std::shared_ptr<UIButton> addIconButton(
    UIView& parent, CGRect frame, const char* icon, const char* fallback, Action tap);
/// The close button in the top right corner of parent.
std::shared_ptr<UIButton> addCloseButton(UIView& parent, Action tap);

} // namespace SharePopupButtons
