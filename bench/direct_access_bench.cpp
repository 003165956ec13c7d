// Direct access: the hostile description parse and the Tailscale reader anywhere; the probes
// against a router only inside bench/direct_access_bench.sh, which builds the namespaces, starts
// miniupnpd and coturn and runs this program in the mac namespace.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fake/memory_settings.h"
#include "platform/linux/linux_network_interfaces.h"
#include "reach/router_port_mapper.h"
#include "reach/system_port_mapper_environment.h"
#include "reach/tailscale_command_line.h"
#include "reach/upnp_igd.h"

namespace tovrane {
namespace {

bool onRouter() { return std::getenv("TOVRANE_BENCH_ROUTER") != nullptr; }

std::string hostileDescription() {
  std::string nested;
  for (int depth = 0; depth < 37000; ++depth) nested += "<n>";
  for (int depth = 0; depth < 37000; ++depth) nested += "</n>";
  std::string document = "<root><device><serviceList>" + nested +
                         "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1"
                         "</serviceType><controlURL>/c</controlURL></service>"
                         "</serviceList></device></root>";
  document.insert(document.size() - 7, std::string(kLargestDescription - document.size(), ' '));
  return document;
}

void BM_HostileDescriptionParse(benchmark::State& state) {
  const std::string document = hostileDescription();
  for (auto _ : state) {
    benchmark::DoNotOptimize(controlURL(document, "http://192.168.1.1:5000/d.xml", false));
  }
}
BENCHMARK(BM_HostileDescriptionParse)->Unit(benchmark::kMillisecond);

// readStatus with a stand-in tool whose script is `body`.
void readStatusWith(benchmark::State& state, const std::string& body) {
  const auto tool = std::filesystem::temp_directory_path() / "tovrane-bench-tailscale";
  std::ofstream(tool) << "#!/bin/sh\n" << body << "\n";
  ::chmod(tool.c_str(), 0755);
  MemorySettings settings;
  settings.setValue(TailscaleCommandLine::kCommandsKey, nlohmann::json{tool.string()});
  TailscaleCommandLine tailscale(settings);
  for (auto _ : state) benchmark::DoNotOptimize(tailscale.readStatus());
  std::filesystem::remove(tool);
}

void BM_TailscaleReadStatusInstant(benchmark::State& state) {
  readStatusWith(
      state, "echo '{\"BackendState\":\"Running\",\"Self\":{\"DNSName\":\"box.tail1.ts.net.\"}}'");
}
BENCHMARK(BM_TailscaleReadStatusInstant)->Unit(benchmark::kMillisecond);

// A tool that never answers: the reader gives up when it kills it.
void BM_TailscaleReadStatusHung(benchmark::State& state) { readStatusWith(state, "exec sleep 60"); }
BENCHMARK(BM_TailscaleReadStatusHung)->Unit(benchmark::kMillisecond)->Iterations(1);

RouterPortMapper routerMapper(MemorySettings& settings, const NetworkInterfaces& interfaces,
                              nlohmann::json stun) {
  settings.setValue("stunServers", std::move(stun));
  return RouterPortMapper(systemPortMapperEnvironment(interfaces, settings));
}

// A full probe against the router; the script starts miniupnpd with or without NAT-PMP.
void BM_RouterProbe(benchmark::State& state) {
  if (!onRouter()) return state.SkipWithError("run through bench/direct_access_bench.sh");
  MemorySettings settings;
  LinuxNetworkInterfaces interfaces;
  auto mapper = routerMapper(settings, interfaces, {"100.128.0.1:3478"});
  for (auto _ : state) {
    const DirectProbe probe = mapper.probe(47475, 3600);
    if (probe.reachability != DirectReachability::open) state.SkipWithError("not open");
  }
  mapper.unmap(47475);
}
BENCHMARK(BM_RouterProbe)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

// The same mapping made by the tools the router's users would reach for.
void BM_NatpmpcMapping(benchmark::State& state) {
  if (!onRouter()) return state.SkipWithError("run through bench/direct_access_bench.sh");
  for (auto _ : state) {
    if (std::system("natpmpc -g 192.168.77.1 -a 47475 47475 tcp 3600 >/dev/null 2>&1") != 0) {
      state.SkipWithError("natpmpc failed");
    }
  }
}
BENCHMARK(BM_NatpmpcMapping)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

void BM_UpnpcMapping(benchmark::State& state) {
  if (!onRouter()) return state.SkipWithError("run through bench/direct_access_bench.sh");
  for (auto _ : state) {
    if (std::system("upnpc -u http://192.168.77.1:5000/rootDesc.xml -e Tovrane "
                    "-a 192.168.77.2 47475 47475 TCP 3600 >/dev/null 2>&1") != 0) {
      state.SkipWithError("upnpc failed");
    }
  }
}
BENCHMARK(BM_UpnpcMapping)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

// A gateway that answers nothing, with three STUN servers that answer nothing: every wait runs
// out (0.8 + 2 × 1.5 + 3 × 1.5 = 8.3 s).
void BM_SilentRouterProbe(benchmark::State& state) {
  if (!onRouter()) return state.SkipWithError("run through bench/direct_access_bench.sh");
  PortMapperEnvironment environment;
  environment.gateway = [] { return std::optional<std::string>("192.168.77.3"); };
  environment.ipv6 = [] { return std::vector<std::string>{}; };
  environment.multicastSSDP = "192.168.77.4";
  environment.stunServers = {{"100.128.0.5", 3478}, {"100.128.0.6", 3478}, {"100.128.0.7", 3478}};
  RouterPortMapper mapper(std::move(environment));
  for (auto _ : state) benchmark::DoNotOptimize(mapper.probe(47475, 3600));
}
BENCHMARK(BM_SilentRouterProbe)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tovrane
