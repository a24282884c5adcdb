// Saving a comic portrait (drawing the 640 x 853 canvas from its model, then the JPEG at 0.9),
// and the line-art face of a 240 x 320 photo through the cartoon filter with its face search.

#include "comic/ComicLook.h"
#include "comic/ComicManager.h"
#include "engine/PXMagicComic.h"
#include "kit/foundation/NSBundle.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

std::shared_ptr<UIImage> scaledPhoto(CGSize size) {
    auto photo = UIImage::imageWithContentsOfFile(std::string(ZEPA_TEST_DATA_DIR) + "/photos/astronaut.png");
    if (!photo) return nullptr;
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    // The middle of the square photo, the face's height kept, as a 3:4 portrait.
    const double side = photo->size().height;
    const double width = side * size.width / size.height;
    photo->drawInRect(
        CGRectMake(-(side - width) / 2 * size.height / side, 0, side * size.height / side, size.height));
    auto scaled = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return scaled;
}

ComicLook portraitLook(bool artworkLoaded) {
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    auto manager = ComicManager::create();
    auto portrait = manager->portraitAt(0, 0);
    if (!portrait) return {};
    auto face = scaledPhoto(CGSize {360, 360});
    auto artwork = artworkLoaded && portrait->portraitImagePath()
        ? UIImage::imageWithContentsOfFile(*portrait->portraitImagePath())
        : nullptr;
    return ComicLook::of(
        *portrait, artwork, face, manager->selectedHairImage(), manager->selectedFeatureImage());
}

} // namespace

static void BM_SavePortrait(benchmark::State& state) {
    const bool artworkLoaded = state.range(0) != 0;
    ComicLook look = portraitLook(artworkLoaded);
    if (!look.portraitImagePath) state.SkipWithError("the bundle has no comic portrait");
    for (auto _ : state) {
        auto image = look.render();
        auto jpeg = UIImageJPEGRepresentation(*image, 0.9);
        if (jpeg.empty()) state.SkipWithError("no JPEG");
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.SetLabel(artworkLoaded ? "artwork loaded" : "artwork read from its file");
}
BENCHMARK(BM_SavePortrait)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

static void BM_LineArtFace(benchmark::State& state) {
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    auto photo = scaledPhoto(CGSize {240, 320});
    if (!photo) state.SkipWithError("no test photo");
    const auto path = std::filesystem::temp_directory_path() / "zepa-bench-comicFaceImage.png";
    PXMagicComic comic;
    // The detector's models load once per process, before the first face; not counted here.
    benchmark::DoNotOptimize(comic.KobuFilter(*photo, CGRectMake(0, 0, 240, 320), path, 65, 31, 1));
    for (auto _ : state) {
        auto face = comic.KobuFilter(*photo, CGRectMake(0, 0, 240, 320), path, 65, 31, 1);
        if (!face) state.SkipWithError("the filter gave no face");
        benchmark::DoNotOptimize(face.get());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LineArtFace)->Unit(benchmark::kMillisecond);

// The same filter with the face search left out (no eyes found): what the line drawing costs.
static void BM_LineArtFaceWithoutFaceSearch(benchmark::State& state) {
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    auto photo = scaledPhoto(CGSize {240, 320});
    if (!photo) state.SkipWithError("no test photo");
    const auto path = std::filesystem::temp_directory_path() / "zepa-bench-comicFaceImage-nf.png";
    PXMagicComic comic([](const std::shared_ptr<CIImage>&) { return std::vector<CIFaceFeature> {}; });
    for (auto _ : state) {
        auto face = comic.KobuFilter(*photo, CGRectMake(0, 0, 240, 320), path, 65, 31, 1);
        if (!face) state.SkipWithError("the filter gave no face");
        benchmark::DoNotOptimize(face.get());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LineArtFaceWithoutFaceSearch)->Unit(benchmark::kMillisecond);
