// Resident memory while one big page is opened and closed again and again: about 160 KB and
// 300 KB of tables with 8 small pictures of their own size, loaded from a loopback server in a
// web view of the phone's size that is let go once the page is done, as an in-app page is
// closed. The counters give what the process holds after the 1st, 2nd and 10th page is closed
// (resident_1_MiB, resident_2_MiB, resident_10_MiB), what it held while the 10th was shown
// (shown_10_MiB) and what of it the allocator counts as in use after the 10th (in_use_10_MiB).
#include "tests/support/ResidentMemory.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"
#include "kit/uikit/UIWebView.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TablesPage.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <map>
#include <memory>

namespace {

constexpr int kPictures = 8;
constexpr int kOpenings = 10;

bool nothingUnderWay() {
    const PendingWork work = DispatchQueue::pendingWork();
    return work.workerTasks == 0 && work.mainTasks == 0;
}

// Opens the page in a web view, waits until it and every picture are done, and closes it;
// `shown` is what the process held while the page was shown.
bool openAndClose(const std::string& url, int64_t& shown) {
    auto web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 568));
    web->loadRequest({url});
    const bool done = RunLoop::main().runUntil([&] { return !web->isLoading() && nothingUnderWay(); }, 60)
        && web->picturesArrived() == kPictures; // a page whose build ran past its time is not shown
    shown = residentBytes();
    web.reset();
    RunLoop::main().runUntil(nothingUnderWay, 10);
    return done;
}

void openPageTenTimes(benchmark::State& state) {
    TempDir home;
    Sandbox::setHome(home.path());
    FixtureServer server;
    if (!server.start()) return state.SkipWithError("no loopback server");
    serveTablesPage(server, "/tables.html", size_t(state.range(0)) * 1000, kPictures);
    std::map<int, int64_t> resident;
    int64_t inUse = 0, shown = 0;
    for (auto _ : state) {
        for (int i = 1; i <= kOpenings; ++i) {
            if (!openAndClose(server.url("tables.html"), shown))
                return state.SkipWithError("the page was not shown");
            resident[i] = residentBytes();
        }
        inUse = int64_t(mallinfo2().uordblks);
    }
    server.stop();
    state.counters["page_KB"] = double(state.range(0));
    for (int i : {1, 2, kOpenings})
        state.counters["resident_" + std::to_string(i) + "_MiB"] = double(resident[i]) / (1 << 20);
    state.counters["shown_10_MiB"] = double(shown) / (1 << 20);
    state.counters["in_use_10_MiB"] = double(inUse) / (1 << 20);
}

void BM_BigTablesPageOpenedTenTimes(benchmark::State& state) {
    openPageTenTimes(state);
}
BENCHMARK(BM_BigTablesPageOpenedTenTimes)
    ->Arg(160)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
