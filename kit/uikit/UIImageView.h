#pragma once

#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIView.h"

#include <memory>
#include <vector>

class UIImage;

/// A view that shows an image placed by its content mode, a highlighted image while
/// highlighted, or a timed run of animation images: the frames share the animation duration
/// (1/30 s each when none is set) and repeat the given number of times (0 for ever), on the
/// kit clock. Takes no touches by default. Main queue only.
class UIImageView : public UIView {
public:
    explicit UIImageView(CGRect frame = CGRect {});
    /// Framed to the image's size at the origin.
    explicit UIImageView(std::shared_ptr<UIImage> image);
    ~UIImageView() override;
    static std::shared_ptr<UIImageView> create(CGRect frame = CGRect {});
    static std::shared_ptr<UIImageView> createWithImage(std::shared_ptr<UIImage> image);

    const std::shared_ptr<UIImage>& image() const { return m_image; }
    void setImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIImage>& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(std::shared_ptr<UIImage> image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    const std::vector<std::shared_ptr<UIImage>>& animationImages() const { return m_animationImages; }
    void setAnimationImages(std::vector<std::shared_ptr<UIImage>> images);
    double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double duration) { m_animationDuration = duration; }
    int animationRepeatCount() const { return m_animationRepeatCount; }
    void setAnimationRepeatCount(int count) { m_animationRepeatCount = count; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    /// The image shown now (an animation frame while animating).
    std::shared_ptr<UIImage> displayedImage() const;
    uint64_t contentFrame() const override;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;
    bool hasCustomDrawing() const override { return true; }
    bool drawsEachPixelOnce() const override { return true; }

private:
    double cycleDuration() const;
    size_t animationFrameIndex() const;

    std::shared_ptr<UIImage> m_image;
    std::shared_ptr<UIImage> m_highlightedImage;
    bool m_highlighted {false};
    std::vector<std::shared_ptr<UIImage>> m_animationImages;
    double m_animationDuration {0};
    int m_animationRepeatCount {0};
    bool m_animating {false};
    double m_animationStart {0};
    std::shared_ptr<DispatchTimer> m_stopTimer;
};

using UIImageViewPtr = std::shared_ptr<UIImageView>;
