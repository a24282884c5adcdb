/*
 * Keeps one dot subview per page. The dots are rebuilt when the page count, single-page hiding or
 * geometry changes, and only recoloured when the current page or the colours change.
 * layoutSubviews places the dots present in a centred, left or right row, and a tap steps the page
 * by one and sends value-changed.
 */
#include "kit/uikit/UIPageControl.h"

#include <algorithm>

UIPageControl::UIPageControl(CGRect frame)
    : UIControl(frame)
    , m_indicatorColor(UIColor::colorWithWhite(1, 0.3))
    , m_currentIndicatorColor(UIColor::whiteColor()) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void UIPageControl::setNumberOfPages(int pages) {
    m_numberOfPages = std::max(0, pages);
    // The current page stays in range; with zero pages both bounds are 0, so it stays 0.
    m_currentPage = std::clamp(m_currentPage, 0, std::max(0, m_numberOfPages - 1));
    rebuild();
}

void UIPageControl::setCurrentPage(int page) {
    m_currentPage = std::clamp(page, 0, std::max(0, m_numberOfPages - 1));
    recolour();
}

void UIPageControl::setHidesForSinglePage(bool hides) {
    m_hidesForSinglePage = hides;
    rebuild();
}

void UIPageControl::setPageIndicatorTintColor(UIColorPtr color) {
    m_indicatorColor = std::move(color);
    recolour();
}

void UIPageControl::setCurrentPageIndicatorTintColor(UIColorPtr color) {
    m_currentIndicatorColor = std::move(color);
    recolour();
}

void UIPageControl::setIndicatorGeometry(double diameter, double margin, Alignment alignment) {
    m_diameter = diameter;
    m_margin = margin;
    m_alignment = alignment;
    rebuild();
}

CGSize UIPageControl::sizeForNumberOfPages(int pages) const {
    if (pages <= 0) return CGSizeZero;
    // Dots plus the gaps between them: 5 pages with diameter 7 and margin 9 give 5*7 + 4*9 = 71
    // wide by 7 high.
    return CGSizeMake(pages * m_diameter + (pages - 1) * m_margin, m_diameter);
}

void UIPageControl::rebuild() {
    for (const auto& dot : m_indicators)
        dot->removeFromSuperview();
    m_indicators.clear();
    // With single-page hiding on, zero or one page leaves no dots, while numberOfPages still
    // reports the count.
    if (!(m_hidesForSinglePage && m_numberOfPages <= 1)) {
        for (int page = 0; page < m_numberOfPages; ++page) {
            auto dot = UIView::create(CGRectMake(0, 0, m_diameter, m_diameter));
            dot->layer()->setCornerRadius(m_diameter / 2);
            dot->setUserInteractionEnabled(false);
            addSubview(dot);
            m_indicators.push_back(dot);
        }
    }
    recolour();
    setNeedsLayout();
}

void UIPageControl::recolour() {
    for (int page = 0; page < int(m_indicators.size()); ++page)
        m_indicators[page]->setBackgroundColor(
            page == m_currentPage ? m_currentIndicatorColor : m_indicatorColor);
}

void UIPageControl::layoutSubviews() {
    const CGRect b = bounds();
    // Sized from the dots present rather than the page count, so with no dots the row has zero
    // width.
    const CGSize size = sizeForNumberOfPages(int(m_indicators.size()));
    // Centred by default: bounds 100 wide with 71 of dots put the first dot at x 14.5.
    double x = (b.size.width - size.width) / 2;
    if (m_alignment == Alignment::Left)
        x = 0;
    else if (m_alignment == Alignment::Right)
        x = b.size.width - size.width;
    const double y = (b.size.height - m_diameter) / 2;
    for (const auto& dot : m_indicators) {
        dot->setFrame(CGRectMake(x, y, m_diameter, m_diameter));
        x += m_diameter + m_margin;
    }
}

void UIPageControl::endTrackingWithTouch(UITouch& touch, UIEvent* event) {
    // Only a touch released inside moves the page, and one page or fewer never does.
    if (!isTouchInside() || m_numberOfPages <= 1) return;
    const CGPoint p = touch.locationInView(this);
    const int page
        = std::clamp(m_currentPage + (p.x < bounds().size.width / 2 ? -1 : 1), 0, m_numberOfPages - 1);
    if (page == m_currentPage) return;
    setCurrentPage(page);
    sendActionsForControlEvents(UIControlEventValueChanged, event);
}
