/*
 * Looks up the requested media action and either asks the media players to carry it out or goes
 * straight to the reply with an empty result. A result without a player is what makes the reply
 * step press the media key itself. The players answer through a callback, which returns to the
 * main queue and checks the phone again before replying. An action that is not found ends without
 * a reply.
 */
#include "host/commands/media_command.h"

#include <string>

#include "control/keyboard_input.h"
#include "control/media_actions.h"
#include "host/commands/input_commands.h"
#include "host/commands/unbuilt_command_reply.h"
#include "host/notices/notice_catalogue.h"
#include "host/notices/remote_notice.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"
#include "platform/media_players.h"
#include "platform/window_server.h"

namespace tovrane {

namespace {

// The notice is dereferenced at once, so the code and its argument must be ones that
// RemoteNotice::make accepts.
nlohmann::json activity(const std::string& text, std::string_view code, std::string argument) {
  return RemoteNotice::attach({{"type", "activity"}, {"message", text}},
                              *RemoteNotice::make(code, {std::move(argument)}));
}

// The process that owns the window with the keyboard focus; none without one or when the
// window names no process.
std::optional<pid_t> activeWindowProcess(WindowServer& server) {
  const auto active = server.activeWindow();
  if (!active) return std::nullopt;
  // The active id and the window list come from two separate calls, so the id may be absent from
  // the list; that too gives none.
  for (const WindowFacts& window : server.windows()) {
    if (window.id == *active) return window.pid;
  }
  return std::nullopt;
}

}  // namespace

void MediaCommand::handle(RemoteHost& host, const InboundMessage& message,
                          const std::shared_ptr<Peer>& peer) {
  const MediaAction* action = findMediaAction(stringField(message, "action", ""));
  if (action == nullptr) return;
  if (flagField(message, "systemKeys", false)) return reply(host, *action, message, *peer, {});
  // The focused window's process is read now, while the lambda is built, so the choice of player
  // follows the focus at the time of the request. The action is kept as a pointer across the wait
  // and must stay valid until the answer.
  host.env_.mediaPlayers.control(
      action->command,
      [active = activeWindowProcess(host.env_.windowServer)](std::vector<MediaPlayer> players) {
        return orderOfChoice(std::move(players), active);
      },
      [weak = host.weak_from_this(), action, message, peer](MediaControlResult result) {
        const auto held = weak.lock();
        if (!held) return;
        // Only to a phone still current once the players answered.
        held->postMainForPeer(peer, [action, message, result = std::move(result)](
                                        RemoteHost& current, const std::shared_ptr<Peer>& phone) {
          reply(current, *action, message, *phone, result);
        });
      });
}

void MediaCommand::reply(RemoteHost& host, const MediaAction& action, const InboundMessage& message,
                         const Peer& peer, const MediaControlResult& result) {
  // The replies below all go through this lambda, which gives each of them the widget id.
  const auto send = [&](nlohmann::json answer) {
    host.send(echoingWidgetRequest(std::move(answer), message), peer);
  };
  // A player in the result settles the request even if its command failed: the media key is not
  // pressed as well.
  if (const auto& player = result.player) {
    const PlayerCommandResult& answer = result.answer;
    if (!answer.done) {
      if (answer.error.empty()) {
        send(RemoteNotice::attach({{"type", "error"}, {"message", kDefaultFailure}},
                                  *RemoteNotice::make(notice_code::kMediaFailedDefault)));
      } else {
        send(RemoteNotice::attach({{"type", "error"}, {"message", answer.error}},
                                  *RemoteNotice::make(notice_code::kMediaFailed,
                                                      {RemoteNotice::argument(answer.error)})));
      }
      return;
    }
    // The two fallbacks differ: a player without an identity is "Médialejátszó" in the message
    // text but "Music" in the notice argument.
    const std::string name(player->identity.value_or(std::string(kDefaultPlayerName)));
    const std::string argument(player->identity.value_or(std::string(kDefaultPlayerArgument)));
    send(activity(name + ": " + std::string(action.playerWording), action.noticeCode, argument));
    return;
  }

  // Only the key press needs this permission, so it is checked here and not before the players are
  // asked.
  if (!host.refreshAccessibilityIfStale()) {
    host.eventLog().record(kKeyRefused, kKeyRefusedWindow);
    send({{"type", "error"}, {"message", InputCommands::kAccessibilityMissing}});
    return;
  }
  KeyboardInput(host.env_.inputInjector).press(action.key, {}, {});
  host.eventLog().record(kKeySent, kKeySentWindow);
  send(activity("Mac: " + std::string(action.keyWording), action.noticeCode, "Mac"));
}

}  // namespace tovrane
