// Bytes from a phone through the receive loop, the line framer, the message gate and the
// router of a host on fakes. Nothing may crash, throw or run a command past the gate that the
// validator refuses. "$T" in the input becomes the paired phone's token and "$S" the session id
// of a "hello" sent first when the first byte is odd, so the fuzzer reaches authenticated
// commands.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/fake_host_world.h"

namespace {

std::string expand(std::string_view input, const std::string& token, const std::string& session) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '$' && i + 1 < input.size() && (input[i + 1] == 'T' || input[i + 1] == 'S')) {
      out += input[i + 1] == 'T' ? token : session;
      ++i;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tovrane::test::FakeHostWorld;
  static FakeHostWorld* world = new FakeHostWorld();
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Unpairing would take the one paired phone away from every later input.
  if (input.find("revokeSelf") != std::string_view::npos) return 0;

  auto connection = world->connect();
  std::string session;
  if ((data[0] & 1) != 0) {
    world->deliver(*connection, "{\"type\":\"hello\",\"token\":\"" + world->device.token +
                                    "\",\"clientID\":\"" + world->device.id + "\"}\n");
    const auto peer = world->host->peerFor(*connection);
    if (peer) session = peer->sessionID;
  }
  // Cut into receives at the points the fuzzer chose with 0x01 bytes (dropped), like a
  // network that splits lines anywhere.
  const std::string bytes = expand(input, world->device.token, session);
  std::size_t start = 0;
  while (start <= bytes.size() && connection->hasPendingReceive()) {
    const std::size_t cut = bytes.find('\x01', start);
    const std::size_t end = cut == std::string::npos ? bytes.size() : cut;
    world->deliver(*connection, bytes.substr(start, end - start));
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  connection->cancel();
  world->time.runUntilIdle();
  // Every cooldown and rate budget starts afresh for the next input.
  world->time.advanceSeconds(60);
  return 0;
}
