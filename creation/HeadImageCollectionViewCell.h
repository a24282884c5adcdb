#pragma once

#include "kit/uikit/UICollectionViewCell.h"

#include <memory>

class UIImageView;

/// One stored head photo in the history picker: the thumbnail, the head-mask outline it was
/// used with, and the selection mark of edit mode. Main queue only.
class HeadImageCollectionViewCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "HeadImageCollectionViewCell";
    static constexpr double kPopDuration = 0.3;
    static constexpr CGSize kSize {96, 120};

    static std::shared_ptr<HeadImageCollectionViewCell> create();
    explicit HeadImageCollectionViewCell(CGRect frame);

    const std::shared_ptr<UIImageView>& headImageView() const { return m_headImageView; }
    const std::shared_ptr<UIImageView>& maskImageView() const { return m_maskImageView; }
    const std::shared_ptr<UIImageView>& selectedImageView() const { return m_selectedImageView; }
    void popInSelectedImageView();
    void popOutSelectedImageView();
    void showSelectedImageView();
    void hideSelectedImageView();

private:
    void setUp();

    std::shared_ptr<UIImageView> m_headImageView;
    std::shared_ptr<UIImageView> m_maskImageView;
    std::shared_ptr<UIImageView> m_selectedImageView;
};
