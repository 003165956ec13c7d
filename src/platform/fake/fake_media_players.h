#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/task_queue.h"
#include "platform/media_players.h"

namespace tovrane {

// Players for tests: the list a test sets, players that are stuck, the commands each received,
// and scripted refusals. Results are posted to the given queue, as the real players' are.
class FakeMediaPlayers final : public MediaPlayers {
 public:
  explicit FakeMediaPlayers(TaskQueue& mainQueue) : mainQueue_(mainQueue) {}

  void control(PlayerCommand command, Order order, Done done) override {
    MediaControlResult result;
    for (auto& player : order(running)) {
      if (stuck.contains(player.busName)) continue;
      received.emplace_back(player.busName, command);
      const auto refusal = refusals.find(player.busName);
      result = {player,
                {refusal == refusals.end(), refusal == refusals.end() ? "" : refusal->second}};
      break;
    }
    mainQueue_.post([done = std::move(done), result = std::move(result)] { done(result); });
  }

  std::vector<MediaPlayer> running;
  // Bus names of players whose Identity does not answer.
  std::set<std::string> stuck;
  // Bus name -> the error text its commands fail with.
  std::map<std::string, std::string> refusals;
  std::vector<std::pair<std::string, PlayerCommand>> received;

 private:
  TaskQueue& mainQueue_;
};

}  // namespace tovrane
