/*
 * Shows five full-screen welcome images side by side in a paging scroll view, with a page
 * indicator fixed over them and a start button on the last page. loadView builds the views at
 * screen size; viewDidLoad wires the scroll delegate, sets the content size, loads the bundle
 * JPEGs and adds the GIF overlays at positions relative to the page. Scrolling updates the
 * indicator through pageForOffset. actionStart locks input, pops the button out and fades the last
 * page, and its completion calls the delegate at most once.
 */
#include "services/WelcomeViewController.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/helpers/ViewAnimations.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIScreen.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {

constexpr double kStartWidth = 180;
constexpr double kStartHeight = 50;
constexpr double kStartBottom = 70;
constexpr double kPageControlBottom = 24;

// Returns no bytes when the bundle lacks the resource; a file that fails to open also reads as
// empty, since its stream iterator starts at end.
std::vector<uint8_t> resourceBytes(const char* name, const char* type) {
    auto path = NSBundle::mainBundle()->pathForResource(name, type);
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

WelcomeViewController::WelcomeViewController()
    : UIViewController("WelcomeViewController") { }

std::shared_ptr<WelcomeViewController> WelcomeViewController::initWithNibName(const std::string&) {
    return std::make_shared<WelcomeViewController>();
}

int WelcomeViewController::pageForOffset(double x, double width) {
    // Also catches NaN, which fails every comparison.
    if (!(width > 0)) return 0;
    // Rounds to the nearest page, switching halfway across. With width 320, x 159 gives
    // floor(−0.003) + 1 = 0, x 160 gives 1, and x 1500 gives 5, which is clamped to 4.
    const float page = std::floor(float((x - width / 2) / width)) + 1;
    // An offset past either end (a bounce, an odd frame) still names a real page.
    return std::clamp(static_cast<int>(page), 0, kPageCount - 1);
}

void WelcomeViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double w = screen.size.width;
    const double h = screen.size.height;
    auto root = UIView::create(screen);
    root->setBackgroundColor(Palette::cloud());

    m_welcomeScrollView = std::make_shared<UIScrollView>(screen);
    m_welcomeScrollView->setPagingEnabled(true);
    m_welcomeScrollView->setShowsHorizontalScrollIndicator(false);
    m_welcomeScrollView->setBounces(false);
    m_welcomeView = UIView::create(CGRectMake(0, 0, w * kPageCount, h));
    for (int i = 0; i < kPageCount; ++i) {
        m_pages[size_t(i)] = UIImageView::create(CGRectMake(w * i, 0, w, h));
        m_pages[size_t(i)]->setContentMode(UIViewContentMode::ScaleAspectFill);
        m_pages[size_t(i)]->setClipsToBounds(true);
        m_welcomeView->addSubview(m_pages[size_t(i)]);
    }
    // 20 points tall, with its bottom 24 points above the screen's. It is added to the root view
    // in viewDidLoad, outside the scroll view, so it stays put while the pages move.
    m_pageControl = std::make_shared<UIPageControl>(CGRectMake(0, h - kPageControlBottom - 20, w, 20));
    m_pageControl->setNumberOfPages(kPageCount);
    m_pageControl->setPageIndicatorTintColor(UIColor::colorWithRGB255(255, 255, 255, 0.6));
    m_pageControl->setCurrentPageIndicatorTintColor(Palette::ink());

    // Centred on the last page, 70 points above the bottom: on a 320-point screen x = 4 × 320 + 70
    // = 1350 and y = h − 120.
    m_startButtonView = UIView::create(CGRectMake(w * (kPageCount - 1) + (w - kStartWidth) / 2,
        h - kStartBottom - kStartHeight, kStartWidth, kStartHeight));
    m_startButton = UIButton::buttonWithType(UIButtonType::Custom);
    m_startButton->setFrame(m_startButtonView->bounds());
    m_startButton->setTitle("开始使用", UIControlStateNormal);
    m_startButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    m_startButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(19));
    m_startButton->setBackgroundColor(Palette::coral());
    // A radius of half the height gives fully round ends.
    m_startButton->layer()->setCornerRadius(kStartHeight / 2);
    // Weak, so the button's action does not keep the controller alive.
    std::weak_ptr<WelcomeViewController> weak = sharedFrom(this);
    m_startButton->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) self->actionStart();
        },
        UIControlEventTouchUpInside);
    m_startButtonView->addSubview(m_startButton);
    m_welcomeView->addSubview(m_startButtonView);
    root->addSubview(m_welcomeScrollView);
    setView(root);
}

