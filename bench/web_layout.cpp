// Web page parsing and layout: pages whose tables nest deeply (each table level multiplied the
// time before deep tables were flattened), whether markup or a style sheet makes them tables,
// other boxes that nest, long selectors over deep elements, and pages of about 1 MiB.
#include "kit/web/WebDocument.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string repeated(const std::string& unit, int64_t count) {
    std::string out;
    for (int64_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

// A page of about 1 MiB made of copies of one piece.
std::string megabyteOf(const std::string& piece) {
    return repeated(piece, (1 << 20) / int64_t(piece.size()));
}

const std::string kParagraph = "<p>Some words in a paragraph, 中文文字 too.</p>\n";

void layOut(benchmark::State& state, const std::string& html) {
    for (auto _ : state) {
        auto document = WebDocument::create(html, "http://127.0.0.1/page.html");
        if (!document) {
            state.SkipWithError("page refused");
            return;
        }
        benchmark::DoNotOptimize((*document)->layout(320, 480));
    }
}

void BM_NestedTables(benchmark::State& state) {
    layOut(state, repeated("<table><tr><td>", state.range(0)) + "x");
}
BENCHMARK(BM_NestedTables)->DenseRange(2, 10, 2)->Arg(18)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_NestedStyledTables(benchmark::State& state) {
    layOut(
        state, repeated("<div style='display:table'><div style='display:table-cell'>", state.range(0)) + "x");
}
BENCHMARK(BM_NestedStyledTables)->Arg(4)->Arg(18)->Unit(benchmark::kMillisecond);

// Tables a style sheet makes: divs as cells, list items as tables.
void BM_NestedStyleSheetCells(benchmark::State& state) {
    layOut(state, "<style>div{display:table-cell}</style>" + repeated("<div>", state.range(0)) + "x");
}
BENCHMARK(BM_NestedStyleSheetCells)->Arg(4)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_NestedListItemTables(benchmark::State& state) {
    layOut(state, "<style>li{display:table}</style>" + repeated("<ul><li>", state.range(0)) + "x");
}
BENCHMARK(BM_NestedListItemTables)->Arg(4)->Arg(13)->Arg(250)->Unit(benchmark::kMillisecond);

// About 1 MiB of style-sheet cells nested this deep, one after another.
void BM_MegabyteOfStyleSheetCells(benchmark::State& state) {
    const int64_t levels = state.range(0);
    layOut(state,
        "<style>div{display:table-cell}</style>"
            + megabyteOf(repeated("<div>", levels) + "x" + repeated("</div>", levels)));
}
BENCHMARK(BM_MegabyteOfStyleSheetCells)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NestedInlineBlocks(benchmark::State& state) {
    layOut(state, repeated("<span style='display:inline-block'>", state.range(0)) + "x");
}
BENCHMARK(BM_NestedInlineBlocks)->Arg(4)->Arg(18)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_NestedFloats(benchmark::State& state) {
    layOut(state, repeated("<div style='float:left'>", state.range(0)) + "x");
}
BENCHMARK(BM_NestedFloats)->Arg(4)->Arg(18)->Arg(100)->Unit(benchmark::kMillisecond);

// Rules whose selectors chain the most parts allowed, over elements nested 500 deep: the engine
// tries every way to match a selector to an element's ancestors.
void BM_LongSelectorsOverDeepElements(benchmark::State& state) {
    const std::string rule = repeated("div ", 8) + "{color:red}\n";
    layOut(state, "<style>" + repeated(rule, state.range(0)) + "</style>" + repeated("<div>", 500) + "x");
}
BENCHMARK(BM_LongSelectorsOverDeepElements)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// About 1 MiB of paragraphs inside tables nested this deep.
void BM_MegabyteInsideTables(benchmark::State& state) {
    layOut(state, repeated("<table><tr><td>", state.range(0)) + megabyteOf(kParagraph));
}
BENCHMARK(BM_MegabyteInsideTables)->Arg(0)->Arg(4)->Arg(18)->Unit(benchmark::kMillisecond)->Iterations(1);

// About 1 MiB of tables nested this deep, one after another.
void BM_MegabyteOfNestedTables(benchmark::State& state) {
    const int64_t levels = state.range(0);
    layOut(state,
        megabyteOf(repeated("<table><tr><td>", levels) + "x" + repeated("</td></tr></table>", levels)));
}
BENCHMARK(BM_MegabyteOfNestedTables)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
