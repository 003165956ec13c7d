#pragma once

#include <chrono>
#include <memory>

#include "platform/media_players.h"

namespace tovrane {

class BusThread;
class TaskQueue;

// Media players through MPRIS on the session bus: every name under org.mpris.MediaPlayer2., its
// process as the bus knows it, its Identity, and the Player interface's PlayPause, Next and
// Previous. All of it runs on a session-bus connection and thread of its own, without waiting on
// any player, so a stuck one holds up neither the main queue nor the players after it.
class MprisMediaPlayers final : public MediaPlayers {
 public:
  // For the bus's own answers and for a command to a player that answered its Identity.
  static constexpr std::chrono::milliseconds kCallTimeout{2000};

  // `mainQueue`: where the results go.
  explicit MprisMediaPlayers(TaskQueue& mainQueue);
  ~MprisMediaPlayers() override;
  MprisMediaPlayers(const MprisMediaPlayers&) = delete;
  MprisMediaPlayers& operator=(const MprisMediaPlayers&) = delete;

  void control(PlayerCommand command, Order order, Done done) override;

  class Commands;

 private:
  std::unique_ptr<Commands> commands_;
  // Declared last, so it stops, dropping what waits on it, before the commands go.
  std::unique_ptr<BusThread> bus_;
};

}  // namespace tovrane
