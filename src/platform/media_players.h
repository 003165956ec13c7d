#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane {

// A media player the desktop can remote-control.
struct MediaPlayer {
  // Its address on the bus ("org.mpris.MediaPlayer2.mpv").
  std::string busName;
  // The process behind it, when the bus says.
  std::optional<pid_t> pid;
  // What it calls itself; nothing when it does not say.
  std::optional<std::string> identity;

  bool operator==(const MediaPlayer&) const = default;
};

enum class PlayerCommand { playPause, next, previous };

// The answer of a player to a command: done, or refused with the player's error text (which
// may be empty).
struct PlayerCommandResult {
  bool done = false;
  std::string error;
};

// The running media players. Blocking calls with short time-outs; main thread.
class MediaPlayers {
 public:
  virtual ~MediaPlayers() = default;

  // Every running player, in bus-name order.
  virtual std::vector<MediaPlayer> players() = 0;
  virtual PlayerCommandResult send(const MediaPlayer& player, PlayerCommand command) = 0;
};

}  // namespace tovrane
