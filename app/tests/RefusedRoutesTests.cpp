// A pushed page that opens nothing leaves the person's screens as they were: a page whose
// address the app refuses says so over them. (Another app's request is not such a refusal: it
// closes what covers the screens first; see RequestsFromOtherAppsTests.)
#include "app/SystemLinks.h"
#include "app/tests/ProgramOnHome.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class RefusedRoutesTests : public ProgramOnHomeTest {
protected:
    void SetUp() override {
        ProgramOnHomeTest::SetUp();
        setWelcomeVersion("1.2.0");
        ASSERT_NO_FATAL_FAILURE(startOnHome());
    }
};

} // namespace

TEST_F(RefusedRoutesTests, APushThatOpensNothingLeavesTheScreensAsTheyWere) {
    const struct Case {
        const char* name;
        std::vector<std::string> launch;
        const char* notice; // "" for none
    } cases[] = {
        {"a page whose host holds a zero-width joiner",
            {"--open-push", R"({"d":{"ot":4,"u":"https://ba)" + std::string("\u200D") + R"(nk.example/"}})"},
            SystemLinks::kRefusedHostText},
        {"a page whose address holds a blank",
            {"--open-push", R"({"d":{"ot":4,"u":"https://zepa.example/a b"}})"},
            SystemLinks::kRefusedLinkText},
        {"a page without an address", {"--open-push", R"({"d":{"ot":4}})"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // 相册, with an alert over it.
        auto album = openAlbum();
        ASSERT_TRUE(album);
        auto alert = UIAlertView::create("提示", "还在看", {}, std::string("知道了"));
        alert->show();
        advance(1);
        const auto window = m_delegate->window();
        const auto navigation = m_delegate->navigationController();

        secondLaunch(c.launch);
        EXPECT_EQ(m_delegate->window(), window) << "a fresh window";
        EXPECT_EQ(m_delegate->navigationController(), navigation);
        EXPECT_EQ(windowRoot(), navigation);
        EXPECT_EQ(navigation->topViewController(), album);
        EXPECT_EQ(navigation->viewControllers().size(), 2u);
        EXPECT_FALSE(navigation->presentedViewController());
        EXPECT_TRUE(alert->isVisible()) << "the alert over the screens was closed";
        EXPECT_EQ(hudText(), c.notice);
        alert->dismissWithClickedButtonIndex(0, false);
    }
}
