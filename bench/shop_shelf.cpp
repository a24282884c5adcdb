// What one redraw of a shop shelf costs while a download's progress bar moves over it: only
// the bar's small rectangle is redrawn, yet the shelf's background picture is asked for by name
// each time. Arg: the budget of decoded named pictures in MiB (0 keeps none, so every redraw
// decodes the PNG again). core_pct_at_60fps is the share of one core at 60 redraws a second.

#include "content/StickerShopLayout.h"
#include "kit/coregraphics/CGContext.h"
#include "kit/foundation/NSBundle.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void BM_ShelfRedrawUnderProgressBar(benchmark::State& state) {
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    UIImage::setNamedImageCacheLimit(size_t(state.range(0)) << 20);
    auto shelf = std::make_shared<StickerShopDecorationView>(
        StickerShopLayout::imageNameForKind(StickerShopLayout::kFreeKind));
    shelf->setFrame(CGRect {{0, 0}, {320, 125}});
    auto context = CGContext::createNativeImageContext(CGSize {320, 125}, 2);
    cairo_t* cr = context->cairo();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        cairo_save(cr);
        cairo_rectangle(cr, 20, 104, 80, 6); // the progress bar of one item
        cairo_clip(cr);
        UIGraphicsPushContext(context);
        ViewRenderer::drawView(*context, *shelf);
        UIGraphicsPopContext();
        cairo_restore(cr);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["core_pct_at_60fps"] = seconds / double(state.iterations()) * 60 * 100;
    UIImage::setNamedImageCacheLimit(UIImage::kNamedImageCacheBudget);
}
BENCHMARK(BM_ShelfRedrawUnderProgressBar)->Arg(0)->Arg(48)->Unit(benchmark::kMicrosecond);

} // namespace
