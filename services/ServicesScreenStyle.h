#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIColor.h"

#include <functional>
#include <memory>
#include <string>

class UIButton;
class UITableViewCell;
class UIView;

/// The look the settings, about and feedback screens share: a cloud page with the app's top bar
/// (title and back button) and flat grouped table cells. Main queue only.
namespace ServicesScreenStyle {

inline constexpr double kBarHeight = 44;
inline constexpr double kCellInset = 15;

UIColorPtr cloud();
UIColorPtr ink();
UIColorPtr coral();

/// The top bar with its title and a back button that runs `back`; the button is returned too.
std::shared_ptr<UIView> topBar(double width, const std::string& title, std::function<void()> back,
    std::shared_ptr<UIButton>* backButton = nullptr);
/// The flat cell look: selected background RGB 255, 147, 22, background RGB 243, 243, 243.
void styleCell(UITableViewCell& cell);
/// A hairline along the bottom of a cell's content, inset like its title.
void addSeparator(UITableViewCell& cell);
/// A section header 35 points high: a bold 14-point grey title at x = 15 and y = `labelY`.
std::shared_ptr<UIView> sectionHeader(double width, const std::string& title, double labelY);
/// The cloud page of a table screen: the "bg_tableView" pattern, where the bundle has it, fills
/// it under the table, which shows it through.
std::shared_ptr<UIView> tablePage(const CGRect& frame);

} // namespace ServicesScreenStyle
