#pragma once

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIView.h"

#include <functional>
#include <memory>

/// One cell of the paged grid: the caller's content view filling it and, while the grid
/// edits, a delete button at the cell's top left shifted by an offset. Main queue only.
class PagedGridViewCell : public UIView {
public:
    static constexpr double kDeleteButtonSize = 30;

    explicit PagedGridViewCell(CGRect frame = CGRect {})
        : UIView(frame) { }

    std::shared_ptr<UIView> contentView() const { return m_contentView; }
    void setContentView(std::shared_ptr<UIView> view);
    void setDeleteButtonIcon(std::shared_ptr<UIImage> icon);
    CGPoint deleteButtonOffset() const { return m_deleteButtonOffset; }
    void setDeleteButtonOffset(CGPoint offset);
    std::shared_ptr<UIButton> deleteButton();

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing);
    /// Called before the grid hands the cell out again.
    virtual void prepareForReuse() { setEditing(false); }

    void layoutSubviews() override;

    // Kit wiring by the grid: the delete button's tap.
    std::function<void(PagedGridViewCell& cell)> onDelete;

private:
    std::shared_ptr<UIView> m_contentView;
    std::shared_ptr<UIButton> m_deleteButton;
    CGPoint m_deleteButtonOffset {};
    bool m_editing {false};
};
