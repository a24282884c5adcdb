/*
 * Declares the button control. Its title, colours, shadow colours, images and background images
 * are stored per state in maps keyed by control-state bits, and its title label and image view are
 * made lazily. It also holds three sets of edge insets and the geometry methods that layout and
 * sizing use. Every setter and state change funnels into the private applyState.
 */
#pragma once

#include "kit/uikit/UIControl.h"
#include "kit/uikit/UIGeometry.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class UIImage;

enum class UIButtonType { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

/// A control with a title, an image and a background image per state (highlighted, disabled
/// and selected fall back to the normal state's), laid out side by side, image first, within
/// the content insets and each shifted by its own insets. The rounded-rect type draws the
/// phone's white rounded button. Main queue only.
class UIButton : public UIControl {
public:
    // Defaults to a zero frame and the custom type, which draws no rounded rect and starts with a
    // white normal title.
    explicit UIButton(CGRect frame = CGRect {}, UIButtonType type = UIButtonType::Custom);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
    /// A button of the system's alerts and sheets: blue title on white, `onTap` on touch up inside.
    static std::shared_ptr<UIButton> systemDialogButton(
        const std::string& title, std::function<void()> onTap);

    UIButtonType buttonType() const { return m_type; }

    void setTitle(const std::string& title, unsigned state);
    std::string titleForState(unsigned state) const;
    void setTitleColor(UIColorPtr color, unsigned state);
    UIColorPtr titleColorForState(unsigned state) const;
    void setTitleShadowColor(UIColorPtr color, unsigned state);
    UIColorPtr titleShadowColorForState(unsigned state) const;
    void setImage(std::shared_ptr<UIImage> image, unsigned state);
    std::shared_ptr<UIImage> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state);
    std::shared_ptr<UIImage> backgroundImageForState(unsigned state) const;

    // Resolved for the control's present state with the same fallbacks as the ForState getters.
    std::string currentTitle() const { return titleForState(state()); }
    UIColorPtr currentTitleColor() const { return titleColorForState(state()); }
    std::shared_ptr<UIImage> currentImage() const { return imageForState(state()); }
    std::shared_ptr<UIImage> currentBackgroundImage() const { return backgroundImageForState(state()); }

    /// Made on first use.
    std::shared_ptr<UILabel> titleLabel();
    // Made on first use, or by applyState once a current image exists; it sits behind the title.
    std::shared_ptr<UIImageView> imageView();

    UIEdgeInsets contentEdgeInsets() const { return m_contentEdgeInsets; }
    void setContentEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets titleEdgeInsets() const { return m_titleEdgeInsets; }
    void setTitleEdgeInsets(UIEdgeInsets insets);
    UIEdgeInsets imageEdgeInsets() const { return m_imageEdgeInsets; }
    void setImageEdgeInsets(UIEdgeInsets insets);
    // These three setters store the flag only; nothing is reapplied or redrawn until the next
    // setter or state change.
    bool adjustsImageWhenHighlighted() const { return m_adjustsImageWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { m_adjustsImageWhenHighlighted = adjusts; }
    bool adjustsImageWhenDisabled() const { return m_adjustsImageWhenDisabled; }
    void setAdjustsImageWhenDisabled(bool adjusts) { m_adjustsImageWhenDisabled = adjusts; }
    bool showsTouchWhenHighlighted() const { return m_showsTouchWhenHighlighted; }
    void setShowsTouchWhenHighlighted(bool shows) { m_showsTouchWhenHighlighted = shows; }

    // The content rect is the bounds inset by the content insets; layoutSubviews passes it to the
    // image and title rect methods.
    CGRect contentRectForBounds(CGRect bounds) const;
    CGRect imageRectForContentRect(CGRect contentRect) const;
    CGRect titleRectForContentRect(CGRect contentRect) const;
    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    bool hasCustomDrawing() const override { return true; }

protected:
    // Reapplies the per-state appearance for the new state.
    void stateDidChange() override;

private:
    template <typename T> T valueForState(const std::map<unsigned, T>& values, unsigned state) const;
    CGSize titleSize() const;
    void applyState();

    UIButtonType m_type;
    // Keys are the exact states given to the setters. Fallbacks are resolved when values are read,
    // so an entry for a combined state never affects its single parts.
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, UIColorPtr> m_titleColors;
    std::map<unsigned, UIColorPtr> m_titleShadowColors;
    std::map<unsigned, std::shared_ptr<UIImage>> m_images;
    std::map<unsigned, std::shared_ptr<UIImage>> m_backgroundImages;
    // Null until there is a title or image to show, or until the accessor is called.
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIImageView> m_imageView;
    UIEdgeInsets m_contentEdgeInsets;
    UIEdgeInsets m_titleEdgeInsets;
    UIEdgeInsets m_imageEdgeInsets;
    // Highlighted or disabled dimming applies only while no image is stored for that state.
    bool m_adjustsImageWhenHighlighted {true};
    bool m_adjustsImageWhenDisabled {true};
    bool m_showsTouchWhenHighlighted {false};
};

using UIButtonPtr = std::shared_ptr<UIButton>;
