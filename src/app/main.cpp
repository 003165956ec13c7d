// The host application: one copy per user, real backends, the Qt tray app on the GUI thread as
// the main queue, and a clean stop on SIGINT or SIGTERM.
#include <malloc.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
// Xlib after Qt: its macros (Status, Bool, None) break Qt's headers.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/no_display_source.h"
#include "base/clock.h"
#include "base/ordered_shutdown.h"
#include "base/random.h"
#include "base/serial_queue.h"
#include "control/wake_on_lan_relay.h"
#include "host/commands/command_router.h"
#include "host/commands/tailscale_download_page.h"
#include "host/host_pairing_decisions.h"
#include "host/net/tls_listener_factory.h"
#include "host/notify_fan_out.h"
#include "host/remote_host.h"
#include "l10n/app_language_store.h"
#include "l10n/translations.h"
#include "notify/cloud_notify.h"
#include "notify/no_cloud_account_store.h"
#include "notify/notify_helper.h"
#include "notify/socket_notify_relay.h"
#include "platform/app_identity.h"
#include "platform/linux/app_copies.h"
#include "platform/linux/atspi_focus_probe.h"
#include "platform/linux/avahi_service_advertiser.h"
#include "platform/linux/avahi_service_browser.h"
#include "platform/linux/ewmh_window_manager_actions.h"
#include "platform/linux/ewmh_window_server.h"
#include "platform/linux/file_secret_store.h"
#include "platform/linux/gio_app_workspace.h"
#include "platform/linux/hostnamed_computer_name.h"
#include "platform/linux/json_file_settings.h"
#include "platform/linux/linux_network_interfaces.h"
#include "platform/linux/logind_power.h"
#include "platform/linux/mpris_media_players.h"
#include "platform/linux/proc_app_instances.h"
#include "platform/linux/pulse_audio_monitor_source.h"
#include "platform/linux/pulse_audio_outputs.h"
#include "platform/linux/sysfs_power_sources.h"
#include "platform/linux/tcp_stream_connector.h"
#include "platform/linux/x11_desktop_access.h"
#include "platform/linux/x11_display_power.h"
#include "platform/linux/x11_screen_capture_source.h"
#include "platform/linux/x11_selection_reader.h"
#include "platform/linux/xdg_autostart_login_item.h"
#include "platform/linux/xdg_downloads_folder.h"
#include "platform/linux/xrandr_display_source.h"
#include "platform/linux/xtest_input_injector.h"
#include "reach/p2p/preparing_p2p_responder.h"
#include "reach/p2p/relay_p2p_responder.h"
#include "reach/p2p_log_file.h"
#include "reach/p2p_relay_url.h"
#include "reach/router_port_mapper.h"
#include "reach/system_port_mapper_environment.h"
#include "reach/tailscale_command_line.h"
#include "reach/webrtc/gst_webrtc.h"
#include "stream/aac_screen_audio_encoder.h"
#include "stream/capturing_screen_streamer.h"
#include "stream/software_screen_video_encoder.h"
#include "trust/nearby_discovery.h"
#include "ui/agent_hook_rows.h"
#include "ui/app_updater.h"
#include "ui/login_item_refresh.h"
#include "ui/notify_agent_hook_setup.h"
#include "ui/panel_facts.h"
#include "ui/qt/about_window.h"
#include "ui/qt/coalesced_call.h"
#include "ui/qt/interface_direction.h"
#include "ui/qt/interface_font.h"
#include "ui/qt/menu_panel.h"
#include "ui/qt/pairing_window.h"
#include "ui/qt/qt_clipboard.h"
#include "ui/qt/qt_main_queue.h"
#include "ui/qt/qt_picture_decoder.h"
#include "ui/qt/status_item.h"
#include "ui/qt/status_menu.h"
#include "ui/qt/trash.h"
#include "ui/remote_host_panel_actions.h"
#include "ui/shared_panel_model.h"

