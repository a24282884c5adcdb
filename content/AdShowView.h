#pragma once

#include "kit/foundation/Value.h"
#include "kit/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>

class PXAdSystem;
class UIImage;
class UIImageView;
class UIViewController;

/// A home block that shows an ad's double-width picture as its own normal and highlighted
/// halves instead of the tile showing it.
class AdShowViewBlock {
public:
    virtual ~AdShowViewBlock() = default;
    virtual void setBlockImages(std::shared_ptr<UIImage> normal, std::shared_ptr<UIImage> highlighted) = 0;
};

/// The ad tile: shows the ad system's record for its placement (bundle pictures at once,
/// downloaded ones with a short fade, late answers for an earlier record dropped) and performs
/// the record's action when tapped. Links go only to app-URL handlers the program registered.
/// Main queue only.
class AdShowView : public UIView {
public:
    static constexpr int kPositionHome = 1;
    static constexpr int kPositionTips = 6;
    static constexpr double kFadeDuration = 0.3;
    static constexpr const char* kMaskImageName = "bg_ad_button_mask@2x.png";

    /// Hooks the program fills: the in-app ad browser for a record, and the App Store page of
    /// an app id. Without them those actions do nothing.
    struct Actions {
        std::function<std::shared_ptr<UIViewController>(const Value& record)> makeBrowser;
        std::function<void(const std::string& appStoreId)> openAppInStore;
    };
    static void setActions(Actions actions);

    using UIView::UIView;
    static std::shared_ptr<AdShowView> create(CGRect frame);

    void setPosition(int position);
    int position() const { return m_position; }
    /// Shows a new answer of the ad system for the placement.
    void refresh();
    int refreshCount() const { return m_refreshes; }
    void setAdInfo(const Value& record);
    const Value& adInfo() const { return m_adInfo; }
    const Value& tempAdInfo() const { return m_tempAdInfo; }
    /// Performs the shown record's action; the browser to present for in-app actions, else null.
    std::shared_ptr<UIViewController> adViewController();

    const std::shared_ptr<UIImageView>& adView();
    /// The picture masked to the tile's rounded shape (the picture itself without a mask image).
    static std::shared_ptr<UIImage> maskImage(const std::shared_ptr<UIImage>& image);

private:
    void showBundleRecord(const Value& record);
    void downloadRecordImage(const Value& record);
    void imageArrived(const std::string& url, const std::shared_ptr<UIImage>& image);
    void showImage(const std::shared_ptr<UIImage>& image, bool doubleWidth);
    void performAdAction(const Value& record, std::shared_ptr<UIViewController>& browser);

    std::shared_ptr<UIImageView> m_adView;
    Value m_adInfo;
    Value m_tempAdInfo;
    int m_position {kPositionHome};
    int m_refreshes {0};
};
