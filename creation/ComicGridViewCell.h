#pragma once

#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIView.h"

#include <memory>

/// The content of one album comic cell: the comic's thumbnail in a white frame. Main queue only.
class ComicGridViewCell : public UIView {
public:
    static constexpr double kWidth = 97;
    static constexpr double kHeight = 120;

    /// The cell's interface: the frame and its image view.
    static std::shared_ptr<ComicGridViewCell> loadFromNib();

    std::shared_ptr<UIImageView> imageView() const { return m_imageView.lock(); }

private:
    using UIView::UIView;

    std::weak_ptr<UIImageView> m_imageView;
};