namespace {

using namespace tovrane;

// The version, build number and web site come from the build.
constexpr const char* kVersion = TOVRANE_VERSION;
constexpr const char* kBuild = TOVRANE_BUILD;
constexpr const char* kWebsite = TOVRANE_WEBSITE;

std::unique_ptr<DisplaySource> openDisplays(MainQueue& mainQueue) {
  try {
    return std::make_unique<XrandrDisplaySource>(mainQueue);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tovrane: no displays: %s\n", error.what());
    return std::make_unique<NoDisplaySource>();
  }
}

std::uint32_t mainDisplayID(DisplaySource& displays) {
  for (const auto& display : displays.activeDisplays()) {
    if (display.isMain) return display.id;
  }
  return 0;
}

std::filesystem::path executablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("tovrane") : path;
}

// The host name of the relay URL: what the relay note names.
std::string relayHostName(const Settings& settings) {
  std::string url = p2pRelayURL(settings);
  if (const auto scheme = url.find("://"); scheme != std::string::npos) url.erase(0, scheme + 3);
  return url.substr(0, url.find_first_of(":/"));
}

// Prints the status line and the listening port each time they change.
void reportChanges(const RemoteHost& host, std::uint16_t port) {
  static std::string shownStatus;
  static std::string shownName;
  const auto& state = host.published();
  if (state.status != shownStatus) {
    shownStatus = state.status;
    std::printf("status: %s\n", shownStatus.c_str());
    if (shownStatus == status_text::kReachableOnLocalNetwork) {
      std::printf("listening on port %u\n", static_cast<unsigned>(port));
    }
  }
  if (state.bonjourName != shownName) {
    shownName = state.bonjourName;
    std::printf("bonjour name: %s\n", shownName.c_str());
  }
  std::fflush(stdout);
}

