/*
 * Builds and places the shared edit menu as a bar of buttons added straight to the target view's
 * window, one button per item the first responder accepts. The bar is held in m_menuView, and its
 * presence alone means the menu is visible. Showing always removes any previous bar first. Taps go
 * through perform, which hides the menu and checks the responder again, and touchBeganOnView hides
 * the menu for touches outside the bar.
 */
#include "kit/uikit/UIMenuController.h"

#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIStringDrawing.h"
#include "kit/uikit/UIWindow.h"

#include <algorithm>

namespace {

constexpr double kItemPadding = 12;
constexpr double kScreenMargin = 5;
constexpr double kFontSize = 14;
constexpr double kFadeDuration = 0.15;

} // namespace

UIMenuController& UIMenuController::sharedMenuController() {
    // Allocated once and never freed, so the instance outlives static destruction.
    static UIMenuController* controller = new UIMenuController();
    return *controller;
}

void UIMenuController::setTargetRect(CGRect rect, const std::shared_ptr<UIView>& view) {
    m_targetRect = rect;
    m_targetView = view;
}

void UIMenuController::setMenuVisible(bool visible, bool animated) {
    if (visible)
        show(animated);
    else
        hide(animated);
}

CGRect UIMenuController::menuFrame() const {
    return m_menuView ? m_menuView->frame() : CGRectZero;
}

void UIMenuController::show(bool animated) {
    // The earlier bar goes without animation before the target, window and responder are checked,
    // so a show that returns early still leaves the menu hidden.
    hide(false);
    auto target = m_targetView.lock();
    UIWindow* window = target ? target->window() : nullptr;
    auto responder = UIApplication::sharedApplication().firstResponder();
    if (!window || !responder) return;
    std::vector<const UIMenuItem*> shown;
    for (const auto& item : m_menuItems)
        if (responder->canPerformAction(item.action, this)) shown.push_back(&item);
    if (shown.empty()) return;

    auto bar = UIView::create();
    bar->setBackgroundColor(UIColor::colorWithRGB255(30, 30, 30));
    bar->layer()->setCornerRadius(6);
    auto font = UIFont::systemFontOfSize(kFontSize);
    double x = 0;
    for (const UIMenuItem* item : shown) {
        // Each button is as wide as its title plus padding on both sides, and x grows to the bar's
        // total width.
        const double width = UIStringDrawing::sizeWithFont(item->title, *font).width + 2 * kItemPadding;
        auto button = std::make_shared<UIButton>(CGRectMake(x, 0, width, kHeight));
        button->setTitle(item->title, UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->titleLabel()->setFont(font);
        // The action is copied into the handler, so the button does not point into the item
        // vector, which setMenuItems can replace.
        const std::string action = item->action;
        button->addTarget(
            this, [this, action](UIControl&, UIEvent*) { perform(action); }, UIControlEventTouchUpInside);
        bar->addSubview(button);
        x += width;
    }
    // Above the target when there is room, else below it; always inside the window.
    const CGRect aim = target->convertRectToView(m_targetRect, nullptr);
    const CGRect area = window->bounds();
    // The bar is centred on the target and then clamped between the window margins, and the max
    // keeps the range valid when the bar is wider than the window, pinning it to the left margin.
    // For example, with a window 320 wide, a bar 100 wide and a target centre at 300, left starts
    // at 250 and is clamped to 320 - 5 - 100 = 215.
    const double left = std::clamp(aim.origin.x + aim.size.width / 2 - x / 2, area.origin.x + kScreenMargin,
        std::max(area.origin.x + kScreenMargin, area.origin.x + area.size.width - kScreenMargin - x));
    double top = aim.origin.y - kArrowGap - kHeight;
    if (top < area.origin.y + kScreenMargin) top = aim.origin.y + aim.size.height + kArrowGap;
    bar->setFrame(CGRectMake(left, top, x, kHeight));
    window->addSubview(bar);
    m_menuView = bar;
    if (!animated) return;
    bar->setAlpha(0);
    UIView::animateWithDuration(kFadeDuration, [bar] { bar->setAlpha(1); });
}

void UIMenuController::hide(bool animated) {
    // Taken out of the member first, so isMenuVisible turns false at once, even while a fade-out
    // is still running.
    auto bar = std::move(m_menuView);
    m_menuView.reset();
    if (!bar) return;
    if (!animated) {
        bar->removeFromSuperview();
        return;
    }
    UIView::animateWithDuration(
        kFadeDuration, [bar] { bar->setAlpha(0); }, [bar](bool) { bar->removeFromSuperview(); });
}

void UIMenuController::perform(const std::string& action) {
    // The responder is checked again because the first responder may have changed since the menu
    // was shown.
    hide(true);
    auto responder = UIApplication::sharedApplication().firstResponder();
    if (responder && responder->canPerformAction(action, this)) responder->performAction(action, this);
}

void UIMenuController::touchBeganOnView(const UIView* view) {
    if (!m_menuView) return;
    // Walks up from the touched view, so a touch on the bar or any of its buttons leaves the menu
    // up and the button can act.
    for (const UIView* v = view; v; v = v->superview().get())
        if (v == m_menuView.get()) return;
    hide(true);
}

void UIMenuController::resetForTesting() {
    hide(false);
    m_menuItems.clear();
    m_targetView.reset();
    m_targetRect = CGRectZero;
}
