// Image kit and pixel engine: the face-skin filter on a camera-sized photo, the stack blur and
// the line-art filter on the comic crop.
#include "engine/CorePublicClass.h"
#include "engine/PXMagicComic.h"
#include "engine/StackBlur.h"
#include "engine/UIImage+ImageData.h"
#include "engine/UIImage+ImageProccess.h"
#include "kit/foundation/NSBundle.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace {

// The test portrait stretched to the size, or noise when the photo is not there.
std::shared_ptr<UIImage> photo(int width, int height) {
    auto portrait = UIImage::imageWithContentsOfFile(
        std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos/astronaut.png");
    if (portrait) return CorePublicClass::ResizeImage(*portrait, CGSizeMake(width, height));
    std::mt19937 random(1);
    std::vector<uint8_t> argb(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = i % 4 == 0 ? 255 : uint8_t(random());
    return UIImageImageData::imageWithARGBData(argb, width, height);
}

void BM_FaceSkinFilter(benchmark::State& state) {
    auto image = photo(1536, 2048);
    for (auto _ : state)
        benchmark::DoNotOptimize(UIImageImageProccess::imageProcessWithFaceSkinBase(*image));
    state.SetItemsProcessed(state.iterations() * 1536 * 2048);
}
BENCHMARK(BM_FaceSkinFilter)->Unit(benchmark::kMillisecond);

void BM_StackBlur(benchmark::State& state) {
    const int side = int(state.range(0)), radius = int(state.range(1));
    std::vector<uint8_t> plane(size_t(side) * size_t(side));
    std::mt19937 random(2);
    for (auto& v : plane)
        v = uint8_t(random());
    for (auto _ : state) {
        engine::stackBlur(plane.data(), side, side, radius);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_StackBlur)
    ->Args({360, 2})
    ->Args({360, 16})
    ->Args({360, 20})
    ->Args({2048, 8})
    ->Args({2048, 20})
    ->Unit(benchmark::kMicrosecond);

void comicFilter(benchmark::State& state, PXMagicComic comic) {
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    auto image = photo(480, 640);
    auto path = std::filesystem::temp_directory_path() / "zepa-bench-comic.png";
    // One call first, so the detector's models are loaded before the timing starts.
    (void)comic.KobuFilter(*image, CGRectMake(60, 185, 360, 360), path, 65, 31, 1);
    for (auto _ : state) {
        auto result = comic.KobuFilter(*image, CGRectMake(60, 185, 360, 360), path, 65, 31, 1);
        if (!result) state.SkipWithError("the filter answered nil (textures missing?)");
        benchmark::DoNotOptimize(result);
    }
    std::filesystem::remove(path);
}

// The whole call as the camera screen makes it, with the platform detector's eye search.
void BM_CartoonFilter(benchmark::State& state) {
    comicFilter(state, PXMagicComic());
}
BENCHMARK(BM_CartoonFilter)->Unit(benchmark::kMillisecond);

// Without the eye search: crop, line alpha, PNG write and read-back.
void BM_CartoonFilterNoDetector(benchmark::State& state) {
    comicFilter(state, PXMagicComic([](const std::shared_ptr<CIImage>&) {
        return std::optional<std::vector<CIFaceFeature>>(std::vector<CIFaceFeature> {});
    }));
}
BENCHMARK(BM_CartoonFilterNoDetector)->Unit(benchmark::kMillisecond);

} // namespace
