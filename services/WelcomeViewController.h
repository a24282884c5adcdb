#pragma once

#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIPageControl.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UIViewController.h"

#include <array>
#include <memory>

class UIButton;
class WelcomeViewController;

/// Told when the welcome pages have ended; the delegate removes them.
class WelcomeViewControllerDelegate {
public:
    virtual ~WelcomeViewControllerDelegate() = default;
    virtual void welcomeViewControllerDidEndAnimate(WelcomeViewController& controller) = 0;
};

/// Five full-screen welcome pages swiped sideways, with looping animated overlays on pages 1, 3
/// and 4, a page indicator and a start button on the last page. It is laid over another screen's
/// view; touching start fades the last page out and then tells the delegate, once. Main queue
/// only.
class WelcomeViewController : public UIViewController, public UIScrollViewDelegate {
public:
    static constexpr int kPageCount = 5;
    static constexpr double kPopOutDuration = 0.3;
    static constexpr double kFadeOutDuration = 0.75;

    WelcomeViewController();
    static std::shared_ptr<WelcomeViewController> initWithNibName(const std::string& nibName);

    void setDelegate(std::weak_ptr<WelcomeViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    std::shared_ptr<WelcomeViewControllerDelegate> delegate() const { return m_delegate.lock(); }

    void loadView() override;
    void viewDidLoad() override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void actionStart();

    /// The page the indicator shows for a content offset `x` in pages `width` wide.
    static int pageForOffset(double x, double width);

    const std::shared_ptr<UIScrollView>& welcomeScrollView() const { return m_welcomeScrollView; }
    const std::shared_ptr<UIView>& welcomeView() const { return m_welcomeView; }
    const std::shared_ptr<UIPageControl>& pageControl() const { return m_pageControl; }
    const std::shared_ptr<UIView>& startButtonView() const { return m_startButtonView; }
    const std::shared_ptr<UIButton>& startButton() const { return m_startButton; }
    const std::shared_ptr<UIImageView>& pageImageView(int page) const { return m_pages[size_t(page)]; }
    /// The animated overlays: page 1's one, then page 3's and page 4's three each.
    const std::vector<std::shared_ptr<UIImageView>>& overlays() const { return m_overlays; }

private:
    void addOverlay(UIView& page, const char* resource, CGRect frame);

    std::weak_ptr<WelcomeViewControllerDelegate> m_delegate;
    std::shared_ptr<UIScrollView> m_welcomeScrollView;
    std::shared_ptr<UIView> m_welcomeView;
    std::shared_ptr<UIPageControl> m_pageControl;
    std::shared_ptr<UIView> m_startButtonView;
    std::shared_ptr<UIButton> m_startButton;
    std::array<std::shared_ptr<UIImageView>, kPageCount> m_pages;
    std::vector<std::shared_ptr<UIImageView>> m_overlays;
    bool m_ended {false};
};
