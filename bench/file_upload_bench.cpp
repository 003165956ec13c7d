// Uploads through the real program over loopback TLS: 1 GiB in 1 MB "fileChunk" lines, each sent
// after the previous one's "fileProgress" as a phone does, into Downloads in a temporary home,
// while a second phone pings; reports MB/s and the second phone's round-trip percentiles. Run
// through bench/file_upload.sh, which provides the X desktop and holds the lock of port 47475.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "percentile.h"
#include "platform/linux/file_secret_store.h"
#include "support/greeted_phone.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"

namespace tovrane::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::size_t kChunks = 1024;
// The host closes a phone that sends more than 180 lines a second for long: stay below.
constexpr double kMaxChunksPerSecond = 170;
constexpr auto kPingPeriod = 8ms;
constexpr const char* kUpload = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

// The real program in a temporary home whose Downloads user-dirs.dirs names, with two phones.
struct UploadHost {
  UploadHost() {
    const auto environment = test::appHomeEnvironment(home.path());
    FileSecretStore secrets(fs::path(environment.at("XDG_DATA_HOME")) / "tovrane" / "secure");
    uploader = test::seedPairedDevice(secrets, "0B7D9A52-3C41-4E8F-9D21-000000000001", "Feltöltő");
    pinger = test::seedPairedDevice(secrets, "0B7D9A52-3C41-4E8F-9D21-000000000002", "Pingelő");
    const fs::path config = environment.at("XDG_CONFIG_HOME");
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    app = std::make_unique<test::RunningApp>(
        home.path(), std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    listening = app->waitUntilListening();
  }

  std::unique_ptr<test::TestPhone> phone(const test::SeededDevice& device) {
    return test::greetedPhone(test::kAppPort, device);
  }

  test::TempDir home;
  test::SeededDevice uploader;
  test::SeededDevice pinger;
  std::unique_ptr<test::RunningApp> app;
  bool listening = false;
};

// The answer to the last chunk: "fileProgress", "activity" or "error".
std::optional<nlohmann::json> answer(test::TestPhone& phone) {
  for (;;) {
    const auto message = phone.readMessage(30s);
    if (!message) return std::nullopt;
    if (!message->json) continue;
    const auto type = message->json->value("type", "");
    if (type == "fileProgress" || type == "activity" || type == "error") return message->json;
  }
}

// The command line of a chunk with `data` put in as it is: Base64 needs no escaping, and a JSON
// writer's byte-by-byte pass over 1.4 MB into a new string for every chunk was the bench's own
// largest cost. `line` keeps its memory from chunk to chunk.
void chunkLine(test::TestPhone& phone, nlohmann::json fields, const std::string& data,
               std::string& line) {
  const std::string head = phone.commandLine(std::move(fields));  // "{...}"
  line.assign(head, 0, head.size() - 1);
  line += R"(,"data":")";
  line += data;
  line += "\"}\n";
}

void UploadOneGibibyte(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X desktop: run bench/file_upload.sh");
    return;
  }
  UploadHost host;
  if (!host.listening) {
    state.SkipWithError("the program did not listen");
    return;
  }
  std::string bytes(kChunkBytes, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  const std::string data = base64Encode(bytes);

  double seconds = 0;
  std::vector<double> pings;
  for (auto _ : state) {
    auto uploader = host.phone(host.uploader);
    auto pinger = host.phone(host.pinger);
    if (!uploader || !pinger) {
      state.SkipWithError("no session");
      return;
    }
    std::atomic<bool> uploading{true};
    std::thread pinging([&] {
      while (uploading) {
        const auto sent = SteadyClock::now();
        if (!pinger->sendCommand({{"type", "ping"}}) || !pinger->waitForType("pong", 5s)) break;
        pings.push_back(
            std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
        std::this_thread::sleep_for(kPingPeriod);
      }
    });
    const auto start = SteadyClock::now();
    std::string failure;
    std::string line;
    for (std::size_t index = 0; index < kChunks && failure.empty(); ++index) {
      std::this_thread::sleep_until(
          start + std::chrono::duration_cast<SteadyClock::duration>(
                      std::chrono::duration<double>(index / kMaxChunksPerSecond)));
      nlohmann::json fields = {
          {"type", "fileChunk"}, {"id", kUpload}, {"index", index}, {"last", index + 1 == kChunks}};
      if (index == 0) {
        fields["name"] = "gigabyte.bin";
        fields["size"] = kChunkBytes * kChunks;
      }
      chunkLine(*uploader, std::move(fields), data, line);
      const auto reply = uploader->sendRaw(line, 30s) ? answer(*uploader) : std::nullopt;
      const bool expected =
          reply && (*reply)["type"] == (index + 1 == kChunks ? "activity" : "fileProgress");
      if (!expected) failure = reply ? reply->dump() : "no answer";
    }
    seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
    uploading = false;
    pinging.join();
    if (!failure.empty()) {
      state.SkipWithError(("upload failed: " + failure).c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(host.home.path() / "Downloads", ignored);
  }
  const double megabytes =
      static_cast<double>(kChunkBytes * kChunks) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["upload_MB_per_s"] = megabytes / seconds;
  state.counters["ping_p50_ms"] = percentile(pings, 0.50);
  state.counters["ping_p99_ms"] = percentile(pings, 0.99);
  state.counters["ping_max_ms"] = percentile(pings, 1.0);
  state.counters["pings"] = static_cast<double>(pings.size());
}
BENCHMARK(UploadOneGibibyte)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace tovrane::bench
