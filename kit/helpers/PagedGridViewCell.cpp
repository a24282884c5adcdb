/*
 * Manages a grid cell's two subviews: the caller's content view, kept at the back and sized to the
 * cell's bounds, and a delete button made on first use, placed at an offset and shown only while
 * editing. Setters record state and ask for layout, and layoutSubviews applies the frames. A tap
 * on the button calls onDelete only while the cell is editing.
 */
#include "kit/helpers/PagedGridViewCell.h"

void PagedGridViewCell::setContentView(std::shared_ptr<UIView> view) {
    // Setting the same view again does nothing, so it is not removed and reinserted.
    if (m_contentView == view) return;
    if (m_contentView) m_contentView->removeFromSuperview();
    m_contentView = std::move(view);
    // Index 0 keeps the content below the delete button.
    if (m_contentView) insertSubview(m_contentView, 0);
    setNeedsLayout();
}

void PagedGridViewCell::setDeleteButtonIcon(std::shared_ptr<UIImage> icon) {
    deleteButton()->setImage(std::move(icon), UIControlStateNormal);
}

void PagedGridViewCell::setDeleteButtonOffset(CGPoint offset) {
    m_deleteButtonOffset = offset;
    setNeedsLayout();
}

std::shared_ptr<UIButton> PagedGridViewCell::deleteButton() {
    if (!m_deleteButton) {
        m_deleteButton = UIButton::buttonWithType(UIButtonType::Custom);
        m_deleteButton->setHidden(!m_editing);
        std::weak_ptr<PagedGridViewCell> weakSelf = sharedFrom(this);
        m_deleteButton->addTarget(
            this,
            [weakSelf](UIControl&, UIEvent*) {
                auto self = weakSelf.lock();
                // Editing is checked at tap time, so a tap after editing ended does nothing; the
                // weak reference skips a cell already gone.
                if (self && self->m_editing && self->onDelete) self->onDelete(*self);
            },
            UIControlEventTouchUpInside);
        addSubview(m_deleteButton);
        setNeedsLayout();
    }
    return m_deleteButton;
}

void PagedGridViewCell::setEditing(bool editing) {
    m_editing = editing;
    deleteButton()->setHidden(!editing);
    // Raised above any subviews added after the button was made.
    if (editing) bringSubviewToFront(m_deleteButton.get());
}

void PagedGridViewCell::layoutSubviews() {
    if (m_contentView) m_contentView->setFrame(bounds());
    if (m_deleteButton) {
        // The button is a fixed 30-point square at the offset from the cell's top left; for
        // example, an offset of (-10, -10) gives a frame of (-10, -10, 30, 30), hanging over the
        // corner.
        m_deleteButton->setFrame(
            CGRectMake(m_deleteButtonOffset.x, m_deleteButtonOffset.y, kDeleteButtonSize, kDeleteButtonSize));
    }
}
