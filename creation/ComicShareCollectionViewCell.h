#pragma once

#include "kit/uikit/UICollectionViewCell.h"
#include "kit/uikit/UIImageView.h"

#include <memory>

/// One page of the comic popup's preview: the saved comic. Main queue only.
class ComicShareCollectionViewCell : public UICollectionViewCell {
public:
    static std::shared_ptr<ComicShareCollectionViewCell> create(CGRect frame);
    explicit ComicShareCollectionViewCell(CGRect frame = CGRect {})
        : UICollectionViewCell(frame) { }

    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }

private:
    std::shared_ptr<UIImageView> m_imageView;
};
