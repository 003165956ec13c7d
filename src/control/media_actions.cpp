/*
 * A constant table describes the media buttons, and a lookup by exact name hands out its rows. A
 * separate step reorders the running players so that the active window's process is tried first.
 */
#include "control/media_actions.h"

#include <X11/XF86keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>

namespace tovrane {

namespace {

constexpr std::array<MediaAction, 3> kActions{{
    {"mediaPlayPause",
     PlayerCommand::playPause,
     {KEY_PLAYPAUSE, XF86XK_AudioPlay},
     "media.playPause",
     "lejátszás/szünet",
     "lejátszás/szünet"},
    {"mediaNext",
     PlayerCommand::next,
     {KEY_NEXTSONG, XF86XK_AudioNext},
     "media.next",
     "következő szám",
     "következő"},
    {"mediaPrevious",
     PlayerCommand::previous,
     {KEY_PREVIOUSSONG, XF86XK_AudioPrev},
     "media.previous",
     "előző szám",
     "előző"},
}};

}  // namespace

const MediaAction* findMediaAction(std::string_view name) {
  const auto found = std::find_if(kActions.begin(), kActions.end(),
                                  [&](const MediaAction& action) { return action.name == name; });
  // The pointer leads into the static table, so it stays valid and the caller must not free it.
  return found == kActions.end() ? nullptr : &*found;
}

std::vector<MediaPlayer> orderOfChoice(std::vector<MediaPlayer> players,
                                       std::optional<pid_t> activeProcess) {
  if (activeProcess) {
    // The stable form keeps the given order within both groups: pids 7, 9, 8 with 9 active become
    // 9, 7, 8.
    std::stable_partition(players.begin(), players.end(),
                          [&](const MediaPlayer& player) { return player.pid == activeProcess; });
  }
  return players;
}

}  // namespace tovrane
