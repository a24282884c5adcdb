#pragma once

#include "content/AdShowView.h"
#include "kit/uikit/CAAnimation.h"
#include "kit/uikit/UIButton.h"

#include <memory>
#include <string>

class UIImage;
class UIImageView;
class UILabel;

/// One block of the home screen: a button with a normal and a highlighted picture, a title, an
/// icon, a badge in its top right corner (made on first use) and a star with a label that spins
/// in when its text changes. Main queue only.
class HomeBlockButton : public UIButton, public AdShowViewBlock {
public:
    using UIButton::UIButton;
    using UIButton::setTitle;
    ~HomeBlockButton() override;
    static std::shared_ptr<HomeBlockButton> initWithImage(
        std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlightedImage);

    const std::shared_ptr<UIImage>& normalImage() const { return m_normalImage; }
    void setNormalImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIImage>& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(std::shared_ptr<UIImage> image);
    /// The ad tile's halves of a double-width ad picture (null clears them).
    void setBlockImages(std::shared_ptr<UIImage> normal, std::shared_ptr<UIImage> highlighted) override {
        setNormalImage(std::move(normal));
        setHighlightedImage(std::move(highlighted));
    }

    std::shared_ptr<UILabel> blockTitleLabel();
    std::shared_ptr<UIImageView> iconImageView();
    void setTitle(const std::string& title);
    void setIconImage(std::shared_ptr<UIImage> image);

    /// 0 or less hides the badge; 1..99 show the number, 100 and above "99+".
    void setBadgeValue(int value);
    /// nullptr until a positive value was set.
    const std::shared_ptr<UIButton>& badgeView() const { return m_badgeView; }
    const std::string& badgeImageName() const { return m_badgeImageName; }
    void setBadgeImageName(std::string name) { m_badgeImageName = std::move(name); }

    const std::string& starLabelText() const { return m_starLabelText; }
    void setStarLabelText(const std::string& text);
    const std::shared_ptr<UILabel>& starLabel() const { return m_starLabel; }
    const std::shared_ptr<UIImageView>& starImageView() const { return m_starImageView; }

    static constexpr const char* kSpinAnimationKey = "spinAnimation";

private:
    class SpinObserver;
    std::shared_ptr<UIButton> makeBadgeView();
    void startStarAnimation();
    void starAnimationStopped();

    std::shared_ptr<UIImage> m_normalImage;
    std::shared_ptr<UIImage> m_highlightedImage;
    std::shared_ptr<UILabel> m_blockTitleLabel;
    std::shared_ptr<UIImageView> m_iconImageView;
    std::shared_ptr<UIButton> m_badgeView;
    std::string m_badgeImageName {"home_badge_bg"};
    std::string m_starLabelText;
    std::shared_ptr<UILabel> m_starLabel;
    std::shared_ptr<UIImageView> m_starImageView;
    std::shared_ptr<SpinObserver> m_spinObserver;
};
