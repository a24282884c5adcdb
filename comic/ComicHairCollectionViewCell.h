#pragma once

#include "kit/uikit/UICollectionViewCell.h"

#include <memory>

class UIImageView;

/// One icon of the editor's hair and feature strips. Main queue only.
class ComicHairCollectionViewCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ComicHairCollectionViewCell";

    explicit ComicHairCollectionViewCell(CGRect frame = CGRect {})
        : UICollectionViewCell(frame) { }
    static std::shared_ptr<ComicHairCollectionViewCell> create();

    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }

private:
    std::shared_ptr<UIImageView> m_imageView;
};
