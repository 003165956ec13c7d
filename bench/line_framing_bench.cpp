// Line framing of a phone's byte stream, fed the way the host's receive loop feeds it: at most
// one 32 KB (or here 16 KB) read at a time, the buffer cap checked after each read, then every
// complete line cut.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "host/net/line_framer.h"
#include "host/remote_host.h"

namespace {

using tovrane::LineFramer;
using tovrane::RemoteHost;

// Feeds `stream` in reads of `readSize` bytes; returns the number of lines cut.
std::size_t frame(const std::string& stream, std::size_t readSize, std::size_t cap) {
  LineFramer framer;
  std::size_t lines = 0;
  for (std::size_t offset = 0; offset < stream.size(); offset += readSize) {
    framer.append(std::string_view(stream).substr(offset, readSize));
    if (framer.size() > cap) return lines;
    while (const auto line = framer.nextLine()) {
      benchmark::DoNotOptimize(line->data());
      ++lines;
    }
  }
  return lines;
}

void SmallLines(benchmark::State& state) {
  std::string stream;
  const std::string line =
      R"({"type":"move","dx":3.5,"dy":-1.25,"token":"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG=","sessionID":"0F6D1E52-8C3B-4C85-9A0E-5B8B3E7C9D11","requestSequence":123456})"
      "\n";
  while (stream.size() < 4 * 1024 * 1024) stream += line;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        frame(stream, RemoteHost::kMaxReceiveBytes, RemoteHost::kUnauthenticatedBufferCap));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(SmallLines)->Unit(benchmark::kMillisecond);

void ThirteenMegabyteLineIn16KReads(benchmark::State& state) {
  std::string stream(13'000'000, 'A');
  stream += '\n';
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame(stream, 16 * 1024, RemoteHost::kAuthenticatedBufferCap));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(ThirteenMegabyteLineIn16KReads)->Unit(benchmark::kMillisecond);

}  // namespace
