#include "kit/uikit/UICollectionViewLayout.h"

#include "kit/uikit/UICollectionView.h"

void UICollectionViewLayout::invalidateLayout() {
    m_needsPrepare = true;
    if (m_collectionView) m_collectionView->setNeedsLayout();
}

void UICollectionViewLayout::prepareIfNeeded() {
    if (!m_needsPrepare) return;
    m_needsPrepare = false;
    prepareLayout();
}
