#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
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

// What a command to the players came to: the player that took it and its answer, or no player
// when none runs or none answered in time.
struct MediaControlResult {
  std::optional<MediaPlayer> player;
  PlayerCommandResult answer;
};

// The running media players. A player can hang, so nothing here waits for one.
class MediaPlayers {
 public:
  // A player whose Identity gives no answer within this is taken for stuck and skipped.
  static constexpr std::chrono::milliseconds kIdentityTimeout{500};

  // Puts the running players (found in bus-name order, with their processes) in the order they
  // are tried.
  using Order = std::function<std::vector<MediaPlayer>(std::vector<MediaPlayer> players)>;
  using Done = std::function<void(MediaControlResult result)>;

  virtual ~MediaPlayers() = default;

  // Main queue; returns at once. Sends the command to the first player in `order` whose Identity
  // answers within kIdentityTimeout, skipping those that do not. Commands are carried out one
  // after another, in the order given; `done` runs once for each, later, as a task of the main
  // queue.
  virtual void control(PlayerCommand command, Order order, Done done) = 0;
};

}  // namespace tovrane
