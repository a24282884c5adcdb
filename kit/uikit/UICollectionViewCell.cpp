/*
 * Builds a cell's view stack and keeps it in order: the background view sits at index 0, the
 * selected background goes just above it only while the cell is selected, and the content view is
 * added the first time it is asked for. layoutSubviews stretches whichever of the three views
 * exist to the cell's bounds.
 */
#include "kit/uikit/UICollectionViewCell.h"

std::shared_ptr<UIView> UICollectionViewCell::contentView() {
    // Made on the first call, sized to the current bounds and set to resize with them.
    if (!m_contentView) {
        m_contentView = UIView::create(bounds());
        m_contentView->setBackgroundColor(UIColor::clearColor());
        m_contentView->setAutoresizingMask(
            UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        addSubview(m_contentView);
    }
    return m_contentView;
}

void UICollectionViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView) insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

void UICollectionViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
    if (m_selectedBackgroundView) m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(view);
    // Re-applies the current selection so the new view is inserted or left out at once.
    setSelected(m_selected);
}

void UICollectionViewCell::setSelected(bool selected) {
    m_selected = selected;
    if (!m_selectedBackgroundView) return;
    if (!selected) {
        m_selectedBackgroundView->removeFromSuperview();
        return;
    }
    m_selectedBackgroundView->setFrame(bounds());
    if (m_selectedBackgroundView->superview().get() != this)
        insertSubview(m_selectedBackgroundView, m_backgroundView ? 1 : 0);
}

void UICollectionViewCell::layoutSubviews() {
    if (m_backgroundView) m_backgroundView->setFrame(bounds());
    if (m_selectedBackgroundView) m_selectedBackgroundView->setFrame(bounds());
    if (m_contentView) m_contentView->setFrame(bounds());
}
