// Renders one realistic sticker (12 frames of 240 x 240) from its template file, frames read out.

#include "bench/StickerScene.h"
#include "engine/PXExpressInterface.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

// Template and mask are written once; each iteration builds a new PXExpressInterface and loads
// them, so reading the template, rendering every frame and reading each frame out are all timed.
static void BM_RenderSticker(benchmark::State& state) {
    auto faces = bench::faceImages();
    auto folder = std::filesystem::temp_directory_path() / "zepa-bench-render";
    std::filesystem::create_directories(folder);
    TemplateWriter::writeFile(folder / "sticker.efc", bench::stickerTemplate());
    TemplateWriter::writeFile(folder / "mask.png", UIImagePNGRepresentation(*bench::headMask()));
    for (auto _ : state) {
        PXExpressInterface express;
        express.LoadExpressFile(faces, folder / "sticker.efc", folder / "mask.png");
        if (express.getResultCount() != 12) state.SkipWithError("the template made no frames");
        for (int i = 0; i < express.getResultCount(); ++i)
            benchmark::DoNotOptimize(express.getResultData(i));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RenderSticker)->Unit(benchmark::kMillisecond);
