#pragma once

#include "kit/uikit/UIViewController.h"
#include "sharing/TouchScrollView.h"

#include <array>
#include <memory>
#include <string>

class UIPageControl;

/// Told the emoticon chosen, as its name in square brackets. Held weakly; optional.
class FaceViewVCDelegate {
public:
    virtual ~FaceViewVCDelegate() = default;
    virtual void selectFace(const std::string& face) { }
};

/// The emoticon panel that takes the keyboard's place on the compose screen: four swipeable
/// pages of face keys over a page control. Pages are laid out as they come near. A key hands
/// the delegate the face's name from the bundle's "SinaFace" list. Main queue only.
class FaceViewVC : public UIViewController, public UIScrollViewDelegate, public TouchScrollViewDelegate {
public:
    static constexpr int kPageCount = 4;
    static constexpr double kPanelHeight = 215;
    static constexpr double kPageControlHeight = 30;
    static constexpr const char* kFaceListName = "SinaFace";

    FaceViewVC();

    std::shared_ptr<FaceViewVCDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<FaceViewVCDelegate> delegate) { m_delegate = std::move(delegate); }

    void loadView() override;
    void viewDidLoad() override;

    void selectIndex(int index) override;
    void changePage();
    /// The face list's text for key n: "[name]", "[]" for an entry that is not text, nothing
    /// when the list cannot be read or is too short.
    static std::optional<std::string> faceTextForIndex(int index);

    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void scrollViewWillBeginDragging(UIScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

    const std::shared_ptr<TouchScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<UIPageControl>& pageControl() const { return m_pageControl; }
    bool isPageLoaded(int page) const { return page >= 0 && page < kPageCount && m_pageLoaded[page]; }
    bool pageControlUsed() const { return m_pageControlUsed; }

private:
    void loadScrollViewWithPage(int page);

    std::weak_ptr<FaceViewVCDelegate> m_delegate;
    std::shared_ptr<TouchScrollView> m_scrollView;
    std::shared_ptr<UIPageControl> m_pageControl;
    std::array<bool, kPageCount> m_pageLoaded {};
    bool m_pageControlUsed {false};
};
