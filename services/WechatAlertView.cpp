/*
 * Builds a fixed 278×200 popup for following the official WeChat account: a stretched background,
 * a bold title, a wrapping instruction text and two bottom buttons, close and go to WeChat. create
 * makes the shared_ptr owner before awakeFromNib adds the subviews, because the buttons' actions
 * hold weak references to the view. Building the view also writes the product name to the general
 * pasteboard. The go button opens WeChat through the share data-source manager and then closes the
 * popup the same way the close button does.
 */
#include "services/WechatAlertView.h"

#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIPasteboard.h"
#include "sharing/PXShareDataSourceManager.h"
#include "ui/PXPopupView.h"

namespace {

constexpr double kButtonWidth = 114;
constexpr double kButtonHeight = 44;

// Caps of half of each side leave only the centre pixel row and column to stretch; a 40×30 image
// gets caps of 20 and 15.
std::shared_ptr<UIImage> stretchedFromCentre(const char* name) {
    auto image = PlaceholderImages::imageNamed(name);
    const CGSize size = image->size();
    return image->stretchableImageWithLeftCapWidth(int(size.width / 2), int(size.height / 2));
}

// Centred multi-line labels in one brown, over a clear background so the alert image shows
// through.
std::shared_ptr<UILabel> label(CGRect frame, const std::string& text, UIFontPtr font) {
    auto view = UILabel::create(frame);
    view->setText(text);
    view->setFont(std::move(font));
    view->setTextColor(UIColor::colorWithRGB255(116, 104, 93));
    view->setBackgroundColor(UIColor::clearColor());
    view->setTextAlignment(UITextAlignment::Center);
    view->setNumberOfLines(0);
    return view;
}

} // namespace

WechatAlertView::WechatAlertView()
    : UIView(CGRectMake(0, 0, kWidth, kHeight)) { }

std::shared_ptr<WechatAlertView> WechatAlertView::create() {
    auto view = std::shared_ptr<WechatAlertView>(new WechatAlertView());
    view->awakeFromNib();
    return view;
}

void WechatAlertView::awakeFromNib() {
    setBackgroundColor(UIColor::clearColor());
    m_backgroundImageView = UIImageView::create(bounds());
    m_backgroundImageView->setImage(
        PlaceholderImages::imageNamed("bg_alert.png")->stretchableImageWithLeftCapWidth(82, 33));
    addSubview(m_backgroundImageView);
    addSubview(label(CGRectMake(16, 18, kWidth - 32, 22), "关注泽帕微信", UIFont::boldSystemFontOfSize(16)));
    addSubview(label(CGRectMake(16, 46, kWidth - 32, 64),
        "已复制“" + std::string(kProductName) + "”，打开微信在搜索中粘贴，即可找到并关注我们。",
        UIFont::systemFontOfSize(15)));

    // Weak, so a button's action does not keep the popup alive; a tap after the view is gone does
    // nothing.
    std::weak_ptr<WechatAlertView> weak = sharedFrom(this);
    auto makeButton = [&](const char* title, double x, void (WechatAlertView::*action)()) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        // Both buttons sit 18 points above the bottom edge, at y = 200 − 44 − 18 = 138; close is
        // at x 20, and go is at 278 − 20 − 114 = 144.
        button->setFrame(CGRectMake(x, kHeight - kButtonHeight - 18, kButtonWidth, kButtonHeight));
        button->setTitle(title, UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
        button->addTarget(
            this,
            [weak, action](UIControl&, UIEvent*) {
                if (auto self = weak.lock()) ((*self).*action)();
            },
            UIControlEventTouchUpInside);
        addSubview(button);
        return button;
    };
    m_cancelButton = makeButton("关闭", 20, &WechatAlertView::close);
    m_otherButton = makeButton("去微信", kWidth - 20 - kButtonWidth, &WechatAlertView::followBy);
    m_cancelButton->setBackgroundImage(
        stretchedFromCentre("btn_alertview_cancel_a.png"), UIControlStateNormal);
    m_cancelButton->setBackgroundImage(
        stretchedFromCentre("btn_alertview_cancel_b.png"), UIControlStateHighlighted);
    m_cancelButton->setTitleColor(UIColor::colorWithRGB255(178, 113, 0), UIControlStateNormal);
    m_cancelButton->setTitleColor(UIColor::colorWithRGB255(178, 113, 0), UIControlStateHighlighted);
    m_otherButton->setBackgroundImage(
        stretchedFromCentre("btn_alertview_confirm_a.png"), UIControlStateNormal);
    m_otherButton->setBackgroundImage(
        stretchedFromCentre("btn_alertview_confirm_b.png"), UIControlStateHighlighted);
    m_otherButton->setTitleColor(UIColor::colorWithRGB255(208, 108, 0), UIControlStateNormal);
    m_otherButton->setTitleColor(UIColor::colorWithRGB255(176, 95, 0), UIControlStateHighlighted);

    // Overwrites whatever the pasteboard held, each time a popup is made.
    UIPasteboard::generalPasteboard().setString(kProductName);
}

void WechatAlertView::close() {
    PXPopupView::dismiss();
}

void WechatAlertView::followBy() {
    // The façade shows its install alert when WeChat is missing or nothing opens it.
    PXShareDataSourceManager::create()->openWeChat();
    close();
}
