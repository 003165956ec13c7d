// What the relay does with each agent message before it reaches the phones: title and body from
// the payload and their cleaning. Goals: a typical hook payload within 50 µs, a 16 KB one (the
// most the relay reads) within 1 ms.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "notify/notify_relay_policy.h"

namespace tovrane {
namespace {

// What Claude Code hands its PermissionRequest hook.
std::string typicalHookPayload() {
  return nlohmann::json{
      {"session_id", "8f3c2a1e-5b7d-4e9f-a0c6-2d1b3e4f5a6b"},
      {"transcript_path", "/home/anna/.claude/projects/-home-anna-src-app/8f3c2a1e.jsonl"},
      {"cwd", "/home/anna/src/app"},
      {"hook_event_name", "PermissionRequest"},
      {"tool_name", "Bash"},
      {"tool_input",
       {{"command", "cmake --build build --target all -j8 && ctest --test-dir build"},
        {"description", "Build and run the tests"}}}}
      .dump();
}

// A Codex turn whose last message fills the relay's read: mixed scripts, line breaks, tabs.
std::string sixteenKilobytePayload() {
  const std::string piece =
      "Átírtam a modult;\tа тесты проходят. 测试通过 ✅\nNext: review the diff. ";
  std::string message;
  while (message.size() < 16'000) message += piece;
  return nlohmann::json{{"type", "agent-turn-complete"}, {"last-assistant-message", message}}
      .dump();
}

void BM_ContentOfTypicalHookPayload(benchmark::State& state) {
  const auto payload = typicalHookPayload();
  for (auto _ : state) benchmark::DoNotOptimize(NotifyRelayPolicy::content("claude", payload));
}
BENCHMARK(BM_ContentOfTypicalHookPayload)->Unit(benchmark::kMicrosecond);

void BM_ContentOfSixteenKilobytePayload(benchmark::State& state) {
  const auto payload = sixteenKilobytePayload();
  state.counters["bytes"] = static_cast<double>(payload.size());
  for (auto _ : state) benchmark::DoNotOptimize(NotifyRelayPolicy::content("codex", payload));
}
BENCHMARK(BM_ContentOfSixteenKilobytePayload)->Unit(benchmark::kMicrosecond);

// Cleaning alone, on the whole 16 KB text (the body is cut to 240 clusters at the end).
void BM_CleanSixteenKilobytes(benchmark::State& state) {
  const auto text =
      nlohmann::json::parse(sixteenKilobytePayload())["last-assistant-message"].get<std::string>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(NotifyRelayPolicy::clean(text, NotifyRelayPolicy::kBodyLimit));
  }
}
BENCHMARK(BM_CleanSixteenKilobytes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovrane
