// Memory and work of the web view while it loads a page of many tiny pictures that are each a
// 6324 x 6324 PNG of about 150 KB under another query (the files tests/data/malformed/html-many-
// huge-pictures.html, 30 pictures, and html-same-huge-picture-256-times.html, 256), a page of
// 256 tiny ones that are each another file, a page of 64 laid out at their own size, and a page
// of 256 tiny pictures that are each a progressive JPEG of 144 bytes claiming 20000 x 2000
// (tests/data/malformed/picture-progressive-32000x32000.jpg with another size), whose decodes
// kept the coefficients of the whole picture, 2.3 GB in all. The counters give the resident
// memory sampled while the page loads and its growth over the start, the pictures' count, the
// decodes the page started with the millions of source pixels they read, and the CPU seconds of
// every thread. Decoded whole the pictures took 160 MB each; decoded once a name, the 256 copies
// took 39 s and 77 CPU seconds.
//
// Pictures that are decoded whole before they are shrunk, each under every budget: a page of 12
// interlaced 4000 x 4000 PNGs of 62 KB, and one of 12 GIFs of a few bytes whose screen is 4000 x
// 4000, each picture another file, shown at 10 x 10. Each such decode held about 137 MB, and
// eight workers ran them at once: 763 and 690 MB. Taking turns, each holding its picture once,
// they stay under 100 MB.
//
// A page of 120 GIFs of 25 KB whose screen is 10 x 10 and whose one frame is 6000 x 6000, each
// another file: counted by their screens, they read 4.3 billion pixels against a page's budget of
// 160 million. Twelve pages opened 0.4 s apart in one web view, each with one picture decoded
// whole (an interlaced 4000 x 4000 PNG, or a GIF whose screen is 4000 x 4000) shown small: the
// decodes of each load took turns only among themselves. Those two report the kernel's
// high-water mark over what the process held before (peak_growth_MiB) and the seconds from the
// first page opened until every decode is done (s). Counted by the largest frame, four of the
// 120 GIFs fit the budget and are refused unread as too large to hold whole: 1.2 s and +9 MiB
// rather than 69 s and +287 MiB. With one turn in the whole program, and interlaced PNGs shrunk as
// their passes come, the twelve pages hold +3 MiB (PNGs) and +63 MiB (GIFs) rather than +445 and
// +265 MiB, and are done 0.3 s after the last one opens.

#include "tests/support/ResidentMemory.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"
#include "kit/imagecodec/tests/GeneratedPng.h"
#include "kit/uikit/UIWebView.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/GeneratedGif.h"
#include "tests/support/JpegRows.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The CPU time of every thread of the process: the pictures are decoded on workers.
double processCpuSeconds() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Each picture another file: the same picture with as many bytes after its end as its number.
enum class Bodies { Same, Distinct };

std::string distinctPicturesPage(int count) {
    std::string body;
    for (int i = 1; i <= count; ++i)
        body += "<img src=\"other" + std::to_string(i) + ".png\" width=10 height=10>";
    return "<!DOCTYPE html><html><head><title>Pictures</title></head><body>" + body + "</body></html>";
}

std::string wholePicturesPage(int count) {
    std::string body;
    for (int i = 1; i <= count; ++i)
        body += "<img src=\"big.png?whole" + std::to_string(i) + "\" style=\"display:block\">";
    return "<!DOCTYPE html><html><body>" + body + "</body></html>";
}

std::string progressivePicturesPage(int count) {
    std::string body;
    for (int i = 1; i <= count; ++i)
        body += "<img src=\"progressive.jpg?" + std::to_string(i) + "\" width=10 height=10>";
    return "<!DOCTYPE html><html><body>" + body + "</body></html>";
}

std::string claimingProgressivePicture() {
    std::ifstream in(
        std::string(ZEPA_TEST_DATA_DIR) + "/malformed/picture-progressive-32000x32000.jpg", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto claiming = testsupport::jpegClaimingSize(file, 20000, 2000);
    return std::string(claiming.begin(), claiming.end());
}

// A GIF of one pixel on a screen of `side` x `side`: a decoder paints the whole screen.
std::string gifWithScreen(int side) {
    std::string gif = "GIF89a";
    gif += char(side & 0xff);
    gif += char(side >> 8);
    gif += char(side & 0xff);
    gif += char(side >> 8);
    gif += std::string("\x80\x00\x00", 3); // a colour table of two, background 0
    gif += std::string("\xff\x00\x00\x00\x00\xff", 6);
    gif += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10); // one pixel at 0, 0
    gif += std::string("\x02\x02\x44\x01\x00\x3b", 6); // its index 0, then the trailer
    return gif;
}

