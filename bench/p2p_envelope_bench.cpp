// Sealing and opening one signalling envelope of a typical 1.3 KB SDP.
#include <benchmark/benchmark.h>

#include "reach/p2p/signal_envelope.h"

namespace tovrane {
namespace {

std::string typicalSDP() {
  std::string sdp =
      "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
      "a=group:BUNDLE 0\r\na=extmap-allow-mixed\r\na=msid-semantic: WMS\r\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n"
      "a=ice-ufrag:Xy7q\r\na=ice-pwd:3kM8vQ2rT9wZ1bN5cL0pH6sD\r\na=ice-options:trickle\r\n"
      "a=fingerprint:sha-256 4F:1A:9C:22:7B:E0:5D:91:33:C8:0F:6E:A2:4B:D7:19:"
      "8E:3C:55:F2:0A:B9:61:7D:C4:2E:93:08:5F:A1:EB:76\r\n"
      "a=setup:actpass\r\na=mid:0\r\na=sctp-port:5000\r\na=max-message-size:262144\r\n";
  for (int i = 0; sdp.size() < 1300; ++i) {
    sdp += "a=candidate:" + std::to_string(1000 + i) + " 1 udp 2122260223 192.168.1." +
           std::to_string(20 + i) + " " + std::to_string(50000 + i) +
           " typ host generation 0 network-id 1\r\n";
  }
  return sdp;
}

void BM_SealOffer(benchmark::State& state) {
  // Keys and SDP are made before the loop, so only sealing is timed.
  const auto keys = *P2PSignal::keys(std::string(64, 'a'));
  const std::string sdp = typicalSDP();
  for (auto _ : state) {
    benchmark::DoNotOptimize(P2PSignal::seal(P2PSignal::Kind::offer,
                                             "6F1C9D2E-0B3A-4E5F-8A7B-1C2D3E4F5A6B", sdp, keys,
                                             1'800'000'000));
  }
}
BENCHMARK(BM_SealOffer);

void BM_OpenOffer(benchmark::State& state) {
  const auto keys = *P2PSignal::keys(std::string(64, 'a'));
  // Sealed once, with the same fixed time that the opening below passes in, so the result does not
  // depend on the clock of the machine or on how long the bench runs.
  const auto text = *P2PSignal::seal(P2PSignal::Kind::offer,
                                     "6F1C9D2E-0B3A-4E5F-8A7B-1C2D3E4F5A6B", typicalSDP(), keys,
                                     1'800'000'000);
  for (auto _ : state) {
    P2PSignal::SeenMap seen;  // a fresh map: every open passes the replay test
    // Keeps the compiler from dropping the unused result. Making and destroying the map falls
    // inside the timed loop and is part of the figure.
    benchmark::DoNotOptimize(
        P2PSignal::open(text, P2PSignal::Kind::offer, keys, 1'800'000'000, seen));
  }
}
BENCHMARK(BM_OpenOffer);

}  // namespace
}  // namespace tovrane
