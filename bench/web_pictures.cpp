// Memory of the web view while it loads a page of many tiny pictures that are each a 6324 x 6324
// PNG of about 150 KB under another query (the file tests/data/malformed/html-many-huge-pictures
// .html, 30 pictures, and the same made of 256), and of a page of 64 such pictures laid out at
// their own size; and of a page of 256 tiny pictures that are each a progressive JPEG of 144
// bytes claiming 20000 x 2000 (tests/data/malformed/picture-progressive-32000x32000.jpg with
// another size), whose decodes kept the coefficients of the whole picture, 2.3 GB in all. The
// counters give the resident memory sampled while the page loads, its growth over the start, and
// the pictures' count; the PNGs decoded whole took 160 MB each.

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"
#include "kit/imagecodec/tests/GeneratedPng.h"
#include "kit/uikit/UIWebView.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/JpegRows.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string tinyPicturesPage(int count) {
    std::string body;
    for (int i = 1; i <= count; ++i)
        body += "<img src=\"big.png?" + std::to_string(i) + "\" width=10 height=10>";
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

std::string checkedInPage() {
    std::ifstream in(
        std::string(ZEPA_TEST_DATA_DIR) + "/malformed/html-many-huge-pictures.html", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void loadPage(benchmark::State& state, const std::string& html, int pictures) {
    TempDir home;
    Sandbox::setHome(home.path());
    FixtureServer server;
    if (!server.start()) {
        state.SkipWithError("no loopback server");
        return;
    }
    server.addRoute("/big.png", FixtureResponse::text(plainPng(6324, 6324, 255, 0, 0), 200, "image/png"));
    server.addRoute(
        "/progressive.jpg", FixtureResponse::text(claimingProgressivePicture(), 200, "image/jpeg"));
    server.addRoute("/page.html", FixtureResponse::text(html, 200, "text/html; charset=utf-8"));
    int64_t peak = 0, start = 0;
    for (auto _ : state) {
        auto web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 480));
        start = residentBytes();
        peak = start;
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
    }
    server.stop();
    state.counters["pictures"] = pictures;
    state.counters["resident_peak_MiB"] = double(peak) / (1 << 20);
    state.counters["growth_MiB"] = double(peak - start) / (1 << 20);
}

void BM_TinyPicturesCheckedInPage(benchmark::State& state) {
    loadPage(state, checkedInPage(), 30);
}
BENCHMARK(BM_TinyPicturesCheckedInPage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TinyPictures(benchmark::State& state) {
    loadPage(state, tinyPicturesPage(int(state.range(0))), int(state.range(0)));
}
BENCHMARK(BM_TinyPictures)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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

} // namespace
