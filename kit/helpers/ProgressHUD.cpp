#include "kit/helpers/ProgressHUD.h"

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIStringDrawing.h"
#include "kit/uikit/UIWindowNotifications.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

const char* const ProgressHUDWillAppearNotification = "ProgressHUDWillAppearNotification";
const char* const ProgressHUDDidAppearNotification = "ProgressHUDDidAppearNotification";
const char* const ProgressHUDWillDisappearNotification = "ProgressHUDWillDisappearNotification";
const char* const ProgressHUDDidDisappearNotification = "ProgressHUDDidDisappearNotification";
const char* const ProgressHUDStatusUserInfoKey = "ProgressHUDStatusUserInfoKey";

namespace {

const double kPanelMinSide = 100;
const double kPanelMaxTextWidth = 200;
const double kIconSide = 28;
// A notice over an alert keeps this far from its buttons, and from the screen's edges.
const double kPanelButtonGap = 8;
const double kPanelEdgeMargin = 8;

// A control as tall as half the screen is a backdrop that closes something, no button a notice
// must leave free; a view nearly as tall as the screen is no alert's panel but what holds it.
const double kButtonMaxScreenShare = 0.5;
const double kPanelMaxScreenShare = 0.9;

// What of the windows at alert level a notice should leave free: each button shown, and the
// panel (the alert, the sheet) that holds it, in screen points.
struct AlertFaces {
    std::vector<CGRect> buttons;
    std::vector<CGRect> panels;
};

CGRect screenFrame(const UIView& view) {
    return view.convertRectToView(view.bounds(), nullptr);
}

// The largest view holding `button` that is still smaller than the screen: the alert's panel.
CGRect panelOf(const UIView& button, const UIView& window) {
    CGRect panel = screenFrame(button);
    for (auto up = button.superview(); up && up.get() != &window; up = up->superview()) {
        const CGRect frame = screenFrame(*up);
        if (frame.size.height >= window.bounds().size.height * kPanelMaxScreenShare) break;
        panel = frame;
    }
    return panel;
}

void collectFaces(const UIView& view, const UIView& window, AlertFaces& faces) {
    if (view.isHidden()) return;
    if (dynamic_cast<const UIButton*>(&view)) {
        const CGRect frame = screenFrame(view);
        if (frame.size.height >= window.bounds().size.height * kButtonMaxScreenShare) return;
        faces.buttons.push_back(frame);
        faces.panels.push_back(panelOf(view, window));
        return;
    }
    for (const auto& subview : view.subviews())
        collectFaces(*subview, window, faces);
}

enum class Mark { Check, Cross };

// The white check or cross of the success and error HUDs.
std::shared_ptr<UIImage> markImage(Mark mark) {
    UIGraphicsBeginImageContextWithOptions(
        CGSizeMake(kIconSide, kIconSide), false, UIScreen::mainScreen().scale());
    auto context = UIGraphicsGetCurrentContext();
    cairo_t* cr = context->cairo();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (mark == Mark::Check) {
        cairo_move_to(cr, 4, 15);
        cairo_line_to(cr, 11, 22);
        cairo_line_to(cr, 24, 7);
    } else {
        cairo_move_to(cr, 6, 6);
        cairo_line_to(cr, 22, 22);
        cairo_move_to(cr, 22, 6);
        cairo_line_to(cr, 6, 22);
    }
    cairo_stroke(cr);
    context->commit();
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

} // namespace

ProgressHUD::ProgressHUD()
    : UIView(UIScreen::mainScreen().bounds()) {
    setOpaque(false);
}

std::shared_ptr<ProgressHUD> ProgressHUD::sharedView() {
    static std::shared_ptr<ProgressHUD> shared = [] {
        auto hud = std::make_shared<ProgressHUD>();
        hud->build();
        return hud;
    }();
    return shared;
}

void ProgressHUD::build() {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    m_panel = UIView::create(CGRectMake(0, 0, kPanelMinSide, kPanelMinSide));
    m_panel->setBackgroundColor(UIColor::colorWithWhite(0, 0.8));
    m_panel->layer()->setCornerRadius(10);
    m_panel->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin
        | UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    addSubview(m_panel);
    m_statusLabel = UILabel::create();
    m_statusLabel->setBackgroundColor(UIColor::clearColor());
    m_statusLabel->setTextColor(UIColor::whiteColor());
    m_statusLabel->setFont(UIFont::boldSystemFontOfSize(16));
    m_statusLabel->setTextAlignment(UITextAlignment::Center);
    m_statusLabel->setNumberOfLines(0);
    m_statusLabel->setLineBreakMode(UILineBreakMode::WordWrap);
    m_panel->addSubview(m_statusLabel);
    m_spinner = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::WhiteLarge);
    m_panel->addSubview(m_spinner);
    m_imageView = UIImageView::create(CGRectMake(0, 0, kIconSide, kIconSide));
    m_panel->addSubview(m_imageView);
    // An alert that comes while a notice shows gets its buttons left free as well, once it is
    // laid out.
    std::weak_ptr<ProgressHUD> weakSelf = sharedFrom(this);
    NSNotificationCenter::defaultCenter().addObserverForName(
        UIWindowDidBecomeVisibleNotification, nullptr, [weakSelf](const NSNotification& note) {
            auto self = weakSelf.lock();
            if (!self || note.object == self->m_window.get()) return;
            DispatchQueue::main()->async([weakSelf] {
                auto hud = weakSelf.lock();
                if (hud && hud->m_visible && !hud->m_indeterminate) hud->layoutPanel();
            });
        });
}

