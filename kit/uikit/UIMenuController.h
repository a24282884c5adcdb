#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <memory>
#include <string>
#include <vector>

class UIView;

/// One command of the edit menu: its title and the action the first responder performs.
/// Any queue: a value.
struct UIMenuItem {
    std::string title;
    std::string action;
};

/// The application's one edit menu: a dark bar of buttons above (or, without room, below) a
/// target rectangle of a view. It shows only the items the first responder can perform, and
/// not at all when there are none; a tap on an item hides the menu and has the first responder
/// perform it; a touch anywhere else hides it. Main queue only.
class UIMenuController {
public:
    static constexpr double kHeight = 36;
    static constexpr double kArrowGap = 8;

    static UIMenuController& sharedMenuController();

    const std::vector<UIMenuItem>& menuItems() const { return m_menuItems; }
    void setMenuItems(std::vector<UIMenuItem> items) { m_menuItems = std::move(items); }
    /// Where the menu points, in `view`'s coordinates.
    void setTargetRect(CGRect rect, const std::shared_ptr<UIView>& view);
    bool isMenuVisible() const { return m_menuView != nullptr; }
    void setMenuVisible(bool visible, bool animated = false);
    /// The menu's frame in its window, or the zero rectangle when hidden.
    CGRect menuFrame() const;
    /// The bar on screen (its buttons are the items shown), or nullptr.
    std::shared_ptr<UIView> menuView() const { return m_menuView; }

    // Kit wiring: a touch went down on `view` (hides the menu unless it is the menu's own).
    void touchBeganOnView(const UIView* view);
    /// Hides the menu and forgets items and target (between tests).
    void resetForTesting();

private:
    UIMenuController() = default;
    void show(bool animated);
    void hide(bool animated);
    void perform(const std::string& action);

    std::vector<UIMenuItem> m_menuItems;
    CGRect m_targetRect {};
    std::weak_ptr<UIView> m_targetView;
    std::shared_ptr<UIView> m_menuView;
};
