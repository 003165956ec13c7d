// Loading every shipped interface table (all 75 languages) as the first lookup does, the memory
// the loaded tables take, and one lookup afterwards.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "l10n/translations.h"

namespace tovrane {
namespace {

std::size_t heapInUse() { return mallinfo2().uordblks; }

void BM_LoadAllTables(benchmark::State& state) {
  const auto root = resourcesDirectory();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    Translations translations(root);
    bytes = heapInUse() - before;
    benchmark::DoNotOptimize(translations.problems());
  }
  state.counters["heap_KB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_LoadAllTables)->Unit(benchmark::kMillisecond);

void BM_LookupAfterLoading(benchmark::State& state) {
  const Translations translations(resourcesDirectory());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        translations.lookup(l10n::StringsTable::host, "Beállítások", AppLanguage::ja));
  }
}
BENCHMARK(BM_LookupAfterLoading);

}  // namespace
}  // namespace tovrane
