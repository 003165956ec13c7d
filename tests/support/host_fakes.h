#pragma once

// Every service a RemoteHost needs, as fakes on one virtual time, and the host environment made
// of them. Test fixtures, fuzz targets and benchmarks derive from it; header-only, so each links
// tovrane_host, tovrane_platform_fake, tovrane_neighbour_fakes and tovrane_test_support itself.
#include <memory>

#include "base/manual_queue.h"
#include "base/random.h"
#include "base/serial_queue.h"
#include "host/commands/command_router.h"
#include "host/remote_host.h"
#include "platform/fake/fake_app_workspace.h"
#include "platform/fake/fake_audio_outputs.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_computer_name.h"
#include "platform/fake/fake_desktop_access.h"
#include "platform/fake/fake_display_power.h"
#include "platform/fake/fake_display_source.h"
#include "platform/fake/fake_downloads_folder.h"
#include "platform/fake/fake_focus_probe.h"
#include "platform/fake/fake_input_injector.h"
#include "platform/fake/fake_login_item.h"
#include "platform/fake/fake_media_players.h"
#include "platform/fake/fake_network_interfaces.h"
#include "platform/fake/fake_power.h"
#include "platform/fake/fake_power_sources.h"
#include "platform/fake/fake_secret_store.h"
#include "platform/fake/fake_service_advertiser.h"
#include "platform/fake/fake_window_manager_actions.h"
#include "platform/fake/fake_window_server.h"
#include "platform/fake/memory_settings.h"
#include "support/failable_random.h"
#include "support/fake_listener.h"
#include "support/holdable_queue.h"
#include "support/neighbours/fake_cloud_record_store.h"
#include "support/neighbours/fake_p2p_responder.h"
#include "support/neighbours/fake_port_mapper.h"
#include "support/neighbours/fake_screen_audio_encoder.h"
#include "support/neighbours/fake_screen_streamer.h"
#include "support/neighbours/fake_screen_video_encoder.h"
#include "support/neighbours/fake_tailscale.h"

namespace tovrane::test {

struct HostFakes {
  // The environment on these fakes. The clock, the host queue and the listener factory are the
  // virtual ones unless a test passes real ones (a host queue thread and TLS listeners).
  RemoteHostEnvironment environment(Clock* realClock = nullptr, TaskQueue* realHostQueue = nullptr,
                                    ListenerFactory* realListeners = nullptr) {
    return RemoteHostEnvironment{
        .settings = settings,
        .secrets = realSecrets ? *realSecrets : static_cast<SecretStore&>(secrets),
        .clock = realClock ? *realClock : static_cast<Clock&>(time.clock()),
        .random = random,
        .mainQueue = realMainQueue ? *realMainQueue : static_cast<MainQueue&>(mainQueue),
        .hostQueue = realHostQueue ? *realHostQueue : static_cast<TaskQueue&>(hostQueue),
        .directQueue = directQueue,
        .utilityQueue = utilityQueue,
        .photoQueue = realPhotoQueue ? *realPhotoQueue : static_cast<TaskQueue&>(photoQueue),
        .parseQueue = realParseQueue ? *realParseQueue : static_cast<TaskQueue&>(parseQueue),
        .audioQueue = audioQueue,
        .listeners = realListeners ? *realListeners : static_cast<ListenerFactory&>(listeners),
        .advertiser = advertiser,
        .power = power,
        .powerSources = powerSources,
        .audioOutputs = audioOutputs,
        .displayPower = displayPower,
        .appWorkspace = appWorkspace,
        .mediaPlayers = mediaPlayers,
        .loginItem = loginItem,
        .computerName = computerName,
        .displays = realDisplays ? *realDisplays : static_cast<DisplaySource&>(displays),
        .networkInterfaces = interfaces,
        .desktopAccess = desktop,
        .inputInjector = realInjector ? *realInjector : static_cast<InputInjector&>(injector),
        .windowManager = realWindowManager ? *realWindowManager
                                           : static_cast<WindowManagerActions&>(windowManager),
        .windowServer =
            realWindowServer ? *realWindowServer : static_cast<WindowServer&>(windowServer),
        .focusProbe = realFocusProbe ? *realFocusProbe : static_cast<FocusProbe&>(focusProbe),
        .clipboard = clipboard,
        .downloads = downloads,
        .screenStreamer = streamer,
        .videoEncoder = videoEncoder,
        .audioEncoder = audioEncoder,
        .portMapper = portMapper,
        .tailscale = tailscale,
        .cloudRecords = cloudRecords,
        .p2pResponders = realResponders ? realResponders : responders.factory(),
        .wakeRelay =
            [this](const std::vector<std::string>& macs, const std::optional<std::string>& lastIPv4,
                   const std::vector<InterfaceIPv4Address>& through) {
              wakeRelays.push_back({macs, lastIPv4, through});
              return static_cast<int>(macs.size()) * 18;
            },
        .commands = CommandRouter::forHost,
        .cloudNotifyLog = [this](const std::string& line) { systemLog.push_back(line); },
        .appVersion = "1.4.0",
        .build = "140"};
  }

