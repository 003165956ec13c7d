// The notice attach on the send path and event recording on input paths both run for every
// message or refused command, so their cost is watched here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/manual_clock.h"
#include "host/notices/host_event_log.h"
#include "host/notices/remote_notice.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

void BM_WithNoticeOnCatalogueError(benchmark::State& state) {
  const nlohmann::json message = {{"type", "error"},
                                  {"message", "Érvénytelen vagy túl gyakori parancs."}};
  for (auto _ : state) {
    nlohmann::json sent = RemoteNotice::withNotice(message);
    benchmark::DoNotOptimize(sent);
  }
}
BENCHMARK(BM_WithNoticeOnCatalogueError);

void BM_WithNoticeOnPlainMessage(benchmark::State& state) {
  const nlohmann::json message = {{"type", "cursor"},     {"cursorSequence", 812},
                                  {"cursorX", 0.4182},    {"cursorY", 0.7731},
                                  {"displayWidth", 2560}, {"displayHeight", 1440}};
  for (auto _ : state) {
    nlohmann::json sent = RemoteNotice::withNotice(message);
    benchmark::DoNotOptimize(sent);
  }
}
BENCHMARK(BM_WithNoticeOnPlainMessage);

// Distinct texts one second apart, each returning long after its window: every call records.
void BM_RecordFreshTexts(benchmark::State& state) {
  ManualClock clock;
  HostEventLog log(clock);
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) texts.push_back("Display switched to output " + std::to_string(i));
  std::size_t next = 0;
  for (auto _ : state) {
    clock.advance(1s);
    log.record(texts[next], 5s);
    next = (next + 1) % texts.size();
  }
}
BENCHMARK(BM_RecordFreshTexts);

// The same refusal many times a second: all but the first are suppressed.
void BM_RecordSuppressedRepeat(benchmark::State& state) {
  ManualClock clock;
  HostEventLog log(clock);
  log.record("Input refused: accessibility permission missing", 10s);
  for (auto _ : state) log.record("Input refused: accessibility permission missing", 10s);
}
BENCHMARK(BM_RecordSuppressedRepeat);

}  // namespace
}  // namespace tovrane
