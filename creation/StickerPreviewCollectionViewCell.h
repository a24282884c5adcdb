#pragma once

#include "kit/uikit/UICollectionViewCell.h"
#include "kit/uikit/UIImageView.h"

#include <memory>

/// One page of the sticker popup's preview: the animating sticker. Main queue only.
class StickerPreviewCollectionViewCell : public UICollectionViewCell {
public:
    static std::shared_ptr<StickerPreviewCollectionViewCell> create(CGRect frame);
    explicit StickerPreviewCollectionViewCell(CGRect frame = CGRect {})
        : UICollectionViewCell(frame) { }

    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }

private:
    std::shared_ptr<UIImageView> m_imageView;
};
