// The GIF writer against Pillow's fast octree with Floyd-Steinberg dithering on the same frames:
// 12 x 240 x 240 and 30 x 480 x 480 sticker frames (the test portrait on a rounded card with soft
// edges and a moving translucent prop). Pillow runs once per size in a /usr/bin/python3 child (where Debian
// puts Pillow) that times only its own quantize and save; the counters give both costs per pixel and the
// ratio. Pillow's fast octree maps pixels without diffusing the error (it ignores the dither it is asked
// for: the indexes come out the same without it), while ours diffuses every pixel's error, so each of our
// pixels waits for the colour chosen for the one before it. cpus counts the CPUs the process may use
// (the writer runs at most that many encoding threads).

#include "bench/BenchFolder.h"
#include "engine/PXGIF.h"
#include "engine/UIImage+ImageData.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <string>
#include <vector>

namespace {

constexpr int kPillowRuns = 5;

double processCpuSeconds() {
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<PXGIFFrame> stickerFrames(int count, int side) {
    auto photo = UIImage::imageWithContentsOfFile(
        std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos/astronaut.png");
    std::vector<PXGIFFrame> frames;
    for (int i = 0; i < count; ++i) {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(side, side), true, 1);
        if (photo) photo->drawInRect(CGRectMake(-side * 0.1 - i * 2, i, side * 1.3, side * 1.3));
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        PXGIFFrame frame {UIImageImageData::ARGBData(*image), side, side};
        const double half = side / 2.0, propX = side * (0.1 + 0.06 * (i % 12)), propY = side * 0.85;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                uint8_t* p = &frame.argb[(static_cast<size_t>(y) * side + x) * 4];
                double cx = (x - half) / (half - 2), cy = (y - half) / (half - 2);
                double card = std::clamp((1 - (cx * cx * cx * cx + cy * cy * cy * cy)) * side / 8, 0.0, 1.0);
                p[0] = static_cast<uint8_t>(card * 255);
                double px = (x - propX) / (side * 0.12), py = (y - propY) / (side * 0.08);
                if (px * px + py * py < 1) {
                    p[0] = 230;
                    p[1] = 255;
                    p[2] = static_cast<uint8_t>(90 + i * 5);
                    p[3] = 30;
                }
            }
        frames.push_back(std::move(frame));
    }
    return frames;
}

const char* kPillowScript = R"(
import io, sys, time
from PIL import Image
path, count, side, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
raw = open(path, 'rb').read()
size = side * side * 4
frames = [Image.frombytes('RGBA', (side, side), raw[i * size:(i + 1) * size]) for i in range(count)]
best = None
for _ in range(runs):
    start = time.perf_counter()
    q = [f.quantize(colors=256, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.FLOYDSTEINBERG)
         for f in frames]
    out = io.BytesIO()
    q[0].save(out, format='GIF', save_all=True, append_images=q[1:], duration=80, loop=0, disposal=2)
    t = time.perf_counter() - start
    best = t if best is None or t < best else best
print(best)
)";

// Pillow's best time in seconds on the same frames (as straight RGBA), or a negative number.
double pillowSeconds(const std::vector<PXGIFFrame>& frames, int side) {
    const bench::BenchFolder folder("zepa-bench-pillow");
    if (folder.path().empty()) return -1;
    {
        std::ofstream raw(folder / "frames.rgba", std::ios::binary);
        for (const auto& frame : frames)
            for (size_t i = 0; i < frame.argb.size(); i += 4) {
                const char rgba[] = {char(frame.argb[i + 1]), char(frame.argb[i + 2]),
                    char(frame.argb[i + 3]), char(frame.argb[i])};
                raw.write(rgba, 4);
            }
        std::ofstream(folder / "pillow.py") << kPillowScript;
    }
    std::string command = "/usr/bin/python3 " + (folder / "pillow.py").string() + " "
        + (folder / "frames.rgba").string() + " " + std::to_string(frames.size()) + " " + std::to_string(side)
        + " " + std::to_string(kPillowRuns);
    double seconds = -1;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
        pclose(pipe);
    }
    return seconds;
}

void BM_GifAgainstPillow(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0)), side = static_cast<int>(state.range(1));
    const auto frames = stickerFrames(count, side);
    const double pillow = pillowSeconds(frames, side);
    if (pillow <= 0) state.SkipWithError("python3 with Pillow did not answer");
    const bench::BenchFolder folder("zepa-bench-ours");
    if (folder.path().empty()) state.SkipWithError("no temporary folder");
    const auto path = folder / "ours.gif";
    double best = 1e30, bestCpu = 1e30;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        auto start = std::chrono::steady_clock::now();
        PXGIF writer;
        bool written = writer.saveFrames(
            frames.size(),
            [&](size_t i, PXGIFFrame& frame) {
                frame = frames[i];
                return true;
            },
            path.string(), 8, side, side);
        if (!written) state.SkipWithError("the GIF was not written");
        best
            = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        bestCpu = std::min(bestCpu, processCpuSeconds() - cpuStart);
    }
    const double pixels = static_cast<double>(count) * side * side;
    state.counters["ours_ns_per_px"] = best * 1e9 / pixels;
    state.counters["ours_cpu_ns_per_px"] = bestCpu * 1e9 / pixels;
    state.counters["pillow_ns_per_px"] = pillow * 1e9 / pixels;
    state.counters["pillow_over_ours"] = pillow / best;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0) state.counters["cpus"] = CPU_COUNT(&cpus);
}

} // namespace

BENCHMARK(BM_GifAgainstPillow)->Args({12, 240})->Args({30, 480})->Unit(benchmark::kMillisecond)->MinTime(2.0);
