#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <functional>
#include <memory>

class UIButton;
class UICollectionView;
class UIScrollView;
class UIView;

/// The share popups' paged preview: a horizontally paging collection view, one item a page,
/// with a left and a right arrow at the parent's edges. The popup stays the collection view's
/// data source and delegate and hands the scroll callbacks on. Main queue only.
class SharePreviewPager {
public:
    static constexpr double kArrowWidth = 30;
    static constexpr double kArrowHeight = 44;

    using Action = std::function<void()>;
    using ItemCount = std::function<int()>;
    using PageSettled = std::function<void(int page)>;

    /// Adds the preview at frame and the arrows (tapping runs left and right) to parent.
    void build(UIView& parent, CGRect frame, Action left, Action right);
    /// How many items the preview shows, for the arrows and the steps.
    void setItemCount(ItemCount count) { m_itemCount = std::move(count); }
    /// Told the page where a drag or a step came to rest.
    void setPageSettled(PageSettled settled) { m_pageSettled = std::move(settled); }

    /// The page under the preview; exactly halfway counts as the later page. 0 when not built.
    int page() const;
    /// The first visible item, -1 when none.
    int firstVisibleItem() const;
    /// Hides the arrows that lead past the ends.
    void updateArrows();
    void scrollTo(int index, bool animated);
    void showPrevious();
    void showNext();

    /// The scroll callbacks: each answers whether the scroll view was the preview.
    bool didScroll(const UIScrollView& scrollView);
    bool didEndScroll(const UIScrollView& scrollView);

    const std::shared_ptr<UICollectionView>& collectionView() const { return m_collectionView; }
    const std::shared_ptr<UIButton>& leftButton() const { return m_leftButton; }
    const std::shared_ptr<UIButton>& rightButton() const { return m_rightButton; }

private:
    int itemCount() const { return m_itemCount ? m_itemCount() : 0; }

    std::shared_ptr<UICollectionView> m_collectionView;
    std::shared_ptr<UIButton> m_leftButton;
    std::shared_ptr<UIButton> m_rightButton;
    ItemCount m_itemCount;
    PageSettled m_pageSettled;
};