  // Drops the host and runs the queues until it is gone: tasks the host queued for itself (its
  // start, a P2P refresh, onQueue work) hold it until they have run, and it must never outlive
  // the fakes it uses. The program's quit stops the host's service first; see its OrderedShutdown.
  void release(std::shared_ptr<RemoteHost>& host, SerialQueue* hostThread = nullptr) {
    std::weak_ptr<RemoteHost> gone = host;
    host.reset();
    for (int round = 0; round < 100 && !gone.expired(); ++round) {
      time.runUntilIdle();
      if (hostThread) hostThread->runSync([] {});
    }
  }

  VirtualTime time;
  ManualQueue mainQueue{time};
  ManualQueue hostQueue{time};
  ManualQueue directQueue{time};
  ManualQueue utilityQueue{time};
  // Runs with the others unless a test holds it, to act while a photo is being decoded.
  HoldableQueue photoQueue{time};
  ManualQueue parseQueue{time};
  // Runs with the others unless a test holds it, as a sound server that does not answer.
  HoldableQueue audioQueue{time};
  MemorySettings settings;
  FakeSecretStore secrets;
  // A real store (files in a folder) for tests of what the start makes of its damage.
  SecretStore* realSecrets = nullptr;
  // Secure random bytes, until a test makes them fail.
  FailableRandom random;
  FakeListenerFactory listeners;
  FakeServiceAdvertiser advertiser{mainQueue};
  FakePower power;
  FakePowerSources powerSources;
  FakeAudioOutputs audioOutputs;
  FakeDisplayPower displayPower;
  FakeAppWorkspace appWorkspace;
  FakeMediaPlayers mediaPlayers{mainQueue};
  FakeLoginItem loginItem;
  FakeComputerName computerName{"Anna gépe"};
  FakeDisplaySource displays;
  FakeNetworkInterfaces interfaces;
  FakeDesktopAccess desktop;
  FakeInputInjector injector;
  FakeWindowManagerActions windowManager;
  FakeWindowServer windowServer;
  FakeFocusProbe focusProbe;
  FakeClipboard clipboard;
  // No folder until a test gives one.
  FakeDownloadsFolder downloads;
  // With a real host queue, a parse queue that runs of itself: nothing runs the virtual one.
  TaskQueue* realParseQueue = nullptr;
  // Set by end-to-end tests that drive a real desktop; the fakes above serve otherwise.
  InputInjector* realInjector = nullptr;
  WindowManagerActions* realWindowManager = nullptr;
  WindowServer* realWindowServer = nullptr;
  FocusProbe* realFocusProbe = nullptr;
  // Queues on threads of their own, for benchmarks of work that crosses them.
  MainQueue* realMainQueue = nullptr;
  TaskQueue* realPhotoQueue = nullptr;
  // The real P2P responders, for tests of the route end to end.
  P2PResponderFactory realResponders;
  DisplaySource* realDisplays = nullptr;
  FakeScreenStreamer streamer{1};
  FakeScreenVideoEncoder videoEncoder;
  FakeScreenAudioEncoder audioEncoder;
  FakePortMapper portMapper;
  FakeTailscale tailscale;
  ManualQueue cloudQueue{time};
  FakeCloudRecordStore cloudRecords{cloudQueue};
  // Lines the host wrote to the system log.
  std::vector<std::string> systemLog;
  FakeP2PResponderFactory responders;
  // The "wakeMac" relays asked for; each answers 18 datagrams per address (three rounds to six
  // targets), and nothing leaves the machine.
  struct WakeRelay {
    std::vector<std::string> macs;
    std::optional<std::string> lastIPv4;
    std::vector<InterfaceIPv4Address> interfaces;
  };
  std::vector<WakeRelay> wakeRelays;
};

}  // namespace tovrane::test
