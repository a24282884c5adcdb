#pragma once

#include "kit/uikit/UIControl.h"

#include <memory>
#include <vector>

/// A row of dots, one per page, the current one lit: a tap on the left or right half moves
/// one page back or forward and sends value-changed. The dots' diameter, margin and alignment
/// are the platform's unless a subclass sets them. Main queue only.
class UIPageControl : public UIControl {
public:
    enum class Alignment { Left, Center, Right };

    explicit UIPageControl(CGRect frame = CGRect {});

    int numberOfPages() const { return m_numberOfPages; }
    void setNumberOfPages(int pages);
    /// Clamped to the pages.
    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return m_hidesForSinglePage; }
    void setHidesForSinglePage(bool hides);
    UIColorPtr pageIndicatorTintColor() const { return m_indicatorColor; }
    void setPageIndicatorTintColor(UIColorPtr color);
    UIColorPtr currentPageIndicatorTintColor() const { return m_currentIndicatorColor; }
    void setCurrentPageIndicatorTintColor(UIColorPtr color);

    CGSize sizeForNumberOfPages(int pages) const;
    /// The dots, first page first.
    const std::vector<std::shared_ptr<UIView>>& indicators() const { return m_indicators; }

    void endTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void layoutSubviews() override;

protected:
    void setIndicatorGeometry(double diameter, double margin, Alignment alignment);

private:
    void rebuild();
    void recolour();

    int m_numberOfPages {0};
    int m_currentPage {0};
    bool m_hidesForSinglePage {false};
    double m_diameter {7};
    double m_margin {9};
    Alignment m_alignment {Alignment::Center};
    UIColorPtr m_indicatorColor;
    UIColorPtr m_currentIndicatorColor;
    std::vector<std::shared_ptr<UIView>> m_indicators;
};
