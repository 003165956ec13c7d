#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/input_injector.h"
#include "platform/media_players.h"

namespace tovrane {

// One of the phone's three media buttons: the player command, the keyboard's media key, the
// notice code and the two wordings of the reply (through a player, through the key).
struct MediaAction {
  std::string_view name;
  PlayerCommand command;
  PhysicalKey key;
  std::string_view noticeCode;
  std::string_view playerWording;
  std::string_view keyWording;
};

// "mediaPlayPause", "mediaNext", "mediaPrevious"; nothing for another name.
const MediaAction* findMediaAction(std::string_view name);

// The order in which players are offered a command: those whose process owns the active window
// first, then the others, each group in the order given.
std::vector<MediaPlayer> orderOfChoice(std::vector<MediaPlayer> players,
                                       std::optional<pid_t> activeProcess);

}  // namespace tovrane
