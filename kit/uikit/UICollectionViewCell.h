#pragma once

#include "kit/uikit/UICollectionReusableView.h"

#include <memory>
#include <string>

/// One item of a collection view: a content view for the caller's subviews, background views
/// for the normal and selected looks, selected and highlighted states, and the reuse
/// identifier the collection view hands it out again by. Main queue only.
class UICollectionViewCell : public UICollectionReusableView {
public:
    explicit UICollectionViewCell(CGRect frame = CGRect {})
        : UICollectionReusableView(frame) { }

    std::shared_ptr<UIView> contentView();
    std::shared_ptr<UIView> backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> view);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted) { m_highlighted = highlighted; }

    void layoutSubviews() override;

private:
    std::shared_ptr<UIView> m_contentView;
    std::shared_ptr<UIView> m_backgroundView;
    std::shared_ptr<UIView> m_selectedBackgroundView;
    bool m_selected {false};
    bool m_highlighted {false};
};

using UICollectionViewCellPtr = std::shared_ptr<UICollectionViewCell>;
