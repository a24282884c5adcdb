// The main thread's work while the 8 pictures of a page of about 500 KB of text and small tables
// come one at a time, each laid out at its own size (the page gives no width or height), through
// the web view from a loopback fixture server: the CPU time of the main thread per picture
// (main_ms_per_arrival), its longest stretch of work (longest_hold_ms: the window draws nothing
// meanwhile), the layouts the main thread did itself (main_layouts), the seconds from a picture's
// answer to the page laid out with it (s_to_show), and what one build of the page takes (build_s).
// Laid out on the main thread, each picture held the window for as long as a layout of the page
// took (88 ms here, 0.3 to 0.4 s on a page of tables): 68 ms of the main thread a picture. Laid
// out on a worker from the page's text and swapped in: 11 ms a picture, the longest hold 8 ms,
// each picture shown 0.7 s after its answer rather than 0.3 s.

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"
#include "kit/imagecodec/tests/GeneratedPng.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UIWebView.h"
#include "kit/web/WebDocument.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPictures = 8;
constexpr size_t kPageBytes = 500 * 1000;

double mainThreadCpuSeconds() {
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Long paragraphs of Chinese and English text with a small table now and then, as notice and
// campaign pages are, with the pictures spread among them.
std::string bigPage() {
    std::string html = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Notice</title></head><body>";
    std::string sentences;
    for (int i = 0; i < 8; ++i)
        sentences
            += "这是一段中文文字，用来检查断行和字体的选择。The quick brown fox jumps over the lazy dog. ";
    int picture = 0;
    for (int section = 0; html.size() < kPageBytes; ++section) {
        const std::string n = std::to_string(section);
        html += "<p>" + n + " " + sentences + "<a href='#s" + n + "'>链接</a></p>";
        if (section % 10 == 0) html += "<table><tr><td>" + n + "</td><td>活动说明</td></tr></table>";
        if (section % 60 == 30 && picture < kPictures)
            html += "<img src='p" + std::to_string(++picture) + ".png' style='display:block'>";
    }
    while (picture < kPictures)
        html += "<img src='p" + std::to_string(++picture) + ".png' style='display:block'>";
    return html + "</body></html>";
}

// Picture N answers once its gate opens.
struct Trickle {
    std::vector<std::shared_ptr<FixtureGate>> gates;
    std::atomic<bool> stopping {false};
};

void BM_PicturesArrivingOnABigPage(benchmark::State& state) {
    TempDir home;
    Sandbox::setHome(home.path());
    FixtureServer server;
    if (!server.start()) return state.SkipWithError("no loopback server");
    const std::string html = bigPage();
    server.addRoute("/page.html", FixtureResponse::text(html, 200, "text/html; charset=utf-8"));
    auto trickle = std::make_shared<Trickle>();
    for (int i = 1; i <= kPictures; ++i) {
        trickle->gates.push_back(std::make_shared<FixtureGate>(600));
        const std::string png = plainPng(120 + i, 90, 255, 0, 0);
        server.addHandler("/p" + std::to_string(i) + ".png", [trickle, i, png](const FixtureRequest&) {
            trickle->gates[size_t(i - 1)]->wait(trickle->stopping);
            return FixtureResponse::text(png, 200, "image/png");
        });
    }
    const auto mainThread = std::this_thread::get_id();
    auto mainLayouts = std::make_shared<std::atomic<int>>(0);
    WebDocument::setLayoutWatcher([mainLayouts, mainThread] {
        if (std::this_thread::get_id() == mainThread) ++*mainLayouts;
    });
    // What one build of the page takes here: the web view abandons a page whose first build
    // passes UIWebView::kMaxPageBuildSeconds.
    if (auto fonts = WebDocument::create("<p>字</p>", server.url("page.html"))) (*fonts)->layout(320, 568);
    const auto buildStarted = std::chrono::steady_clock::now();
    if (auto document = WebDocument::create(html, server.url("page.html"))) (*document)->layout(320, 568);
    state.counters["build_s"]
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - buildStarted).count();
    double mainSeconds = 0, longestHold = 0, showSeconds = 0;
    int layouts = 0;
    for (auto _ : state) {
        auto web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 568));
        web->loadRequest({server.url("page.html")});
        if (!RunLoop::main().runUntil([&] { return !web->pageTitle().empty(); }, 60))
            return state.SkipWithError("the page did not show");
        *mainLayouts = 0;
        mainSeconds = longestHold = showSeconds = 0;
        for (int i = 1; i <= kPictures; ++i) {
            const double height = web->scrollView()->contentSize().height;
            const auto answered = std::chrono::steady_clock::now();
            trickle->gates[size_t(i - 1)]->open();
            // Until the page is laid out with the picture, a turn of the run loop at a time.
            while (web->scrollView()->contentSize().height == height) {
                const double before = mainThreadCpuSeconds();
                RunLoop::main().runOnce(0.01);
                const double held = mainThreadCpuSeconds() - before;
                mainSeconds += held;
                longestHold = std::max(longestHold, held);
                if (std::chrono::steady_clock::now() - answered > std::chrono::seconds(60))
                    return state.SkipWithError("a picture was not laid out");
            }
            showSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count();
        }
        layouts = *mainLayouts;
        if (!RunLoop::main().runUntil([&] { return !web->isLoading(); }, 60))
            return state.SkipWithError("the page did not finish loading");
        web.reset();
        RunLoop::main().runUntil([] { return DispatchQueue::pendingWork().workerTasks == 0; }, 60);
        RunLoop::main().runUntilIdle();
    }
    WebDocument::setLayoutWatcher(nullptr);
    trickle->stopping = true;
    server.stop();
    state.counters["page_KB"] = double(html.size()) / 1000;
    state.counters["pictures"] = kPictures;
    state.counters["main_ms_per_arrival"] = mainSeconds * 1000 / kPictures;
    state.counters["longest_hold_ms"] = longestHold * 1000;
    state.counters["main_layouts"] = layouts;
    state.counters["s_to_show"] = showSeconds / kPictures;
}
BENCHMARK(BM_PicturesArrivingOnABigPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
