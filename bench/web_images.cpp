// What pictures from servers cost on the roads that keep them for a screen (shop icons, the ad
// tile) and what one whole decode costs.
//
// A GIF of 25 KB whose screen is 10 x 10 and whose one frame is 6000 x 6000, as a packet icon
// and as the ad tile: the decoder held the frame's 36 million pixels however small its screen, 34 MB.
// Forty animated shop icons, each a 1000 x 1000 GIF of four frames, kept every frame whole: 16 MB
// an icon for an 80-point cell. A one-frame 2000 x 2000 GIF as a shop icon was decoded whole,
// then again shrunk. A shop icon of 23 KB, a 2000 x 2000 canvas and 1,000 frames of one pixel,
// painted each frame on the whole canvas and shrank the whole canvas again. A 4000 x 4000 PNG
// decoded whole, and an interlaced one decoded towards a small box. Counters: peak_growth_MiB,
// what the process held at its peak over what it held before (the kernel's high-water mark,
// started over before each run); kept_MiB, what the decoded pictures hold.
//
// Before, then now: the GIF of a huge frame 838 ms and +34 MiB as a packet icon, refused from its
// headers in under a millisecond; forty animated icons 610 MiB kept, 68 MiB; the one-frame GIF
// 503 ms, 122 ms; the whole PNG 724 ms (most of it faulting in 64 MB of fresh pages), 173 ms; the
// interlaced PNG 967 ms and +61 MiB, 103 ms and +0.1 MiB; the icon of tiny frames 14 s of CPU,
// 0.12 s (forty of them 1.7 s, keeping 125 MiB of frames as their budget allows).

#include "tests/support/GeneratedGif.h"

#include "kit/helpers/WebImageDownloader.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/imagecodec/tests/GeneratedPng.h"
#include "tests/support/ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <span>
#include <string>
#include <vector>

namespace {

std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Starts the high-water mark over; the counters then read the growth of a run over it.
class PeakGrowth {
public:
    PeakGrowth() {
        malloc_trim(0);
        m_start = residentBytes();
        m_reset = resetPeakResidentBytes();
    }
    void report(benchmark::State& state) const {
        if (!m_reset) return state.SkipWithError("the kernel keeps the peak");
        state.counters["peak_growth_MiB"] = double(peakResidentBytes() - m_start) / (1 << 20);
    }

private:
    int64_t m_start {0};
    bool m_reset {false};
};

std::string gifWithAHugeFrame() {
    return testsupport::generatedGif(10, 10, {{.width = 6000, .height = 6000, .colour = 2}});
}

void decodeAs(benchmark::State& state, const std::string& file, const WebImageLimits& limits) {
    PeakGrowth peak;
    bool decoded = false;
    for (auto _ : state) {
        auto image = WebImage::decode(bytesOf(file), limits);
        decoded = bool(image);
        benchmark::DoNotOptimize(image);
    }
    peak.report(state);
    state.counters["decoded"] = decoded;
    state.counters["file_KB"] = double(file.size()) / 1000;
}

void BM_PacketIconGifWithAFrameLargerThanItsScreen(benchmark::State& state) {
    // The maker's strip decodes a packet's icon towards its 70-point box.
    const std::string file = gifWithAHugeFrame();
    const ShownPicture rule = ShownPicture::inBox({70, 70});
    PeakGrowth peak;
    bool decoded = false;
    for (auto _ : state) {
        auto image = rule.decodeQuietly(bytesOf(file));
        decoded = bool(image);
        benchmark::DoNotOptimize(image);
    }
    peak.report(state);
    state.counters["decoded"] = decoded;
}
BENCHMARK(BM_PacketIconGifWithAFrameLargerThanItsScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AdTileGifWithAFrameLargerThanItsScreen(benchmark::State& state) {
    decodeAs(state, gifWithAHugeFrame(), WebImageLimits::tile());
}
BENCHMARK(BM_AdTileGifWithAFrameLargerThanItsScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OneFrameGifShopIcon(benchmark::State& state) {
    decodeAs(state, testsupport::generatedGif(2000, 2000, {{.width = 2000, .height = 2000, .colour = 1}}),
        WebImageLimits::thumbnail());
}
BENCHMARK(BM_OneFrameGifShopIcon)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AnimatedShopIcons(benchmark::State& state) {
    const int count = int(state.range(0));
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        std::vector<testsupport::GifFrameSpec> frames;
        for (int f = 0; f < 4; ++f)
            frames.push_back({.width = 1000, .height = 1000, .colour = f});
        files.push_back(testsupport::generatedGif(1000, 1000, frames) + std::string(size_t(i), ' '));
    }
    PeakGrowth peak;
    size_t kept = 0;
    int shown = 0;
    for (auto _ : state) {
        // Every icon of the shop held at once, as its cells hold them.
        std::vector<std::shared_ptr<const WebImage>> icons;
        for (const std::string& file : files)
            if (auto icon = WebImage::decode(bytesOf(file), WebImageLimits::thumbnail()))
                icons.push_back(*icon);
        kept = 0;
        shown = 0;
        for (const auto& icon : icons) {
            kept += icon->decodedBytes();
            shown += icon->isAnimated() ? 1 : 0;
        }
    }
    peak.report(state);
    state.counters["kept_MiB"] = double(kept) / (1 << 20);
    state.counters["animated"] = shown;
}
BENCHMARK(BM_AnimatedShopIcons)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

// Shop icons of 23 KB each: a 2000 x 2000 canvas and 1,000 frames of one pixel.
void BM_ShopIconsOfTinyFramesOnAHugeCanvas(benchmark::State& state) {
    std::vector<testsupport::GifFrameSpec> dots;
    for (int i = 0; i < 1000; ++i)
        dots.push_back({.left = (i * 37) % 2000, .top = (i * 53) % 2000, .colour = i % 4});
    const std::string icon = testsupport::generatedGif(2000, 2000, dots);
    std::vector<std::string> files;
    for (int i = 0; i < int(state.range(0)); ++i)
        files.push_back(icon + std::string(size_t(i), ' '));
    PeakGrowth peak;
    size_t frames = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<const WebImage>> icons;
        for (const std::string& file : files)
            if (auto decoded = WebImage::decode(bytesOf(file), WebImageLimits::thumbnail()))
                icons.push_back(*decoded);
        frames = 0;
        for (const auto& decoded : icons)
            frames += decoded->frames.size();
    }
    peak.report(state);
    state.counters["file_KiB"] = double(icon.size()) / 1024;
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_ShopIconsOfTinyFramesOnAHugeCanvas)
    ->Arg(1)
    ->Arg(40)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_WholePngDecode(benchmark::State& state) {
    const std::string png = plainPng(4000, 4000, 40, 80, 120);
    PeakGrowth peak;
    for (auto _ : state) {
        auto decoded = ImageCodec::decode(bytesOf(png));
        benchmark::DoNotOptimize(decoded);
    }
    peak.report(state);
}
BENCHMARK(BM_WholePngDecode)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_InterlacedPngShownSmall(benchmark::State& state) {
    const std::string png = plainPng(4000, 4000, 255, 0, 0, 255, true);
    PeakGrowth peak;
    for (auto _ : state) {
        auto decoded = ImageCodec::decode(bytesOf(png), 100);
        benchmark::DoNotOptimize(decoded);
    }
    peak.report(state);
}
BENCHMARK(BM_InterlacedPngShownSmall)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