// Each picture another file, laid out at 10 x 10.
std::string tinyPicturesPage(const std::string& prefix, const std::string& suffix, int count) {
    std::string body;
    for (int i = 1; i <= count; ++i)
        body += "<img src=\"" + prefix + std::to_string(i) + suffix + "\" width=10 height=10>";
    return "<!DOCTYPE html><html><body>" + body + "</body></html>";
}

std::string checkedInPage(const std::string& name) {
    std::ifstream in(std::string(ZEPA_TEST_DATA_DIR) + "/malformed/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Serves `body` as /<prefix>1<suffix> to /<prefix><count><suffix>, each a file of its own (spaces
// after its end), so that no cache can share them.
void serveCopies(FixtureServer& server, const std::string& prefix, const std::string& suffix, int count,
    const std::string& body, const std::string& type) {
    for (int i = 1; i <= count; ++i)
        server.addRoute("/" + prefix + std::to_string(i) + suffix,
            FixtureResponse::text(body + std::string(size_t(i), ' '), 200, type));
}

void loadPage(benchmark::State& state, const std::string& html, int pictures, Bodies bodies = Bodies::Same,
    const std::function<void(FixtureServer&)>& addRoutes = {}) {
    TempDir home;
    Sandbox::setHome(home.path());
    FixtureServer server;
    if (!server.start()) {
        state.SkipWithError("no loopback server");
        return;
    }
    const std::string big = plainPng(6324, 6324, 255, 0, 0);
    server.addRoute("/big.png", FixtureResponse::text(big, 200, "image/png"));
    if (bodies == Bodies::Distinct) serveCopies(server, "other", ".png", pictures, big, "image/png");
    server.addRoute(
        "/progressive.jpg", FixtureResponse::text(claimingProgressivePicture(), 200, "image/jpeg"));
    server.addRoute("/page.html", FixtureResponse::text(html, 200, "text/html; charset=utf-8"));
    if (addRoutes) addRoutes(server);
    int64_t peak = 0, start = 0;
    WebPagePictures::Work work;
    double cpuSeconds = 0;
    for (auto _ : state) {
        auto web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 480));
        start = residentBytes();
        peak = start;
        const double cpuStart = processCpuSeconds();
        web->loadRequest({server.url("page.html")});
        const bool done = RunLoop::main().runUntil(
            [&] {
                peak = std::max(peak, residentBytes());
                return !web->isLoading();
            },
            600);
        if (!done) state.SkipWithError("the page did not finish loading");
        RunLoop::main().runUntilIdle();
        peak = std::max(peak, residentBytes());
        cpuSeconds = processCpuSeconds() - cpuStart;
        work = web->pictureWork();
    }
    server.stop();
    state.counters["pictures"] = pictures;
    state.counters["resident_peak_MiB"] = double(peak) / (1 << 20);
    state.counters["growth_MiB"] = double(peak - start) / (1 << 20);
    state.counters["decodes"] = work.decodes;
    state.counters["source_Mpixels"] = double(work.sourcePixels) / 1e6;
    state.counters["cpu_s"] = cpuSeconds;
}

// loadPage() on a page of `count` copies of `body` shown small, each a file of its own.
void loadCopiesPage(benchmark::State& state, int count, const std::string& prefix, const std::string& suffix,
    const std::string& body, const std::string& type) {
    loadPage(state, tinyPicturesPage(prefix, suffix, count), count, Bodies::Same,
        [&](FixtureServer& server) { serveCopies(server, prefix, suffix, count, body, type); });
}

