#pragma once

#include "kit/uikit/UICollectionViewCell.h"

#include <memory>

class UIImageView;

/// One packet tab of the maker: the packet's icon and the ring that marks the chosen one.
/// Main queue only.
class ComicMakerPackageCollectionViewCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ComicMakerPackageCollectionViewCell";
    static constexpr double kSide = 52;

    explicit ComicMakerPackageCollectionViewCell(CGRect frame = CGRect {})
        : UICollectionViewCell(frame) { }
    static std::shared_ptr<ComicMakerPackageCollectionViewCell> create();

    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<UIImageView>& selectedImageView() const { return m_selectedImageView; }

private:
    std::shared_ptr<UIImageView> m_imageView;
    std::shared_ptr<UIImageView> m_selectedImageView;
};