// Drops the host, which by now nothing else may hold: a task that still does would run on
// services that are about to go.
void releaseLast(std::shared_ptr<RemoteHost>& host) {
  std::weak_ptr<RemoteHost> watched = host;
  host.reset();
  if (!watched.expired()) std::fprintf(stderr, "tovrane: quitting: the host is still held\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Xlib is used from the main thread and from capture threads with their own connections.
  XInitThreads();

  // A phone's 13 MB line passes through buffers of its size. Fixed thresholds give every block
  // from 1 MiB up its own mapping, returned when it is freed; left to itself glibc raises them
  // after the first big block and keeps each big line's memory in the heap for good.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);

  // SIGINT and SIGTERM arrive through a signalfd read on the GUI thread; every thread made from
  // here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);

  // A copy started later replaces the running one, never the other way round. Until the earlier
  // copy has quit it holds the port, so the wait is said: a silent start without a listener looks
  // like a broken one.
  {
    ProcAppInstances instances(ProcAppInstances::defaultOptions(), SystemClock::shared());
    const auto others = instances.otherInstances();
    if (!others.empty()) {
      std::fprintf(stderr, "tovrane: waiting for the copy already running (pid %d) to quit\n",
                   static_cast<int>(others.front()));
      instances.terminateOtherInstances(std::chrono::milliseconds(4000));
      std::fprintf(stderr, "tovrane: the earlier copy has quit\n");
    }
  }

  // The focus probe's thread alone iterates GLib's default context (libatspi dispatches there),
  // so Qt must not; the variable goes again at once, so no child process inherits it.
  setenv("QT_NO_GLIB", "1", 1);
  QApplication app(argc, argv);
  unsetenv("QT_NO_GLIB");
  QApplication::setApplicationName("Tovrane");
  QApplication::setQuitOnLastWindowClosed(false);
  QSocketNotifier signalNotifier(signalFd, QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [signalFd] {
    signalfd_siginfo info;
    while (read(signalFd, &info, sizeof info) == sizeof info) {
    }
    QApplication::quit();
  });
  QtMainQueue mainQueue;

  {
    JsonFileSettings settings;
    FileSecretStore secrets;
    AvahiServiceAdvertiser advertiser(mainQueue);
    LogindPower power;
    SysfsPowerSources powerSources;
    PulseAudioOutputs audioOutputs;
    X11DisplayPower displayPower;
    GioAppWorkspace appWorkspace;
    MprisMediaPlayers mediaPlayers(mainQueue);
    XdgAutostartLoginItem loginItem(executablePath());
    HostnamedComputerName computerName;
    computerName.start();
    const auto displays = openDisplays(mainQueue);
    LinuxNetworkInterfaces interfaces;
    X11DesktopAccess desktop;
    XTestInputInjector injector(mainQueue);
    EwmhWindowManagerActions windowManager;
    EwmhWindowServer windowServer;
    AtspiFocusProbe focusProbe;
    const QtPictureDecoder pictureDecoder;
    X11SelectionReader clipboardReader(mainQueue, &pictureDecoder);
    QtClipboard clipboard(clipboardReader);
    XdgDownloadsFolder downloads;
    X11ScreenCaptureSource captureSource;
    SoftwareScreenVideoEncoder videoEncoder;
    AacScreenAudioEncoder audioEncoder;
    PulseAudioMonitorSource screenSound;
    RouterPortMapper portMapper(systemPortMapperEnvironment(interfaces, settings));
    TailscaleCommandLine tailscaleStatus(settings);
    NoCloudAccountStore cloudRecords;
    // No Tailscale app exists on Linux: "openTailscale" opens the download page instead.
    TailscaleDownloadPage tailscale(settings, tailscaleStatus);
    // The package manager updates the app: no update controller.
    AppUpdater updater(mainQueue, nullptr, {});
    SocketNotifyRelay notifyRelay(NotifyFolder::forCurrentUser(), mainQueue, SystemClock::shared());
    AppLanguageStore languages(settings);
    InterfaceDirection direction(languages);
    InterfaceFont font(languages);
    GstWebRtc webrtc;
    // The queues and the network thread come after the services their tasks use, so even an
    // unordered end stops them first.
    WorkerPool pool(2);
    SerialQueue hostQueue("tovrane.zephyrcaster.host");
    SerialQueue directQueue("tovrane.direct");
    SerialQueue utilityQueue("tovrane.utility", pool);
    SerialQueue photoQueue("tovrane.photo", pool);
    // A 13 MB line takes milliseconds to parse: its own thread, not one of the pool's two.
    SerialQueue parseQueue("tovrane.parse");
    // The volume's reads and changes wait on the sound server, which may hang: never the main
    // queue's wait, and not one of the pool's two threads.
    SerialQueue audioQueue("tovrane.audio");
    SerialQueue discoveryQueue(std::string("tovrane") +
                               std::string(NearbyDiscovery::kQueueLabelSuffix));
    AvahiServiceBrowser browser(discoveryQueue);
    TcpStreamConnector connector(discoveryQueue);
    // Starts and stops of the capture, which wait for the X server briefly.
    SerialQueue captureQueue("tovrane.capture");
    CapturingScreenStreamer streamer(captureSource, captureQueue, mainDisplayID(*displays),
                                     &screenSound);
    TlsListenerFactory listeners(hostQueue);
    // The P2P responder's queue owns every link. The links' loopback connections report on their
    // network thread, which hands the listener's bytes straight to the channel.
    SerialQueue p2pQueue("tovrane.p2p.responder");
    TcpStreamConnector p2pConnector;
    // GStreamer is readied before the first offer, once a paired device could send one.
    const P2PResponderFactory p2pResponders =
        [responders = RelayP2PResponder::factory(p2pQueue, p2pConnector, webrtc.factory()),
         &webrtc](P2PResponderSetup setup) -> std::shared_ptr<P2PResponder> {
      return std::make_shared<PreparingP2PResponder>(responders(std::move(setup)),
                                                     [&webrtc] { webrtc.prepare(); });
    };

    const RemoteHostOptions options{.p2pLogFile = p2pLogPath()};
    auto host = RemoteHost::create(RemoteHostEnvironment{.settings = settings,
                                                         .secrets = secrets,
                                                         .clock = SystemClock::shared(),
                                                         .random = SystemRandom::shared(),
                                                         .mainQueue = mainQueue,
                                                         .hostQueue = hostQueue,
                                                         .directQueue = directQueue,
                                                         .utilityQueue = utilityQueue,
                                                         .photoQueue = photoQueue,
                                                         .parseQueue = parseQueue,
                                                         .audioQueue = audioQueue,
                                                         .listeners = listeners,
                                                         .advertiser = advertiser,
                                                         .power = power,
                                                         .powerSources = powerSources,
                                                         .audioOutputs = audioOutputs,
                                                         .displayPower = displayPower,
                                                         .appWorkspace = appWorkspace,
                                                         .mediaPlayers = mediaPlayers,
                                                         .loginItem = loginItem,
                                                         .computerName = computerName,
                                                         .displays = *displays,
                                                         .networkInterfaces = interfaces,
                                                         .desktopAccess = desktop,
                                                         .inputInjector = injector,
                                                         .windowManager = windowManager,
                                                         .windowServer = windowServer,
                                                         .focusProbe = focusProbe,
                                                         .clipboard = clipboard,
                                                         .downloads = downloads,
                                                         .screenStreamer = streamer,
                                                         .videoEncoder = videoEncoder,
                                                         .audioEncoder = audioEncoder,
                                                         .portMapper = portMapper,
                                                         .tailscale = tailscale,
                                                         .cloudRecords = cloudRecords,
                                                         .p2pResponders = p2pResponders,
                                                         .wakeRelay = WakeOnLAN::relay,
                                                         .commands = CommandRouter::forHost,
                                                         .cloudNotifyLog = CloudNotify::logToSyslog,
                                                         .appVersion = kVersion,
                                                         .build = kBuild},
                                   options);
    updater.start();
    AgentHookRows hookRows(NotifyAgentHookSetup::forCurrentUser);
    notifyRelay.setDeliver(notificationDelivery(host));
    // No agent is offered a connection until the relay listens; a relay that cannot listen says
    // why here, in the event log and in the panel.
    hookRows.followRelay(false, std::nullopt);
    notifyRelay.setOnStarted([&hookRows, &host](const std::optional<NotifyRelayProblem>& problem) {
      if (problem) {
        const std::string line = problem->describe();
        std::fprintf(stderr, "tovrane: %s\n", line.c_str());
        host->eventLog().record(line, std::chrono::nanoseconds::zero());
      }
      hookRows.followRelay(!problem, problem);
    });
    notifyRelay.start();
    // Hooks would run without error and deliver nothing, so the user hears it once here.
    if (const auto notice = missingNetcatNotice()) {
      std::fprintf(stderr, "%s\n", notice->c_str());
      host->eventLog().record(*notice, std::chrono::nanoseconds::zero());
    }
    refreshLoginItemOnce(loginItem, settings);

    HostPairingDecisions pairingDecisions(host);
    PairingWindow pairingWindow(pairingDecisions, languages);
    auto nearby = NearbyDiscovery::create(mainQueue, discoveryQueue, browser, connector);

    const PanelFacts facts{.version = kVersion,
                           .build = kBuild,
                           .runningCopy = executablePath(),
                           // Follows the P2P responder factory the host is given above.
                           .internetRouteAvailable = static_cast<bool>(p2pResponders),
                           .relayHost = relayHostName(settings)};
    SharedPanelModel panelModel;
    RemoteHostPanelActions panelActions({
        .host = host,
        .nearby = nearby,
        .tailscale = tailscale,
        .computerName = computerName,
        .openWebsite =
            [] {
              spawnDetached({"xdg-open", kWebsite});
            },
        .quit = [] { QApplication::quit(); },
    });
    const bool hasTray = StatusItem::isAvailable();
    MenuPanel panel(
        {
            .languages = languages,
            .model = panelModel,
            .updater = updater,
            .actions = panelActions,
            .hooks = hookRows,
            .facts = facts,
            .findStrays =
                [] {
                  return app_copies::otherCopies(app_copies::candidateFolders(), kAppIdentifier,
                                                 executablePath());
                },
            .moveToTrash = moveToTrash,
        },
        hasTray ? MenuPanel::Mode::popup : MenuPanel::Mode::window);
    AboutWindow about(languages, facts);
    StatusMenu statusMenu(languages, panelModel, updater,
                          {.presentPanel = [&panel] { panel.present(); },
                           .about = [&about] { about.present(); },
                           .quit = [] { QApplication::quit(); }});
    statusMenu.install(host);

    // The pairing window follows the prompt only when it changed; the panel skips what it
    // does not show.
    std::optional<std::optional<CodePairingPrompt>> followedPrompt;
    const auto showState = [&] {
      reportChanges(*host, options.port);
      panel.showHost(host->published());
      statusMenu.followLaunchAtLogin(host->published().launchAtLoginEnabled);
      const auto& prompt = host->published().pairingPrompt;
      if (!followedPrompt || *followedPrompt != prompt) {
        followedPrompt = prompt;
        pairingWindow.follow(*followedPrompt);
      }
    };
    // Shown within a tenth of a second, once per burst of changes.
    CoalescedCall showStateSoon(std::chrono::milliseconds(100), showState);
    host->setOnPublishedChange([&showStateSoon] { showStateSoon.request(); });
    showState();
    nearby->setOnPublishedChange([&] { panel.showNearby(nearby->published()); });

    std::unique_ptr<StatusItem> statusItem;
    if (hasTray) {
      statusItem =
          std::make_unique<StatusItem>(resourcesDirectory() / "icons" / "tovrane.svg",
                                       [&panel](std::optional<QRect> icon) { panel.toggle(icon); });
      statusItem->setContextMenu(&statusMenu.menu());
    } else {
      // Without a tray the panel would be out of reach, so it opens as a window at once; it is
      // then the app's only way in, so closing it quits like any main window.
      QApplication::setQuitOnLastWindowClosed(true);
      std::printf("no system tray: showing the panel as a window\n");
      std::fflush(stdout);
      panel.present();
    }

    QApplication::exec();
    std::printf("stopping\n");
    std::fflush(stdout);
    host->setOnPublishedChange({});
    nearby->setOnPublishedChange({});

    // The one quit order. The host takes no new phone and cancels every connection; the network
    // thread runs those cancels (which hand each phone's pending receive back to the host queue)
    // and stops; every queue runs what it holds (the port mapping's removal among it) and stops;
    // only then does the host go, and after it, at the end of this block, the services it used.
    OrderedShutdown quit(SystemClock::shared());
    quit.add("notify relay", [&] { notifyRelay.stop(); });
    // A running router probe ends at its next wait, so the mapping's removal queued behind it
    // runs within the direct queue's drain.
    quit.add("router probe", [&] { portMapper.stopProbing(); });
    quit.add("host stops serving", [&] { hostQueue.runSync([&] { host->stopServing(); }); });
    // The probe's thread posts its replies to the host queue: it ends before that queue.
    quit.add("focus probe", [&] { focusProbe.stop(); });
    // Clipboard reads hand their results on towards the host queue too.
    quit.add("clipboard reads", [&] { clipboardReader.stop(); });
    quit.add("network thread", [&] { listeners.stop(); });
    const auto drain = [](SerialQueue& queue) {
      return [&queue](std::chrono::nanoseconds limit) { queue.drainAndStop(limit); };
    };
    // The capture and the encoder stop before the host queue drains: no new frame is posted to it.
    quit.add("capture", [&] { hostQueue.runSync([&] { streamer.stop(); }); });
    quit.add("capture queue", {}, drain(captureQueue));
    quit.add("encoder thread", [&] { videoEncoder.stop(); });
    // Parsed lines are handed to the host queue, which drains after.
    quit.add("parse queue", {}, drain(parseQueue));
    quit.add("host queue", {}, drain(hostQueue));
    // The router mapping's removal may take up to 2 s.
    quit.add("direct queue", {}, [&directQueue](std::chrono::nanoseconds) {
      directQueue.drainAndStop(std::chrono::seconds(2));
    });
    quit.add("utility queue", {}, drain(utilityQueue));
    quit.add("photo queue", {}, drain(photoQueue));
    // Its replies go to the host queue, drained already: they are dropped.
    quit.add("audio queue", {}, drain(audioQueue));
    quit.add("cloud records", [&] { cloudRecords.stop(); });
    // The search and its invitations stop before the browser and connector they use go.
    quit.add("discovery", [&] { nearby.reset(); });
    quit.add("discovery queue", {}, drain(discoveryQueue));
    // The host's stop has queued the responder's: subscriptions, bridges and peers end here, then
    // the pipelines are torn down.
    quit.add("p2p queue", {}, drain(p2pQueue));
    quit.add("webrtc pipelines", [&] { webrtc.stop(); });
    quit.add("worker pool", [&] { pool.stop(); });
    quit.add("host", [&] { releaseLast(host); });
    // Main-queue tasks hold the host weakly; the services' own ones run while those still exist.
    quit.add("main queue", [] { QCoreApplication::sendPostedEvents(); });
    quit.run();
  }

  close(signalFd);
  return 0;
}
