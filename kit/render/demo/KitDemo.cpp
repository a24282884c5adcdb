// Opens the SDL window on two small screens of the kit (a title, a button that pushes the next
// screen, an image, a spinning wheel and a progress bar), so that a person can try the kit's
// drawing, touches and animations. --frames N quits after N frames (for a smoke test).

#include "kit/foundation/Log.h"
#include "kit/render/SDLHostWindow.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIProgressView.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Builds a 120-pixel-square disc in code, so the demo needs no image file. Distances are measured
// from each pixel's centre, which is why 0.5 is added. Pixels closer than 58 to the centre get the
// inner colour within 30 and the ring colour beyond that; the rest stay zero.
std::shared_ptr<UIImage> badgeImage() {
    const int side = 120;
    std::vector<uint32_t> pixels(size_t(side * side), 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x - side / 2.0 + 0.5, dy = y - side / 2.0 + 0.5;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < side / 2.0 - 2) pixels[size_t(y * side + x)] = d < side / 4.0 ? 0xFFFFC93Cu : 0xFFFF6B5Bu;
        }
    // At scale 2, the 120 pixels show as 60 points.
    return UIImage::imageWithCGImage(CGImage::createWithPixels(std::move(pixels), side, side), 2);
}

class SecondScreen : public UIViewController {
public:
    void viewDidLoad() override {
        view()->setBackgroundColor(UIColor::colorWithRGB255(56, 182, 255));
        auto label = UILabel::create(CGRectMake(20, 120, 280, 40));
        label->setText("第二页");
        label->setFont(UIFont::boldSystemFontOfSize(20));
        label->setTextAlignment(UITextAlignment::Center);
        label->setBackgroundColor(UIColor::clearColor());
        label->setTextColor(UIColor::whiteColor());
        view()->addSubview(label);
        auto back = UIButton::buttonWithType(UIButtonType::RoundedRect);
        back->setFrame(CGRectMake(100, 200, 120, 44));
        back->setTitle("返回", UIControlStateNormal);
        // The target runs on touch-up inside and pops with animation, returning to the screen that
        // pushed this one.
        back->addTarget(
            this, [this](UIControl&, UIEvent*) { navigationController()->popViewControllerAnimated(true); },
            UIControlEventTouchUpInside);
        view()->addSubview(back);
    }
};

class HomeScreen : public UIViewController {
public:
    void viewDidLoad() override {
        view()->setBackgroundColor(UIColor::colorWithRGB255(246, 244, 240));
        auto title = UILabel::create(CGRectMake(20, 40, 280, 40));
        title->setText("表情工厂");
        title->setFont(UIFont::boldSystemFontOfSize(20));
        title->setTextAlignment(UITextAlignment::Center);
        title->setBackgroundColor(UIColor::clearColor());
        title->setTextColor(UIColor::colorWithRGB255(43, 43, 53));
        view()->addSubview(title);

        auto image = UIImageView::createWithImage(badgeImage());
        image->setCenter(CGPointMake(160, 170));
        view()->addSubview(image);

        auto start = UIButton::buttonWithType(UIButtonType::Custom);
        start->setFrame(CGRectMake(60, 260, 200, 50));
        start->setBackgroundColor(UIColor::colorWithRGB255(255, 107, 91));
        start->layer()->setCornerRadius(12);
        start->setTitle("开始制作", UIControlStateNormal);
        // The title dims while the button is held, which gives the press visible feedback.
        start->setTitleColor(UIColor::colorWithWhite(1, 0.6), UIControlStateHighlighted);
        start->addTarget(
            this,
            [this](UIControl&, UIEvent*) {
                // Each tap pushes a new SecondScreen, which loads its own views.
                navigationController()->pushViewController(std::make_shared<SecondScreen>(), true);
            },
            UIControlEventTouchUpInside);
        view()->addSubview(start);

        auto wheel = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::Gray);
        wheel->setCenter(CGPointMake(160, 350));
        // Started here, so something keeps animating for as long as the home screen shows.
        wheel->startAnimating();
        view()->addSubview(wheel);

        auto progress = UIProgressView::create(UIProgressViewStyle::Bar);
        progress->setFrame(CGRectMake(60, 390, 200, UIProgressView::kBarHeight));
        // The bar shows as 60% filled.
        progress->setProgress(0.6f);
        view()->addSubview(progress);
    }
};

} // namespace

int main(int argc, char** argv) {
    // Stays at -1 unless --frames is given; the frame count is printed only when it is given.
    int frames = -1;
    double zoom = 1.5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (arg == "--zoom" && i + 1 < argc)
            zoom = std::atof(argv[++i]);
        else if (arg == "--short-screen")
            UIScreen::setMainScreenHeight(480);
        else {
            // An unknown argument, or a flag without its value, prints the usage line and exits
            // with 2.
            std::cerr << "usage: zepa_kitdemo [--zoom Z] [--frames N] [--short-screen]\n";
            return 2;
        }
    }
    auto window = UIWindow::create(UIScreen::mainScreen().bounds());
    auto navigation = UINavigationController::create(std::make_shared<HomeScreen>());
    navigation->setNavigationBarHidden(true);
    window->setRootViewController(navigation);
    // The window is made key and visible before the host opens.
    window->makeKeyAndVisible();

    auto host = SDLHostWindow::open({.zoom = zoom, .title = "ZEPA kit"});
    if (!host) {
        std::cerr << host.error().description() << "\n";
        // Exits with 1 when the SDL window cannot be opened.
        return 1;
    }
    const int shown = (*host)->run(frames);
    if (frames >= 0) std::cout << "frames shown: " << shown << "\n";
    return 0;
}
