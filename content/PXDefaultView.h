#pragma once

#include "kit/foundation/Value.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class UIImage;
class DispatchTimer;

inline constexpr std::string_view PXDefaultView_isHidden = "PXDefaultView_isHidden";
/// Posted once when the launch ad's time has ended, as the cover starts to fade out over the
/// screen under it.
inline constexpr std::string_view PXDefaultView_willHide = "PXDefaultView_willHide";

/// The launch cover: the launch image over the whole window, with the cached launch ad picture
/// faded in at the bottom when there is one. The picture is read and decoded off the main thread
/// while the launch image shows; the ad fades in once it is there. The cover fades out after the
/// ad's time (at least 1 s, at most kMaxAdTimeout, plus 1 s, counted on the kit clock from its
/// creation, whether or not the picture has come; it posts "PXDefaultView_willHide" then), or at
/// once without an ad or once the picture turns out missing or refused; it removes itself and
/// posts "PXDefaultView_isHidden" once. While it fades, touches pass through it to the screen
/// under it. Main queue only.
class PXDefaultView : public UIView {
public:
    using PictureCompletion = std::function<void(std::shared_ptr<UIImage>)>;
    /// Where the cover finds the launch ad: the ad system's record of the launch placement and
    /// the image downloader's cached picture for a URL, which `loadCachedImage` hands to its
    /// completion on the main queue (nullptr when none is cached or it is refused), never
    /// before it returns. The app installs them at start-up; without them the cover has no ad.
    struct AdSources {
        std::function<Value()> launchAdRecord;
        std::function<void(const std::string& url, PictureCompletion completion)> loadCachedImage;
    };

    static constexpr double kMaxAdTimeout = 5;
    static constexpr double kFadeDuration = 0.5;

    static void setAdSources(AdSources sources);

    /// A new cover of 320 x 480 points.
    static std::shared_ptr<PXDefaultView> defaultView();
    /// The bundle's launch image for this screen (the tall one on a tall screen); the one an
    /// earlier call returned while that one is still held. Any thread.
    static std::shared_ptr<UIImage> launchImage();

    explicit PXDefaultView(CGRect frame);
    ~PXDefaultView() override;

    void showInWindow(const std::shared_ptr<UIView>& window);
    /// The ad's time has ended: tells the screen under the cover, then fades out.
    void adTimeEnded();
    void hideAnimation();
    void removeDefaultView();
    /// Lays the ad picture along the bottom edge at the cover's full width.
    void setAdViewBottom();
    /// Sets the frame, then lays the ad picture out again.
    void setFrame(CGRect frame);
    void layoutSubviews() override;

    /// The delay of the timed hiding for a record's "timeout".
    static double hideDelayForTimeout(const Value& timeout);

    const std::shared_ptr<UIImageView>& defaultImageView() const { return m_defaultView; }
    const std::shared_ptr<UIImageView>& adView() const { return m_adView; }
    /// Whether the cover still waits for the cached ad picture.
    bool isWaitingForAdPicture() const { return m_waitingForAdPicture; }

private:
    void setUp();
    void adPictureArrived(std::shared_ptr<UIImage> picture);
    void fadeInAd();

    std::shared_ptr<UIImageView> m_defaultView;
    std::shared_ptr<UIImageView> m_adView;
    std::shared_ptr<DispatchTimer> m_hideTimer;
    bool m_waitingForAdPicture {false};
    bool m_hiding {false};
    bool m_posted {false};
};
