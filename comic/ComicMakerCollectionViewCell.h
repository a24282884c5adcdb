#pragma once

#include "kit/uikit/UICollectionViewCell.h"

#include <memory>

class ComicPortraitView;

/// One portrait of the maker's gallery: a thumbnail portrait view on a white card. It takes no
/// touches itself, so a tap selects the cell and a drag pages the gallery. Main queue only.
class ComicMakerCollectionViewCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ComicMakerCollectionViewCell";

    explicit ComicMakerCollectionViewCell(CGRect frame = CGRect {})
        : UICollectionViewCell(frame) { }
    static std::shared_ptr<ComicMakerCollectionViewCell> create();

    const std::shared_ptr<ComicPortraitView>& comicPortraitView() const { return m_comicPortraitView; }
    /// Puts the hair, face and feature layers back to no transform.
    void prepareForReuse() override;

private:
    std::shared_ptr<ComicPortraitView> m_comicPortraitView;
};
