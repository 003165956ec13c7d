#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/media_players.h"

namespace tovrane {

// Players for tests: the list a test sets, the commands each received, and scripted refusals.
class FakeMediaPlayers final : public MediaPlayers {
 public:
  std::vector<MediaPlayer> players() override { return running; }
  PlayerCommandResult send(const MediaPlayer& player, PlayerCommand command) override {
    received.emplace_back(player.busName, command);
    const auto refusal = refusals.find(player.busName);
    if (refusal != refusals.end()) return {false, refusal->second};
    return {true, {}};
  }

  std::vector<MediaPlayer> running;
  // Bus name -> the error text its commands fail with.
  std::map<std::string, std::string> refusals;
  std::vector<std::pair<std::string, PlayerCommand>> received;
};

}  // namespace tovrane
