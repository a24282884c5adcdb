#pragma once

#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIView.h"

#include <memory>

/// The content of one album sticker cell: a white rounded tile with the sticker's first frame.
/// Main queue only.
class StickerGridViewCell : public UIView {
public:
    static constexpr double kSide = 90;

    /// The cell's interface: the tile and its image view.
    static std::shared_ptr<StickerGridViewCell> loadFromNib();

    std::shared_ptr<UIImageView> imageView() const { return m_imageView.lock(); }

private:
    using UIView::UIView;

    std::weak_ptr<UIImageView> m_imageView;
};
