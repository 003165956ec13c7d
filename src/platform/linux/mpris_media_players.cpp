#include "platform/linux/mpris_media_players.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/linux/system_bus.h"

namespace tovrane {

namespace {

constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr BusMethod kListNames{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames"};
constexpr BusMethod kProcessID{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetConnectionUnixProcessID"};

std::vector<std::string> playerNames(SystemBus& bus) {
  std::vector<std::string> names;
  const SdBusMessagePtr reply = bus.call(kListNames, {}, MprisMediaPlayers::kCallTimeout);
  if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "s") < 0) return names;
  const char* name = nullptr;
  while (sd_bus_message_read(reply.get(), "s", &name) > 0) {
    if (std::string_view(name).starts_with(kPlayerPrefix)) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<pid_t> processOf(SystemBus& bus, const std::string& name) {
  const SdBusMessagePtr reply =
      bus.call(kProcessID, [&](sd_bus_message* request) {
        return sd_bus_message_append(request, "s", name.c_str());
      }, MprisMediaPlayers::kCallTimeout);
  std::uint32_t pid = 0;
  if (!reply || sd_bus_message_read(reply.get(), "u", &pid) < 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

std::optional<std::string> identityOf(SystemBus& bus, const std::string& name) {
  const SdBusMessagePtr reply =
      bus.call({name.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "Get"},
               [](sd_bus_message* request) {
                 return sd_bus_message_append(request, "ss", "org.mpris.MediaPlayer2", "Identity");
               }, MprisMediaPlayers::kCallTimeout);
  const char* identity = nullptr;
  if (!reply || sd_bus_message_read(reply.get(), "v", "s", &identity) < 0 || identity == nullptr ||
      *identity == '\0') {
    return std::nullopt;
  }
  return std::string(identity);
}

const char* memberOf(PlayerCommand command) {
  switch (command) {
    case PlayerCommand::playPause:
      return "PlayPause";
    case PlayerCommand::next:
      return "Next";
    case PlayerCommand::previous:
      break;
  }
  return "Previous";
}

}  // namespace

std::vector<MediaPlayer> MprisMediaPlayers::players() {
  SystemBus bus(SystemBus::Bus::session);
  std::vector<MediaPlayer> players;
  if (!bus.connected()) return players;
  for (auto& name : playerNames(bus)) {
    MediaPlayer player{name, processOf(bus, name), identityOf(bus, name)};
    players.push_back(std::move(player));
  }
  return players;
}

PlayerCommandResult MprisMediaPlayers::send(const MediaPlayer& player, PlayerCommand command) {
  SystemBus bus(SystemBus::Bus::session);
  if (!bus.connected()) return {false, bus.error()};
  if (bus.call({player.busName.c_str(), kObjectPath, "org.mpris.MediaPlayer2.Player",
                memberOf(command)},
               {}, kCallTimeout)) {
    return {true, {}};
  }
  return {false, bus.replyErrorMessage()};
}

}  // namespace tovrane
