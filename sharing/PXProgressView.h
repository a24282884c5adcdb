#pragma once

#include "kit/uikit/UIControl.h"
#include "kit/uikit/UIView.h"
#include "sharing/PXShareBaseClient.h"

#include <memory>
#include <optional>
#include <string>

class PXProgressView;
class UIActivityIndicatorView;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;

/// Told when the panel's button is pressed. Held weakly; both methods optional.
class PXProgressViewDelegate {
public:
    virtual ~PXProgressViewDelegate() = default;
    virtual void close() { }
    virtual void buttonPressedForProgressView(PXProgressView& progressView) { }
};

/// The upload panel of the compose screen: a skinned panel over a dimming cover with a title,
/// a bar that adds up the progress of every image of an upload, a text line, an activity
/// indicator and one button handed to the delegate. Its content is rebuilt from the fields at
/// every showing. Also the progress delegate of the client that uploads. Main queue only.
class PXProgressView : public UIView, public PXShareProgressDelegate {
public:
    enum Style : int {
        kStyleBar = 0,
        kStyleText = 1,
        kStyleActivity = 2,
        kStyleMixed = 3,
    };
    enum ViewFlag : unsigned {
        kViewFlagBar = 1,
        kViewFlagText = 2,
        kViewFlagActivity = 4,
    };
    static constexpr double kLiftAboveCentre = 100;
    static constexpr double kPopDuration = 0.18;

    /// A panel with zero frame; a missing title hides the title label.
    static std::shared_ptr<PXProgressView> initWithTitle(std::optional<std::string> title, int style);
    PXProgressView(std::optional<std::string> title, int style);
    ~PXProgressView() override;

    // Skin, set before showing.
    void setBackgroundImage(std::shared_ptr<UIImage> image);
    void setButtonImage(std::shared_ptr<UIImage> image, unsigned state);
    /// The bar's empty background; only the first call counts.
    void setProgressImage(std::shared_ptr<UIImage> image);
    /// The bar's fill; hides the fill until the next setProgress.
    void setTrackImage(std::shared_ptr<UIImage> image);
    bool displayGrayView() const { return m_displayGrayView; }
    void setDisplayGrayView(bool display) { m_displayGrayView = display; }

    std::shared_ptr<PXProgressViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<PXProgressViewDelegate> delegate) { m_delegate = std::move(delegate); }

    void showInView(UIView& parent);
    void showInView(UIView& parent, bool animated);
    void close();
    void closeAnimated(bool animated);
    bool isShown() const { return superview() != nullptr; }

    void setProgress(float progress) override;
    float progressValue() const { return m_progressValue; }
    int uploadCount() const { return m_uploadCount; }
    void setUploadCount(int count) { m_uploadCount = count; }
    int uploadedCount() const { return m_uploadedCount; }
    void setUploadedCount(int count) { m_uploadedCount = count; }
    CGSize progressViewSize() const { return m_progressViewSize; }

    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title);
    const std::string& buttonTitle() const { return m_buttonTitle; }
    void setButtonTitle(std::string title);
    const std::string& detail() const { return m_detail; }
    void setDetail(std::string detail);
    int style() const { return m_style; }
    unsigned viewFlag() const { return m_viewFlag; }
    void setViewFlag(unsigned flag) { m_viewFlag = flag; }

    void showProgressView();
    void hideProgressView();
    void showActivity();
    void hideActivity();
    void showLabel();
    void hideLabel();
    void showButton();
    void hideButton();

    // Parts, for tests and the screen.
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UIButton>& middleButton() const { return m_button; }
    const std::shared_ptr<UIView>& fillContainer() const { return m_fillContainer; }
    const std::shared_ptr<UIImageView>& barBackground() const { return m_barBackground; }
    const std::shared_ptr<UILabel>& detailLabel() const { return m_detailLabel; }
    const std::shared_ptr<UIActivityIndicatorView>& activity() const { return m_activity; }
    const std::shared_ptr<UIView>& grayView() const { return m_grayView; }

private:
    void buildContent();
    void layoutBar(double width, double height);
    bool partShown(int onlyStyle, ViewFlag flag) const;
    bool partHidden(ViewFlag flag) const { return (m_hideMask & flag) != 0; }
    void setPartHidden(ViewFlag flag, bool hidden);
    void buttonPressed();

    std::optional<std::string> m_title;
    std::string m_detail;
    std::string m_buttonTitle;
    int m_style {kStyleBar};
    unsigned m_viewFlag {0};
    unsigned m_hideMask {0};
    bool m_buttonHidden {false};
    bool m_displayGrayView {false};
    int m_uploadCount {1};
    int m_uploadedCount {0};
    float m_progressValue {0};
    CGSize m_progressViewSize {};
    std::weak_ptr<PXProgressViewDelegate> m_delegate;
    std::shared_ptr<UIImageView> m_background;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIButton> m_button;
    std::shared_ptr<UIImageView> m_barBackground;
    std::shared_ptr<UIView> m_fillContainer;
    std::shared_ptr<UIImageView> m_fill;
    std::shared_ptr<UILabel> m_detailLabel;
    std::shared_ptr<UIActivityIndicatorView> m_activity;
    std::shared_ptr<UIView> m_grayView;
};
