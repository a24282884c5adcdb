/*
 * Checks the skin's bar buttons: width is the bold title's width at kFontSize plus 15 padding,
 * with a floor of 57 without an icon and 60 with one. Height is always 30, and a tap runs the
 * given handler once.
 */
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIStringDrawing.h"
#include "sharing/PXSkin.h"
#include "sharing/tests/ShareScreenTestSupport.h"

using PXSkinTests = ShareScreenTest;

TEST_F(PXSkinTests, WidthIsTheTitlePlusPaddingButNeverBelowTheMinimum) {
    const std::string longTitle = "搜索我关注的人的名字";
    const double longWidth
        = UIStringDrawing::sizeWithFont(longTitle, *UIFont::boldSystemFontOfSize(PXSkin::kFontSize)).width;
    struct Case {
        std::string title;
        std::string icon;
        double width;
    };
    // The long title is wider than both floors, so its width is longWidth + 15 with or without an
    // icon.
    for (const auto& c : std::vector<Case> {{"", "", 57}, {"取消", "", 57}, {longTitle, "", longWidth + 15},
             {"", "logo_share_qzone", 60}, {longTitle, "logo_share_qzone", longWidth + 15}}) {
        auto button = PXSkin::barButtonItemTitle(c.title, c.icon, {});
        EXPECT_DOUBLE_EQ(button->bounds().size.width, c.width) << c.title << " " << c.icon;
        EXPECT_EQ(button->bounds().size.height, 30) << "the skin's height";
    }
    int taps = 0;
    auto button = PXSkin::barButtonItemTitle("取消", [&](UIControl&, UIEvent*) { ++taps; });
    button->setCenter(CGPointMake(160, 100));
    m_window->addSubview(button);
    tap(*button);
    EXPECT_EQ(taps, 1);
}
