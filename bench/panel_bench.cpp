// The panel on the offscreen platform: shown to first paint, a re-render after one published
// change, the status menu's rebuild, and the memory the panel adds. Run pinned to two cores:
//   QT_QPA_PLATFORM=offscreen taskset -c 0,1 build/default/bench/panel_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/manual_queue.h"
#include "host/host_published_state.h"
#include "l10n/app_language_store.h"
#include "notify/file_access.h"
#include "platform/fake/memory_settings.h"
#include "ui/agent_hook_rows.h"
#include "ui/app_updater.h"
#include "ui/notify_agent_hook_setup.h"
#include "ui/panel_actions.h"
#include "ui/panel_facts.h"
#include "ui/qt/menu_panel.h"
#include "ui/qt/status_menu.h"
#include "ui/shared_panel_model.h"

namespace tovrane {
namespace {

class IdleActions final : public PanelActions {
 public:
  void setLaunchAtLogin(bool) override {}
  void setRemoteAccessEnabled(bool) override {}
  void setP2PEnabled(bool) override {}
  void checkAccessibility() override {}
  void requestScreenRecording() override {}
  void revokeDevice(const std::string&) override {}
  void rotatePairCode() override {}
  void requestTailnetRefresh() override {}
  void openTailscale() override {}
  void startNearbySearch() override {}
  void invitePhone(const NearbyPhone&) override {}
  void openWebsite() override {}
  void quit() override {}
};

QApplication& app() {
  static int argc = 1;
  static char name[] = "panel_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *instance;
}

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Everything a panel needs, as the app wires it but with idle actions.
struct PanelWorld {
  PanelWorld() { languages.setSelection(AppLanguage::hu); }

  MemorySettings settings;
  AppLanguageStore languages{settings};
  SharedPanelModel model;
  VirtualTime time;
  ManualQueue mainQueue{time};
  AppUpdater updater{mainQueue, nullptr, {}};
  IdleActions actions;
  // The bench never presses a hook button, so nothing is written under this home.
  AgentHookRows hooks{[] {
    return std::make_unique<NotifyAgentHookSetup>(
        std::filesystem::temp_directory_path() / "tovrane-panel-bench", SystemFileAccess::shared());
  }};
  PanelFacts facts{.version = "0.1.0",
                   .build = "1",
                   .runningCopy = "/usr/bin/tovrane",
                   .internetRouteAvailable = false,
                   .relayHost = "127.0.0.1:9"};
  MenuPanel panel{{.languages = languages,
                   .model = model,
                   .updater = updater,
                   .actions = actions,
                   .hooks = hooks,
                   .facts = facts,
                   .findStrays = [] { return MenuPanel::Paths{}; },
                   .moveToTrash = [](const MenuPanel::Paths&) {}},
                  MenuPanel::Mode::window};
};

HostPublishedState busyHost() {
  HostPublishedState host;
  host.status = std::string(status_text::kReachableOnLocalNetwork);
  host.connectedDeviceNames = {"Anna iPhone-ja", "Béla"};
  host.pairCode = "042917";
  return host;
}

// First, so the fonts, styles and heap the panel's first showing adds are not there yet.
void BM_ResidentMemoryAddedByThePanel(benchmark::State& state) {
  app();
  for (auto _ : state) {
    const long before = residentKiB();
    auto world = std::make_unique<PanelWorld>();
    world->panel.showHost(busyHost());
    world->panel.present();
    benchmark::DoNotOptimize(world->panel.widget().grab());
    state.counters["addedKiB"] = static_cast<double>(residentKiB() - before);
  }
}
BENCHMARK(BM_ResidentMemoryAddedByThePanel)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ShownToFirstPaint(benchmark::State& state) {
  app();
  PanelWorld world;
  world.panel.showHost(busyHost());
  for (auto _ : state) {
    world.panel.present();
    benchmark::DoNotOptimize(world.panel.widget().grab());
    state.PauseTiming();
    world.panel.widget().hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ShownToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_RerenderAfterOnePublishedChange(benchmark::State& state) {
  app();
  PanelWorld world;
  HostPublishedState host = busyHost();
  world.panel.showHost(host);
  world.panel.present();
  int round = 0;
  for (auto _ : state) {
    host.connectedDeviceNames[1] = "Béla " + std::to_string(++round);
    world.panel.showHost(host);
    benchmark::DoNotOptimize(world.panel.widget().grab());
  }
}
BENCHMARK(BM_RerenderAfterOnePublishedChange)->Unit(benchmark::kMillisecond);

// The menu keeps its items while nothing they show changed, so each round switches the language,
// which rebuilds it as a language change does in the app.
void BM_MenuRebuild(benchmark::State& state) {
  app();
  PanelWorld world;
  StatusMenu menu(world.languages, world.model, world.updater, {});
  bool english = false;
  for (auto _ : state) {
    english = !english;
    world.languages.setSelection(english ? AppLanguage::en : AppLanguage::hu);
  }
}
BENCHMARK(BM_MenuRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovrane
