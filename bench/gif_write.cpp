// Writes the 12 frames of the benchmark sticker as its animated GIF.

#include "bench/BenchFolder.h"
#include "bench/StickerScene.h"
#include "engine/PXExpressInterface.h"
#include "engine/PXGIF.h"

#include <benchmark/benchmark.h>

// The template and head mask are written and rendered once, before the loop, so each iteration
// times only GifSaveUIImage encoding the rendered frames at 240 x 240 with the template's frame
// delay.
static void BM_WriteStickerGif(benchmark::State& state) {
    const bench::BenchFolder folder("zepa-bench-gif");
    TemplateWriter::writeFile(folder / "sticker.efc", bench::stickerTemplate());
    TemplateWriter::writeFile(folder / "mask.png", UIImagePNGRepresentation(*bench::headMask()));
    PXExpressInterface express;
    express.LoadExpressFile(bench::faceImages(), folder / "sticker.efc", folder / "mask.png");
    std::vector<std::shared_ptr<UIImage>> frames;
    for (int i = 0; i < express.getResultCount(); ++i)
        frames.push_back(express.getResultData(i));
    if (frames.size() != 12) state.SkipWithError("the template made no frames");
    for (auto _ : state) {
        PXGIF writer;
        if (!writer.GifSaveUIImage(
                frames, (folder / "sticker.gif").string(), express.getDeltaTime(), CGSizeMake(240, 240)))
            state.SkipWithError("the GIF was not written");
    }
    // Every iteration writes the same sticker.gif again, so this is the size of the file the last
    // iteration left.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(folder / "sticker.gif"));
}
BENCHMARK(BM_WriteStickerGif)->Unit(benchmark::kMillisecond);
