#pragma once

#include <chrono>

#include "platform/media_players.h"

namespace tovrane {

// Media players through MPRIS on the session bus: every name under org.mpris.MediaPlayer2.,
// its process as the bus knows it, its Identity, and the Player interface's PlayPause, Next and
// Previous. Each call waits at most kCallTimeout, so a hung player cannot hold the main thread.
class MprisMediaPlayers final : public MediaPlayers {
 public:
  static constexpr std::chrono::milliseconds kCallTimeout{2000};

  std::vector<MediaPlayer> players() override;
  PlayerCommandResult send(const MediaPlayer& player, PlayerCommand command) override;
};

}  // namespace tovrane