double ProgressHUD::displayDurationForString(const std::string& status) {
    // Characters, not bytes: each UTF-8 lead byte counts once.
    const auto characters = std::count_if(
        status.begin(), status.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    // Long enough to read a short sentence once the fade-in is over.
    return std::clamp(kMinDisplayDuration - 1.3 + 0.1 * double(characters), kMinDisplayDuration, 6.0);
}

void ProgressHUD::show(ProgressHUDMaskType maskType) {
    sharedView()->showStatus("", maskType, nullptr, true);
}

void ProgressHUD::showWithStatus(const std::string& status, ProgressHUDMaskType maskType) {
    sharedView()->showStatus(status, maskType, nullptr, true);
}

void ProgressHUD::showSuccessWithStatus(const std::string& status) {
    showImage(markImage(Mark::Check), status);
}

void ProgressHUD::showErrorWithStatus(const std::string& status) {
    showImage(markImage(Mark::Cross), status);
}

void ProgressHUD::showSuccessWithStatus(const std::string& status, std::function<void()> completion) {
    sharedView()->showNotice(
        {status, markImage(Mark::Check), displayDurationForString(status), {std::move(completion)}});
}

void ProgressHUD::showErrorWithStatus(const std::string& status, std::function<void()> completion) {
    sharedView()->showNotice(
        {status, markImage(Mark::Cross), displayDurationForString(status), {std::move(completion)}});
}

void ProgressHUD::showErrorWithStatus(const std::string& status, double seconds) {
    sharedView()->showNotice({status, markImage(Mark::Cross), seconds, {}});
}

void ProgressHUD::showImage(std::shared_ptr<UIImage> image, const std::string& status) {
    sharedView()->showNotice({status, std::move(image), displayDurationForString(status), {}});
}

void ProgressHUD::endDisplay() {
    for (auto& completion : std::exchange(m_completions, {}))
        if (completion) DispatchQueue::main()->async(std::move(completion));
}

void ProgressHUD::dropWaiting() {
    for (auto& notice : std::exchange(m_waiting, {}))
        for (auto& completion : notice.completions)
            if (completion) DispatchQueue::main()->async(std::move(completion));
}

void ProgressHUD::showNotice(Notice notice) {
    const bool noticeShows = m_visible && !m_indeterminate;
    // A notice that came first is not cut short: this one waits for it (and for those before it
    // in line) to have shown for its time. A spinner, or a notice whose time is over and that
    // nothing waits behind, gives way at once.
    if (!noticeShows || (m_dismissing && m_waiting.empty())) {
        showNoticeNow(std::move(notice));
        return;
    }
    const bool sameAsLast = m_waiting.empty()
        ? !m_dismissing && notice.status == m_status && bool(notice.image) == m_hasImage
        : notice.status == m_waiting.back().status && bool(notice.image) == bool(m_waiting.back().image);
    if (!sameAsLast) {
        m_waiting.push_back(std::move(notice));
        return;
    }
    // The same text again (a button tapped twice) shows once, for its time from now.
    if (m_waiting.empty()) {
        std::move(notice.completions.begin(), notice.completions.end(), std::back_inserter(m_completions));
        if (m_dismissTimer) m_dismissTimer->cancel();
        scheduleDismiss(notice.seconds);
        return;
    }
    auto& last = m_waiting.back();
    std::move(notice.completions.begin(), notice.completions.end(), std::back_inserter(last.completions));
    last.seconds = std::max(last.seconds, notice.seconds);
}

void ProgressHUD::showNoticeNow(Notice notice) {
    // A notice that goes by itself never holds the screen, not even after a progress HUD that
    // blocked touches while its work ran: what the person does meanwhile goes on underneath.
    showStatus(notice.status, ProgressHUDMaskType::None, std::move(notice.image), false);
    m_completions = std::move(notice.completions);
    scheduleDismiss(notice.seconds);
}

void ProgressHUD::setStatus(const std::string& status) {
    auto hud = sharedView();
    if (!hud->m_visible) return;
    hud->m_status = status;
    hud->m_statusLabel->setText(status);
    hud->layoutPanel();
}

void ProgressHUD::dismiss() {
    sharedView()->dismissNow();
}
void ProgressHUD::dismissWithSuccess(const std::string& status) {
    showSuccessWithStatus(status);
}
void ProgressHUD::dismissWithError(const std::string& status) {
    showErrorWithStatus(status);
}
bool ProgressHUD::isVisible() {
    return sharedView()->m_visible;
}

void ProgressHUD::showStatus(const std::string& status, ProgressHUDMaskType maskType,
    std::shared_ptr<UIImage> image, bool indeterminate) {
    if (m_dismissTimer) m_dismissTimer->cancel();
    m_dismissTimer.reset();
    endDisplay();
    const CGRect screen = UIScreen::mainScreen().bounds();
    if (!m_window) {
        m_window = UIWindow::create(screen);
        m_window->addSubview(sharedFrom(this));
    } else if (m_window->frame() != screen) {
        // The screen it was made for may have changed size since (the short screen and back).
        m_window->setFrame(screen);
    }
    // A notice that goes by itself may come while an alert is up, and under the alert it would
    // come and go unseen: it shows above alerts, beside their buttons (layoutPanel). It takes no
    // touches, so the alert's buttons answer through it. A progress HUD stays under alerts,
    // whose buttons its mask must not hold.
    m_window->setWindowLevel(indeterminate ? UIWindowLevelStatusBar : UIWindowLevelAlert + 1);
    m_status = status;
    m_maskType = maskType;
    m_indeterminate = indeterminate;
    m_hasImage = bool(image);
    m_statusLabel->setText(status);
    if (indeterminate) {
        m_imageView->setHidden(true);
        m_spinner->startAnimating();
    } else {
        m_spinner->stopAnimating();
        m_imageView->setImage(image);
        m_imageView->setHidden(!image);
    }
    // Without a mask the screen underneath keeps taking touches.
    m_window->setUserInteractionEnabled(maskType != ProgressHUDMaskType::None);
    setFrame(m_window->bounds());
    layoutPanel();
    setNeedsDisplay();
    const bool wasVisible = m_visible;
    m_visible = true;
    m_dismissing = false;
    m_window->setHidden(false);
    if (wasVisible && alpha() == 1 && layer()->animationKeys().empty()) return;
    if (!wasVisible) post(ProgressHUDWillAppearNotification);
    std::weak_ptr<ProgressHUD> weakSelf = sharedFrom(this);
    UIView::animateWithDuration(
        kFadeDuration, 0,
        UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionBeginFromCurrentState,
        [this] { setAlpha(1); },
        [weakSelf, wasVisible](bool finished) {
            auto self = weakSelf.lock();
            if (self && finished && !wasVisible && self->m_visible)
                self->post(ProgressHUDDidAppearNotification);
        });
}

void ProgressHUD::layoutPanel() {
    const bool hasText = !m_status.empty();
    CGSize text = CGSizeZero;
    if (hasText)
        text = UIStringDrawing::sizeWithFont(
            m_status, *m_statusLabel->font(), CGSizeMake(kPanelMaxTextWidth, 300));
    const double width = std::max(kPanelMinSide, text.width + 24);
    const double height = hasText ? std::max(kPanelMinSide, text.height + 80) : kPanelMinSide;
    const CGRect bounds = this->bounds();
    const double top = m_indeterminate ? std::round((bounds.size.height - height) / 2)
                                       : noticePanelTop(CGSizeMake(width, height));
    m_panel->setFrame(CGRectMake(std::round((bounds.size.width - width) / 2), top, width, height));
    const double iconCenterY = hasText ? 36 : height / 2;
    m_spinner->setCenter(CGPointMake(width / 2, iconCenterY));
    m_imageView->setCenter(CGPointMake(width / 2, iconCenterY));
    m_statusLabel->setHidden(!hasText);
    m_statusLabel->setFrame(CGRectMake((width - text.width) / 2, 66, text.width, text.height));
}

double ProgressHUD::noticePanelTop(CGSize panel) const {
    const CGRect bounds = this->bounds();
    const double middle = std::round((bounds.size.height - panel.height) / 2);
    AlertFaces faces;
    for (const auto& window : UIApplication::sharedApplication().visibleWindows())
        if (window != m_window && window->windowLevel() >= UIWindowLevelAlert)
            collectFaces(*window, *window, faces);
    if (faces.buttons.empty()) return middle;
    const double left = std::round((bounds.size.width - panel.width) / 2);
    // The middle, else right above or right below one of `obstacles`, whichever lies nearest the
    // middle while it hides none of them.
    const auto nearestClearOf = [&](const std::vector<CGRect>& obstacles) -> std::optional<double> {
        const auto hidesNone = [&](double top) {
            if (top < kPanelEdgeMargin || top + panel.height > bounds.size.height - kPanelEdgeMargin)
                return false;
            const CGRect frame = CGRectMake(left, top, panel.width, panel.height);
            // Half a point short of the gap, so that a panel placed right at it fits.
            const double reach = kPanelButtonGap - 0.5;
            return std::none_of(obstacles.begin(), obstacles.end(), [&](const CGRect& obstacle) {
                return !CGRectIsEmpty(CGRectIntersection(frame, CGRectInset(obstacle, -reach, -reach)));
            });
        };
        std::vector<double> places {middle};
        for (const CGRect& obstacle : obstacles) {
            places.push_back(obstacle.origin.y - kPanelButtonGap - panel.height);
            places.push_back(CGRectGetMaxY(obstacle) + kPanelButtonGap);
        }
        std::optional<double> best;
        for (const double top : places)
            if (hidesNone(top) && (!best || std::abs(top - middle) < std::abs(*best - middle))) best = top;
        return best;
    };
    // Clear of the whole alert, so that it can still be read; else clear of its buttons, over
    // its text. A screen with no such place at all (buttons from top to bottom): the top edge.
    if (auto top = nearestClearOf(faces.panels)) return *top;
    return nearestClearOf(faces.buttons).value_or(kPanelEdgeMargin);
}

void ProgressHUD::scheduleDismiss(double delay) {
    std::weak_ptr<ProgressHUD> weakSelf = sharedFrom(this);
    m_dismissTimer = DispatchQueue::main()->after(delay, [weakSelf] {
        if (auto self = weakSelf.lock()) self->fadeOut();
    });
}

void ProgressHUD::dismissNow() {
    if (!m_visible) return;
    // A notice taken away takes the notices waiting behind it along, also once its own time is
    // over; a spinner taken away leaves them their turn.
    if (!m_indeterminate) dropWaiting();
    fadeOut();
}

void ProgressHUD::fadeOut() {
    if (!m_visible || m_dismissing) return;
    if (m_dismissTimer) m_dismissTimer->cancel();
    m_dismissTimer.reset();
    m_dismissing = true;
    post(ProgressHUDWillDisappearNotification);
    std::weak_ptr<ProgressHUD> weakSelf = sharedFrom(this);
    UIView::animateWithDuration(
        kFadeDuration, 0,
        UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionBeginFromCurrentState,
        [this] { setAlpha(0); },
        [weakSelf](bool) {
            auto self = weakSelf.lock();
            // A show while fading out keeps the HUD.
            if (!self || !self->m_dismissing) return;
            self->m_dismissing = false;
            self->m_visible = false;
            self->m_spinner->stopAnimating();
            self->post(ProgressHUDDidDisappearNotification);
            self->endDisplay();
            if (self->m_waiting.empty()) {
                if (self->m_window) self->m_window->setHidden(true);
                return;
            }
            // The next notice in line has its turn.
            Notice next = std::move(self->m_waiting.front());
            self->m_waiting.pop_front();
            self->showNoticeNow(std::move(next));
        });
}

void ProgressHUD::post(const char* name) const {
    Value info = Value::dict();
    info[ProgressHUDStatusUserInfoKey] = m_status;
    NSNotificationCenter::defaultCenter().postNotificationName(name, this, info);
}

void ProgressHUD::drawRect(CGRect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    cairo_t* cr = context->cairo();
    const CGRect b = bounds();
    if (m_maskType == ProgressHUDMaskType::Black) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
        cairo_fill(cr);
    } else if (m_maskType == ProgressHUDMaskType::Gradient) {
        const double cx = b.size.width / 2, cy = b.size.height / 2;
        cairo_pattern_t* pattern
            = cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::min(b.size.width, b.size.height));
        cairo_pattern_add_color_stop_rgba(pattern, 0, 0, 0, 0, 0);
        cairo_pattern_add_color_stop_rgba(pattern, 1, 0, 0, 0, 0.75);
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_pattern_destroy(pattern);
    }
}
