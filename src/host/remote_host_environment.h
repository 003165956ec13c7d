#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host_commands.h"
#include "reach/p2p_responder.h"

namespace tovrane {

class AppWorkspace;
class AudioOutputs;
class Clipboard;
struct InterfaceIPv4Address;
class Clock;
class CloudRecordStore;
class ComputerName;
class DesktopAccess;
class DisplayPower;
class DisplaySource;
class DownloadsFolder;
class FocusProbe;
class InputInjector;
class ListenerFactory;
class LoginItem;
class MediaPlayers;
class MainQueue;
class NetworkInterfaces;
class PortMapper;
class Power;
class PowerSources;
class RandomSource;
class ScreenAudioEncoder;
class ScreenStreamer;
class ScreenVideoEncoder;
class SecretStore;
class ServiceAdvertiser;
class Settings;
class Tailscale;
class TaskQueue;
class WindowManagerActions;
class WindowServer;

// Sends the magic packets of a "wakeMac" for its hardware addresses and the target's last IPv4
// address through the given interfaces, then knocks; returns the datagrams sent. Blocks.
using WakeRelayFunction = std::function<int(const std::vector<std::string>& macs,
                                            const std::optional<std::string>& lastIPv4,
                                            const std::vector<InterfaceIPv4Address>& interfaces)>;

// Everything the host uses and does not own: the platform backends, the queues and the
// neighbouring services. The application picks real backends; tests pass fakes. Every object
// must outlive the host and the tasks it posted.
struct RemoteHostEnvironment {
  Settings& settings;
  SecretStore& secrets;
  Clock& clock;
  RandomSource& random;
  MainQueue& mainQueue;
  // The host queue: peers, listeners, identity, registry and every connection callback.
  TaskQueue& hostQueue;
  // Router port mapping and probing, which block.
  TaskQueue& directQueue;
  // Look-ups that block briefly (wake information, tailnet status); never the host queue.
  TaskQueue& utilityQueue;
  // The phones' photos, decoded one after another.
  TaskQueue& photoQueue;
  // Parses the phones' big lines (RemoteHost::kParsedOffQueueBytes and longer).
  TaskQueue& parseQueue;
  // Every read and change of the output volume, which waits on the sound server.
  TaskQueue& audioQueue;
  ListenerFactory& listeners;
  ServiceAdvertiser& advertiser;
  Power& power;
  // The battery, for "systemInfo".
  PowerSources& powerSources;
  // The default sound output, for the volume commands; audio queue only.
  AudioOutputs& audioOutputs;
  // Display sleep and wake, installed apps, media players; main queue only.
  DisplayPower& displayPower;
  AppWorkspace& appWorkspace;
  MediaPlayers& mediaPlayers;
  LoginItem& loginItem;
  ComputerName& computerName;
  DisplaySource& displays;
  NetworkInterfaces& networkInterfaces;
  DesktopAccess& desktopAccess;
  // Pointer and keyboard input and the window manager's requests; main queue only.
  InputInjector& inputInjector;
  WindowManagerActions& windowManager;
  // The windows, the active window and the panels (the active window's process also picks the
  // media player a command goes to); main queue only.
  WindowServer& windowServer;
  // The focused element, looked up on the probe's own thread.
  FocusProbe& focusProbe;
  // The clipboard's text and pictures; main queue only.
  Clipboard& clipboard;
  // Where files from phones land; main queue only.
  DownloadsFolder& downloads;
  ScreenStreamer& screenStreamer;
  ScreenVideoEncoder& videoEncoder;
  ScreenAudioEncoder& audioEncoder;
  PortMapper& portMapper;
  Tailscale& tailscale;
  // The cloud database of relayed notifications for phones that asked for cloud delivery.
  CloudRecordStore& cloudRecords;
  // Makes the P2P responder when the route is switched on; a null result means the route is not
  // available in this build.
  P2PResponderFactory p2pResponders;
  // The "wakeMac" relay (WakeOnLAN::relay); without it nothing is sent and the count is 0.
  WakeRelayFunction wakeRelay;
  // Makes the command families that carry out what phones ask (CommandRouter::forHost); without
  // it the host admits phones but runs none of their commands.
  HostCommandsFactory commands;
  // Where the line of a failed cloud save goes (the system log in the program).
  std::function<void(const std::string& line)> cloudNotifyLog;
  // Shown in the "diagnostics" reply.
  std::string appVersion;
  std::string build;
};

// The host's construction arguments.
struct RemoteHostOptions {
  static constexpr std::uint16_t kDefaultPort = 47475;
  static constexpr double kDefaultSessionLifetime = 28'800;

  std::uint16_t port = kDefaultPort;
  std::string registryAccount = "paired-devices.v2";
  // The host shows pairing prompts and runs its background services (the app's host does).
  bool presentPairingUI = true;
  // False builds a host that only holds state: no settings, timers, observers or listeners.
  bool startServices = true;
  double sessionLifetime = kDefaultSessionLifetime;
  // The P2P route's log file; none when empty (the app passes its place in the state folder).
  std::filesystem::path p2pLogFile{};
};

}  // namespace tovrane
