#pragma once

#include "kit/uikit/UIView.h"

#include <functional>
#include <memory>

class UIImageView;

/// The cover laid over the camera screen while the camera starts: two halves that slide apart
/// (up and down) over 0.8 s, after which the cover leaves its superview, ready to be shown
/// again. Main queue only.
class TransitionView : public UIView {
public:
    static constexpr double kHideDuration = 0.8;

    /// Framed to the main screen, clear, with both halves at y = 0.
    static std::shared_ptr<TransitionView> initWithNibFile();
    explicit TransitionView(CGRect frame);

    /// Slides the halves apart; the block is never called (callers pass none).
    void hide(std::function<void()> block);
    const std::shared_ptr<UIImageView>& topImageView() const { return m_topImageView; }
    const std::shared_ptr<UIImageView>& bottomImageVIew() const { return m_bottomImageVIew; }

private:
    void setUp();

    std::shared_ptr<UIImageView> m_topImageView;
    std::shared_ptr<UIImageView> m_bottomImageVIew;
};
