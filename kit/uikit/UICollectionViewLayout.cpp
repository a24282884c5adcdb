/*
 * Defers layout work: invalidateLayout sets a flag and asks the collection view to lay out again,
 * and prepareIfNeeded then runs prepareLayout once per invalidation. Decoration factories are kept
 * by kind.
 */
#include "kit/uikit/UICollectionViewLayout.h"

#include "kit/uikit/UICollectionView.h"

void UICollectionViewLayout::invalidateLayout() {
    m_needsPrepare = true;
    if (m_collectionView) m_collectionView->setNeedsLayout();
}

void UICollectionViewLayout::registerDecorationViewFactory(
    const std::string& kind, DecorationViewFactory factory) {
    // Registering a kind again replaces its factory.
    m_decorationFactories[kind] = std::move(factory);
}

UICollectionViewLayout::DecorationViewFactory UICollectionViewLayout::decorationViewFactory(
    const std::string& kind) const {
    auto it = m_decorationFactories.find(kind);
    return it == m_decorationFactories.end() ? DecorationViewFactory {} : it->second;
}

void UICollectionViewLayout::prepareIfNeeded() {
    if (!m_needsPrepare) return;
    // The flag is cleared before preparing, so an invalidation during prepareLayout causes another
    // prepare.
    m_needsPrepare = false;
    prepareLayout();
}
