// Parsing the JSON documents the app fetches (ads, shop, push): time and the most memory a parse
// holds at once beside its text, for documents of the size each kind is capped at and for the
// 16 MiB every document could once be. Memory is counted by this program's own operator new.
// A text whose values would take more than four times its size is refused part way: its figures
// are those of the refusal (refused = 1). The machine's load average stands beside the figures,
// as times taken on a busy machine say little.
#include "kit/foundation/JSON.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<int64_t> s_live {0};
std::atomic<int64_t> s_peak {0};

void counted(void* pointer) {
    if (!pointer) return;
    const int64_t live = s_live += int64_t(malloc_usable_size(pointer));
    int64_t peak = s_peak.load();
    while (live > peak && !s_peak.compare_exchange_weak(peak, live)) { }
}

} // namespace

void* operator new(size_t size) {
    void* pointer = std::malloc(std::max<size_t>(size, 1));
    if (!pointer) throw std::bad_alloc();
    counted(pointer);
    return pointer;
}

void operator delete(void* pointer) noexcept {
    if (pointer) s_live -= int64_t(malloc_usable_size(pointer));
    std::free(pointer);
}

void operator delete(void* pointer, size_t) noexcept {
    operator delete(pointer);
}

namespace {

constexpr size_t kKiB = 1024;

// Ad records as the ad host writes them: ids, addresses, a Chinese title, weights and versions.
std::string adDocument(size_t bytes) {
    std::string records;
    for (int i = 0; records.size() < bytes; ++i) {
        if (i > 0) records += ",";
        const std::string id = std::to_string(i);
        records += R"({"id":")" + id + R"(","pic":"https://ads.example.com/pictures/)" + id
            + R"(.jpg","url":"https://ads.example.com/landing?id=)" + id
            + R"(","title":"新表情包限时免费","weight":)" + std::to_string(i % 10)
            + R"(,"aftershowweight":1,"minversion":"1.0","maxversion":"9.9"})";
    }
    return R"({"index":{"info":[)" + records + "]}}";
}

// The costliest text per byte: an array of one-digit numbers.
std::string denseDocument(size_t bytes) {
    std::string text = "[0";
    while (text.size() + 2 < bytes)
        text += ",0";
    return text + "]";
}

void parse(benchmark::State& state, const std::string& text) {
    int64_t peak = 0;
    bool refused = false;
    for (auto _ : state) {
        s_peak = s_live.load();
        const int64_t before = s_live.load();
        auto value = JSON::parse(text);
        refused = !value;
        peak = s_peak.load() - before;
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["peak_MiB"] = double(peak) / double(kKiB * kKiB);
    state.counters["peak_per_byte"] = double(peak) / double(text.size());
    state.counters["refused"] = refused ? 1 : 0;
    double load = 0;
    if (getloadavg(&load, 1) == 1) state.counters["load_1min"] = load;
}

void BM_AdDocument(benchmark::State& state) {
    parse(state, adDocument(size_t(state.range(0)) * kKiB));
}
// 256 KiB is the ad document's cap; 16 MiB every document's before the caps.
BENCHMARK(BM_AdDocument)->Arg(16)->Arg(256)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);

void BM_DenseDocument(benchmark::State& state) {
    parse(state, denseDocument(size_t(state.range(0)) * kKiB));
}
BENCHMARK(BM_DenseDocument)->Arg(64)->Arg(512)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);

} // namespace