void BM_TinyPicturesCheckedInPage(benchmark::State& state) {
    loadPage(state, checkedInPage("html-many-huge-pictures.html"), 30);
}
BENCHMARK(BM_TinyPicturesCheckedInPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SamePicture256TimesCheckedInPage(benchmark::State& state) {
    loadPage(state, checkedInPage("html-same-huge-picture-256-times.html"), 256);
}
BENCHMARK(BM_SamePicture256TimesCheckedInPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DistinctTinyPictures(benchmark::State& state) {
    loadPage(state, distinctPicturesPage(int(state.range(0))), int(state.range(0)), Bodies::Distinct);
}
BENCHMARK(BM_DistinctTinyPictures)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PicturesAtTheirOwnSize(benchmark::State& state) {
    loadPage(state, wholePicturesPage(int(state.range(0))), int(state.range(0)));
}
BENCHMARK(BM_PicturesAtTheirOwnSize)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgressivePicturesClaimingAWholePicture(benchmark::State& state) {
    loadPage(state, progressivePicturesPage(int(state.range(0))), int(state.range(0)));
}
BENCHMARK(BM_ProgressivePicturesClaimingAWholePicture)
    ->Arg(256)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_InterlacedPngsDecodedWhole(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string interlaced = plainPng(4000, 4000, 255, 0, 0, 255, true);
    loadCopiesPage(state, count, "interlaced", ".png", interlaced, "image/png");
    state.counters["file_KB"] = double(interlaced.size()) / 1000;
}
BENCHMARK(BM_InterlacedPngsDecodedWhole)
    ->Arg(12)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GifsWithAHugeScreen(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string gif = gifWithScreen(4000);
    loadCopiesPage(state, count, "screen", ".gif", gif, "image/gif");
}
BENCHMARK(BM_GifsWithAHugeScreen)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GifsWithAFrameFarLargerThanTheirScreen(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string gif = testsupport::generatedGif(10, 10, {{.width = 6000, .height = 6000, .colour = 2}});
    loadCopiesPage(state, count, "frame", ".gif", gif, "image/gif");
    state.counters["file_KB"] = double(gif.size()) / 1000;
}
BENCHMARK(BM_GifsWithAFrameFarLargerThanTheirScreen)
    ->Arg(120)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Pages 1 to `count`, each showing picture N small, opened `apart` seconds one after another in
// one web view; the counters wait for every decode, those of the loads replaced too.
void openPagesOneAfterAnother(benchmark::State& state, const std::string& picture, const std::string& type) {
    const int count = int(state.range(0));
    TempDir home;
    Sandbox::setHome(home.path());
    FixtureServer server;
    if (!server.start()) return state.SkipWithError("no loopback server");
    const std::string suffix = type == "image/png" ? ".png" : ".gif";
    serveCopies(server, "picture", suffix, count, picture, type);
    for (int i = 1; i <= count; ++i)
        server.addRoute("/page" + std::to_string(i) + ".html",
            FixtureResponse::text("<!DOCTYPE html><html><body><img src=\"picture" + std::to_string(i) + suffix
                    + "\" width=10 height=10></body></html>",
                200, "text/html; charset=utf-8"));
    constexpr double kApart = 0.4;
    double seconds = 0;
    int64_t start = 0, peak = 0;
    bool reset = false;
    for (auto _ : state) {
        auto web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 480));
        malloc_trim(0);
        start = residentBytes();
        reset = resetPeakResidentBytes();
        const auto began = std::chrono::steady_clock::now();
        for (int i = 1; i <= count; ++i) {
            web->loadRequest({server.url("page" + std::to_string(i) + ".html")});
            if (i < count) RunLoop::main().runUntil([] { return false; }, kApart);
        }
        const bool done = RunLoop::main().runUntil(
            [&] {
                const PendingWork work = DispatchQueue::pendingWork();
                return !web->isLoading() && work.workerTasks == 0 && work.mainTasks == 0;
            },
            600);
        if (!done) state.SkipWithError("the pages did not finish loading");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        peak = peakResidentBytes();
    }
    server.stop();
    if (!reset) return state.SkipWithError("the kernel keeps the peak");
    state.counters["pages"] = count;
    state.counters["peak_growth_MiB"] = double(peak - start) / (1 << 20);
    state.counters["s"] = seconds;
}

void BM_PagesOfAnInterlacedPngOpenedOneAfterAnother(benchmark::State& state) {
    const std::string interlaced = plainPng(4000, 4000, 255, 0, 0, 255, true);
    openPagesOneAfterAnother(state, interlaced, "image/png");
}
BENCHMARK(BM_PagesOfAnInterlacedPngOpenedOneAfterAnother)
    ->Arg(12)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PagesOfAGifWithAHugeScreenOpenedOneAfterAnother(benchmark::State& state) {
    openPagesOneAfterAnother(state, gifWithScreen(4000), "image/gif");
}
BENCHMARK(BM_PagesOfAGifWithAHugeScreenOpenedOneAfterAnother)
    ->Arg(12)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