void WelcomeViewController::viewDidLoad() {
    auto self = sharedFrom(this);
    // The aliasing constructor shares the controller's ownership while pointing at its delegate
    // base.
    m_welcomeScrollView->setDelegate(
        std::shared_ptr<UIScrollViewDelegate>(self, static_cast<UIScrollViewDelegate*>(this)));
    m_welcomeScrollView->setContentSize(m_welcomeView->bounds().size);
    m_welcomeScrollView->addSubview(m_welcomeView);
    view()->addSubview(m_pageControl);

    static const char* kPageNames[kPageCount]
        = {"img_welcome_1", "img_welcome_2", "img_welcome_3", "img_welcome_4", "img_welcome_5"};
    // A page whose JPEG is missing keeps no image.
    for (int i = 0; i < kPageCount; ++i)
        if (auto path = NSBundle::mainBundle()->pathForResource(kPageNames[i], "jpg"))
            m_pages[size_t(i)]->setImage(UIImage::imageWithContentsOfFile(*path));

    // Where the overlays sit on their pages, as fractions of the page.
    const CGSize page = view()->bounds().size;
    // Both sides use the page width, so overlays stay square at any screen height; with width 320,
    // at(0.25, 0.42, 0.5) is 160×160 at x 80.
    auto at = [&](double x, double y, double side) {
        return CGRectMake(page.width * x, page.height * y, page.width * side, page.width * side);
    };
    addOverlay(*m_pages[0], "gif_welcome_1_1", at(0.25, 0.42, 0.5));
    addOverlay(*m_pages[2], "gif_welcome_3_1", at(0.08, 0.40, 0.26));
    addOverlay(*m_pages[2], "gif_welcome_3_2", at(0.37, 0.50, 0.26));
    addOverlay(*m_pages[2], "gif_welcome_3_3", at(0.66, 0.40, 0.26));
    addOverlay(*m_pages[3], "gif_welcome_4_1", at(0.10, 0.56, 0.24));
    addOverlay(*m_pages[3], "gif_welcome_4_2", at(0.38, 0.44, 0.24));
    addOverlay(*m_pages[3], "gif_welcome_4_3", at(0.66, 0.56, 0.24));
}

void WelcomeViewController::addOverlay(UIView& page, const char* resource, CGRect frame) {
    auto overlay = UIImageView::create(frame);
    overlay->setContentMode(UIViewContentMode::ScaleAspectFit);
    // A missing or unreadable GIF leaves the overlay empty.
    if (auto picture = WebImage::decode(resourceBytes(resource, "gif")))
        (*picture)->showIn(*overlay);
    else
        logWarning("welcome",
            std::string("overlay ") + resource + " refused (" + picture.error().description() + ")");
    page.addSubview(overlay);
    m_overlays.push_back(overlay);
}

void WelcomeViewController::scrollViewDidScroll(UIScrollView& scrollView) {
    if (&scrollView != m_welcomeScrollView.get()) return;
    m_pageControl->setCurrentPage(pageForOffset(scrollView.contentOffset().x, scrollView.frame().size.width));
}

void WelcomeViewController::actionStart() {
    // Blocks further touches on the pages and the start button while the exit animates.
    m_welcomeScrollView->setUserInteractionEnabled(false);
    view()->setUserInteractionEnabled(false);
    m_pageControl->setHidden(true);
    ViewAnimations::popOut(*m_startButtonView, kPopOutDuration);
    std::weak_ptr<WelcomeViewController> weak = sharedFrom(this);
    // Captured by value, so the page stays alive until the fade ends.
    auto lastPage = m_pages[kPageCount - 1];
    UIView::animateWithDuration(
        kFadeOutDuration, [lastPage] { lastPage->setAlpha(0); },
        [weak](bool) {
            auto self = weak.lock();
            // m_ended keeps the delegate call to one even when actionStart runs again; a
            // controller that is already released skips it.
            if (!self || self->m_ended) return;
            self->m_ended = true;
            if (auto delegate = self->m_delegate.lock()) delegate->welcomeViewControllerDidEndAnimate(*self);
        });
}
