// What one phone line costs on the host queue before its handler runs: parsing (once, into the
// tree the gate, validator and handler share) and validation. The plain nlohmann::json reader
// is measured alongside as the reference the simdjson path has to beat.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "host/protocol/command_validator.h"
#include "host/protocol/inbound_json_parser.h"

namespace {

// A fragment with no braces and no comma at either end, so each user adds both. It has to stay
// above kMove and kText, which copy it during start-up in order of definition.
const std::string kEnvelope =
    R"("token":"3f9a1c0e7b5d42a8916e0c2f4b7d8a1e3f9a1c0e7b5d42a8916e0c2f4b7d8a1e",)"
    R"("sessionID":"6F1C2B9E-4A7D-4E3B-9C1A-2D5E8F0A1B3C","requestSequence":48213)";

const std::string kMove = R"({"type":"move","dx":3.5,"dy":-12,)" + kEnvelope + "}";

const std::string kText = R"({"type":"text","text":"Hello from the phone, )"
                          R"(with an accent: \u00e9 and an emoji \ud83d\ude00 in it.",)" +
                          kEnvelope + "}";

// `dataBytes` counts the data string alone, so the line is slightly longer. 'Q' needs no
// unescaping.
std::string fileLine(std::size_t dataBytes) {
  return R"({"type":"file","name":"holiday.mov","data":")" + std::string(dataBytes, 'Q') + "\"," +
         kEnvelope + "}";
}

// One parser serves all the iterations, so anything it keeps between lines is reused. A line that
// fails to parse counts as not valid and the loop carries on.
void parseAndValidate(benchmark::State& state, const std::string& line) {
  tovrane::InboundJsonParser parser;
  for (auto _ : state) {
    const auto message = parser.parse(line);
    bool valid = message && tovrane::isValidCommand(message->json());
    benchmark::DoNotOptimize(valid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

// Builds a fresh tree on each pass. json::parse throws on malformed text, so `line` must be
// well-formed here.
void nlohmannParseAndValidate(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    const auto message = nlohmann::json::parse(line);
    bool valid = tovrane::isValidCommand(message);
    benchmark::DoNotOptimize(valid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

void BM_MoveLine(benchmark::State& state) { parseAndValidate(state, kMove); }
void BM_TextLine(benchmark::State& state) { parseAndValidate(state, kText); }
void BM_FileLine13MB(benchmark::State& state) { parseAndValidate(state, fileLine(13'000'000)); }
// None of the 13.6 million brackets is closed, so the text is not valid JSON, and the cost
// measured is that of handling such a line.
void BM_BracketFlood13_6MB(benchmark::State& state) {
  parseAndValidate(state, R"({"type":"x","a":)" + std::string(13'600'000, '['));
}

void BM_NlohmannMoveLine(benchmark::State& state) { nlohmannParseAndValidate(state, kMove); }
void BM_NlohmannTextLine(benchmark::State& state) { nlohmannParseAndValidate(state, kText); }
// The line is built before the timed loop starts, so its construction is not measured.
void BM_NlohmannFileLine13MB(benchmark::State& state) {
  nlohmannParseAndValidate(state, fileLine(13'000'000));
}

}  // namespace

BENCHMARK(BM_MoveLine);
BENCHMARK(BM_TextLine);
BENCHMARK(BM_FileLine13MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BracketFlood13_6MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannMoveLine);
BENCHMARK(BM_NlohmannTextLine);
BENCHMARK(BM_NlohmannFileLine13MB)->Unit(benchmark::kMillisecond);
