// What a big page costs once it is closed. Pages are built on workers, and what a page freed
// stayed in those workers' allocator arenas: a page of 300 KB of tables pushed ten times took
// the program from 139 to 417 MB, of which about 64 MB was in use. The program runs on a test's
// home; the page comes from the test's push server.
#include "app/tests/ProgramOnHome.h"
#include "kit/uikit/UINavigationController.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/TablesPage.h"
#include "ui/PXWebView.h"
#include "ui/PXWebViewController.h"

#include <gtest/gtest.h>

namespace {

constexpr size_t kPageBytes = 300 * 1000;
constexpr int kPictures = 8;
constexpr int kOpenings = 6;
constexpr int64_t kMiB = 1 << 20;

class BigPageMemoryTests : public ProgramOnHomeTest {
protected:
    void SetUp() override {
        ProgramOnHomeTest::SetUp();
        setWelcomeVersion("1.2.0");
        serveTablesPage(m_pushServer, "/tables.html", kPageBytes, kPictures);
        ASSERT_NO_FATAL_FAILURE(startOnHome());
    }

    /// Pushes the page, waits until it and its pictures are shown, and closes it with 关闭 as a
    /// person does; false when the page did not show.
    bool pushAndClose() {
        secondLaunch({"--open-push", R"({"d":{"ot":4,"u":")" + m_pushServer.url("tables.html") + R"("}})"});
        auto presented = std::dynamic_pointer_cast<UINavigationController>(
            m_delegate->navigationController()->presentedViewController());
        auto browser = presented
            ? std::dynamic_pointer_cast<PXWebViewController>(presented->topViewController())
            : nullptr;
        if (!browser) return false;
        const bool shown = runClockUntil(
            *m_clock,
            [&] {
                return !browser->webView()->isLoading() && browser->webView()->picturesArrived() == kPictures;
            },
            60, 0.1);
        UIApplication::sharedApplication().tapView(*browser->btnClose());
        browser.reset();
        presented.reset();
        advance(1);
        settleWorkers();
        return shown && !m_delegate->navigationController()->presentedViewController();
    }
};

TEST_F(BigPageMemoryTests, ABigPagePushedAgainAndAgainGivesItsMemoryBackOnceClosed) {
#ifdef ZEPA_SANITIZER_RESERVES_ADDRESS_SPACE
    GTEST_SKIP()
        << "a sanitizer's allocator holds freed memory in its own quarantine, not in the heap's arenas";
#endif
    ASSERT_TRUE(pushAndClose());
    const int64_t afterFirst = residentBytes();
    for (int i = 2; i <= kOpenings; ++i)
        ASSERT_TRUE(pushAndClose()) << "opening " << i;
    const int64_t growth = residentBytes() - afterFirst;
    // Each page held about 35 MB more than the one before; given back, they stay near the first.
    EXPECT_LT(growth, 64 * kMiB) << "grew by " << growth / kMiB << " MiB over " << kOpenings - 1
                                 << " openings";
}

} // namespace
