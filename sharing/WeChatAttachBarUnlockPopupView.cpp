/*
 * Builds the unlock popup (a background, a tutorial button and a close button) and wires its
 * actions. An impression event is logged each time awakeFromNib runs. The tutorial button asks the
 * ad system for the tips placement and has the delegate present the browser for it. The close
 * button dismisses through PXPopupView. create() runs awakeFromNib on a popup already owned by
 * make_shared, which awakeFromNib needs because it takes a shared pointer to itself.
 */
#include "sharing/WeChatAttachBarUnlockPopupView.h"

#include "Utilities/UIImage+Tensile.h"
#include "content/AdWebViewController.h"
#include "content/PXAdSystem.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "ui/PXPopupView.h"
#include "ui/Palette.h"

// Each popup made here logs one impression through awakeFromNib.
std::shared_ptr<WeChatAttachBarUnlockPopupView> WeChatAttachBarUnlockPopupView::create() {
    auto popup = std::make_shared<WeChatAttachBarUnlockPopupView>();
    popup->awakeFromNib();
    return popup;
}

WeChatAttachBarUnlockPopupView::WeChatAttachBarUnlockPopupView()
    : UIView(CGRectMake(0, 0, kWidth, kHeight)) { }

void WeChatAttachBarUnlockPopupView::awakeFromNib() {
    UsageAnalytics::event("unlock_sj_impr");
    setBackgroundColor(UIColor::clearColor());
    auto background = UIImageView::createWithImage(PlaceholderImages::imageNamed("bg_attachbar_unlock.png"));
    background->setFrame(bounds());
    addSubview(background);

    m_button = UIButton::buttonWithType(UIButtonType::Custom);
    m_button->setFrame(CGRectMake(40, 220, 200, 48));
    m_button->setTitle("查看秘籍", UIControlStateNormal);
    m_button->setTitleColor(Palette::ink(), UIControlStateNormal);
    m_button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    m_button->setBackgroundImage(
        UIImageTensile::tensileImage(*PlaceholderImages::imageNamed("btn_popup_white_a.png")),
        UIControlStateNormal);
    m_button->setBackgroundImage(
        UIImageTensile::tensileImage(*PlaceholderImages::imageNamed("btn_popup_white_b.png")),
        UIControlStateHighlighted);
    addSubview(m_button);
    m_closeButton = UIButton::buttonWithType(UIButtonType::Custom);
    m_closeButton->setImage(PlaceholderImages::imageNamed("btn_popup_close.png"), UIControlStateNormal);
    m_closeButton->setFrame(CGRectMake(kWidth - 44, 0, 44, 44));
    addSubview(m_closeButton);

    // The buttons belong to the popup, so their targets capture it weakly to avoid a cycle that
    // would keep it alive. A tap after the popup is gone does nothing.
    std::weak_ptr<WeChatAttachBarUnlockPopupView> weakSelf = sharedFrom(this);
    m_button->addTarget(
        this,
        [weakSelf](UIControl&, UIEvent*) {
            if (auto self = weakSelf.lock()) self->actionShowSecret();
        },
        UIControlEventTouchUpInside);
    m_closeButton->addTarget(
        this,
        [weakSelf](UIControl&, UIEvent*) {
            if (auto self = weakSelf.lock()) self->actionClose();
        },
        UIControlEventTouchUpInside);
}

void WeChatAttachBarUnlockPopupView::actionClose() {
    PXPopupView::dismiss();
}

// Without a delegate, no event is logged and nothing opens. When the ad system gives no browser
// for the tips placement, the event is still logged but nothing is presented.
void WeChatAttachBarUnlockPopupView::actionShowSecret() {
    auto presenter = delegate();
    if (!presenter) return;
    UsageAnalytics::event("unlock_sj_readtut");
    if (auto browser = AdWebViewController::browserForAd(PXAdSystem::system()->requestAdAt(AdPlacementTips)))
        presenter->presentViewController(browser, true);
}
