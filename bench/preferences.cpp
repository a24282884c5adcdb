// Reading and writing the preferences file with one long list in it: reading such a list once
// took time quadratic in its length.
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

// The process id in the name keeps two benchmark processes running at once from sharing one file.
std::filesystem::path benchFile() {
    return std::filesystem::temp_directory_path()
        / ("zepa-bench-prefs-" + std::to_string(::getpid()) + ".plist");
}

// The integers 0 to count - 1 as one array, reserved up front so building it does no reallocation.
Value longList(int64_t count) {
    Value::Array list;
    list.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        list.emplace_back(i);
    return Value(std::move(list));
}

// The file is written once outside the loop, so each iteration times only constructing the
// defaults from the long file and reading one bool. SetComplexityN with the list length lets
// Complexity() fit the growth over 1024 to 65536 entries.
void BM_ReadPreferencesWithALongList(benchmark::State& state) {
    const auto file = benchFile();
    {
        // The inner scope ends this writer before any reader opens the file.
        NSUserDefaults defaults(file);
        defaults.setObject(longList(state.range(0)), "list");
        defaults.setBool(true, "AutoSaveCameraPhoto");
        if (!defaults.synchronize()) state.SkipWithError("cannot write the file");
    }
    for (auto _ : state) {
        NSUserDefaults defaults(file);
        benchmark::DoNotOptimize(defaults.boolForKey("AutoSaveCameraPhoto"));
    }
    std::filesystem::remove(file);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadPreferencesWithALongList)->Range(1 << 10, 1 << 16)->Complexity();

// The counter gives each iteration a new value, so every synchronize has a changed key to write
// beside a list of 16 or 16384 entries.
void BM_SetAndSynchronizeOneKey(benchmark::State& state) {
    const auto file = benchFile();
    NSUserDefaults defaults(file);
    defaults.setObject(longList(state.range(0)), "list");
    int64_t n = 0;
    for (auto _ : state) {
        defaults.setInteger(++n, "HeadMaskLastIndex");
        benchmark::DoNotOptimize(defaults.synchronize());
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_SetAndSynchronizeOneKey)->Arg(16)->Arg(1 << 14);

} // namespace
