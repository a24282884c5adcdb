#pragma once

#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIView.h"
#include "kit/uikit/UIWindow.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern const char* const ProgressHUDWillAppearNotification;
extern const char* const ProgressHUDDidAppearNotification;
extern const char* const ProgressHUDWillDisappearNotification;
extern const char* const ProgressHUDDidDisappearNotification;
/// User-info key of the HUD notifications: the status text shown (may be empty).
extern const char* const ProgressHUDStatusUserInfoKey;

/// What the HUD does with touches outside its panel.
enum class ProgressHUDMaskType {
    None, // touches pass through to the screen
    Clear, // touches are blocked
    Black, // touches are blocked and the screen dims
    Gradient, // touches are blocked under a radial dimming
};

/// The progress HUD: one shared dark rounded panel over the screen in a window of its own, with
/// a spinning wheel (indeterminate status) or a success, error or custom image, and a status
/// text. Success, error and image HUDs (notices) go away by themselves after a time that grows
/// with the text, and take no touches, whatever the HUD they replace did with them. A notice
/// replaces a progress HUD at once (its result); one that comes while another notice shows waits
/// its turn, and each shows for its own time, one after the other (the same text as the last in
/// line only makes that one's time start again). Notices show above alerts, where they hide
/// none of an alert's buttons: the panel moves up or down from the middle as little as it must,
/// clear of the whole alert when there is room, else over its text; a progress HUD shows under
/// them. Appearing and going away fade over 0.15 s; will- and
/// did-disappear notifications carry the text that was shown. Main queue only.
class ProgressHUD : public UIView {
public:
    static constexpr double kFadeDuration = 0.15;
    static constexpr double kMinDisplayDuration = 2.5;

    static std::shared_ptr<ProgressHUD> sharedView();

    static void show(ProgressHUDMaskType maskType = ProgressHUDMaskType::None);
    static void showWithStatus(
        const std::string& status, ProgressHUDMaskType maskType = ProgressHUDMaskType::None);
    static void showSuccessWithStatus(const std::string& status);
    static void showErrorWithStatus(const std::string& status);
    /// The same; the completion runs once this display has ended: faded out, or replaced by a
    /// progress HUD, or taken away by dismiss().
    static void showSuccessWithStatus(const std::string& status, std::function<void()> completion);
    static void showErrorWithStatus(const std::string& status, std::function<void()> completion);
    /// An error for a fixed time instead of one that grows with the text.
    static void showErrorWithStatus(const std::string& status, double seconds);
    /// An image (nullptr: none) and a status, gone after the display time.
    static void showImage(std::shared_ptr<UIImage> image, const std::string& status);
    /// Changes the text of a shown HUD.
    static void setStatus(const std::string& status);
    /// Takes away what shows. The notices waiting behind a progress HUD then show in turn; a
    /// notice taken away takes those waiting behind it along (their completions run).
    static void dismiss();
    static void dismissWithSuccess(const std::string& status);
    static void dismissWithError(const std::string& status);
    static bool isVisible();
    /// How long a success, error or image HUD stays: 1.2 s plus 0.1 s a character, 2.5 to 6 s.
    static double displayDurationForString(const std::string& status);

    ProgressHUD();
    const std::string& status() const { return m_status; }
    ProgressHUDMaskType maskType() const { return m_maskType; }
    /// The panel, its wheel, image and text (for tests).
    const std::shared_ptr<UIView>& panel() const { return m_panel; }
    const std::shared_ptr<UILabel>& statusLabel() const { return m_statusLabel; }
    const std::shared_ptr<UIActivityIndicatorView>& spinner() const { return m_spinner; }
    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<UIWindow>& overlayWindow() const { return m_window; }
    /// The notices waiting for the one shown to end.
    size_t waitingNotices() const { return m_waiting.size(); }

    void drawRect(CGRect rect) override;
    bool hasCustomDrawing() const override { return true; }

private:
    /// A success, error or image HUD, shown or waiting its turn.
    struct Notice {
        std::string status;
        std::shared_ptr<UIImage> image;
        double seconds {0};
        std::vector<std::function<void()>> completions;
    };

    void build();
    void showNotice(Notice notice);
    void showNoticeNow(Notice notice);
    void showStatus(const std::string& status, ProgressHUDMaskType maskType, std::shared_ptr<UIImage> image,
        bool indeterminate);
    void layoutPanel();
    /// The top of a notice's panel of this size: the middle of the screen, else the place nearest
    /// to it that hides nothing of the alerts (windows at alert level), else none of their buttons.
    double noticePanelTop(CGSize panel) const;
    void dismissNow();
    void fadeOut();
    void scheduleDismiss(double delay);
    void post(const char* name) const;
    /// Hands the pending completions to the main queue.
    void endDisplay();
    void dropWaiting();

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UIView> m_panel;
    std::shared_ptr<UILabel> m_statusLabel;
    std::shared_ptr<UIActivityIndicatorView> m_spinner;
    std::shared_ptr<UIImageView> m_imageView;
    std::shared_ptr<DispatchTimer> m_dismissTimer;
    std::vector<std::function<void()>> m_completions;
    std::deque<Notice> m_waiting;
    std::string m_status;
    ProgressHUDMaskType m_maskType {ProgressHUDMaskType::None};
    bool m_visible {false};
    bool m_dismissing {false};
    bool m_indeterminate {false};
    bool m_hasImage {false};
};
