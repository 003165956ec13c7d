#include "platform/linux/mpris_media_players.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "base/task_queue.h"
#include "platform/linux/bus_thread.h"

namespace tovrane {

namespace {

constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr BusMethod kListNames{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames"};
constexpr BusMethod kProcessID{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetConnectionUnixProcessID"};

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

// The answers that mean the player did not answer itself: none in time, or its name has gone
// from the bus. Any other error is the player's own answer.
bool isSilence(const BusReply& reply) {
  return reply.errorName == "org.freedesktop.DBus.Error.NoReply" ||
         reply.errorName == "org.freedesktop.DBus.Error.Timeout" ||
         reply.errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
         reply.errorName == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

}  // namespace

// The commands, one at a time on the bus thread: the players' names, their processes, their
// Identities all asked at once, then the command to the first in the order of choice that
// answered.
class MprisMediaPlayers::Commands {
 public:
  explicit Commands(TaskQueue& mainQueue) : mainQueue_(mainQueue) {}

  void attach(BusThread& bus) { bus_ = &bus; }

  // Bus thread.
  void add(PlayerCommand command, Order order, Done done) {
    jobs_.push_back({command, std::move(order), std::move(done)});
    if (jobs_.size() == 1) start();
  }

 private:
  struct Job {
    PlayerCommand command;
    Order order;
    Done done;
  };
  enum class Identity { awaited, answered, silent };
  // The players of the job in front, as the bus's and their answers come in. Answers to an
  // earlier job's calls find it decided and are ignored.
  struct Attempt {
    std::vector<MediaPlayer> players;
    std::size_t processesAwaited = 0;
    std::vector<Identity> identities;
    bool decided = false;
  };
  using AttemptPointer = std::shared_ptr<Attempt>;

  void start() {
    bus_->call(kListNames, {}, kCallTimeout, [this](BusReply reply) {
      auto attempt = std::make_shared<Attempt>();
      const char* name = nullptr;
      if (reply.ok() && sd_bus_message_enter_container(reply.message.get(), 'a', "s") >= 0) {
        while (sd_bus_message_read(reply.message.get(), "s", &name) > 0) {
          if (std::string_view(name).starts_with(kPlayerPrefix)) {
            attempt->players.push_back({name, std::nullopt, std::nullopt});
          }
        }
      }
      if (attempt->players.empty()) return finish({});
      std::sort(attempt->players.begin(), attempt->players.end(),
                [](const auto& a, const auto& b) { return a.busName < b.busName; });
      attempt->processesAwaited = attempt->players.size();
      for (std::size_t i = 0; i < attempt->players.size(); ++i) askProcess(attempt, i);
    });
  }

  void askProcess(const AttemptPointer& attempt, std::size_t index) {
    const std::string name = attempt->players[index].busName;
    bus_->call(
        kProcessID,
        [&name](sd_bus_message* request) {
          return sd_bus_message_append(request, "s", name.c_str());
        },
        kCallTimeout,
        [this, attempt, index](BusReply reply) {
          std::uint32_t pid = 0;
          if (reply.ok() && sd_bus_message_read(reply.message.get(), "u", &pid) >= 0) {
            attempt->players[index].pid = static_cast<pid_t>(pid);
          }
          if (--attempt->processesAwaited == 0) askIdentities(attempt);
        });
  }

  void askIdentities(const AttemptPointer& attempt) {
    attempt->players = jobs_.front().order(std::move(attempt->players));
    if (attempt->players.empty()) return finish({});
    attempt->identities.assign(attempt->players.size(), Identity::awaited);
    for (std::size_t i = 0; i < attempt->players.size(); ++i) {
      const std::string name = attempt->players[i].busName;
      bus_->call(
          {name.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "Get"},
          [](sd_bus_message* request) {
            return sd_bus_message_append(request, "ss", "org.mpris.MediaPlayer2", "Identity");
          },
          kIdentityTimeout,
          [this, attempt, i](BusReply reply) {
            if (attempt->decided) return;
            attempt->identities[i] = isSilence(reply) ? Identity::silent : Identity::answered;
            const char* identity = nullptr;
            if (reply.ok() && sd_bus_message_read(reply.message.get(), "v", "s", &identity) >= 0 &&
                identity != nullptr && *identity != '\0') {
              attempt->players[i].identity = identity;
            }
            decide(attempt);
          });
    }
  }

  // The first player in the order of choice that answered, once every one before it is known
  // to be silent; no player when all are.
  void decide(const AttemptPointer& attempt) {
    for (std::size_t i = 0; i < attempt->players.size(); ++i) {
      if (attempt->identities[i] == Identity::awaited) return;
      if (attempt->identities[i] == Identity::answered) {
        attempt->decided = true;
        return send(attempt->players[i]);
      }
    }
    attempt->decided = true;
    finish({});
  }

  void send(const MediaPlayer& player) {
    bus_->call({player.busName.c_str(), kObjectPath, "org.mpris.MediaPlayer2.Player",
                memberOf(jobs_.front().command)},
               {}, kCallTimeout, [this, player](BusReply reply) {
                 PlayerCommandResult answer{reply.ok(), {}};
                 // A time-out is no text of the player's: the phone gets the default one.
                 if (!reply.ok() && !isSilence(reply)) answer.error = reply.errorMessage;
                 finish({player, std::move(answer)});
               });
  }

  void finish(MediaControlResult result) {
    mainQueue_.post(
        [done = std::move(jobs_.front().done), result = std::move(result)] { done(result); });
    jobs_.pop_front();
    if (!jobs_.empty()) start();
  }

  TaskQueue& mainQueue_;
  BusThread* bus_ = nullptr;
  std::deque<Job> jobs_;
};

MprisMediaPlayers::MprisMediaPlayers(TaskQueue& mainQueue)
    : commands_(std::make_unique<Commands>(mainQueue)),
      bus_(std::make_unique<BusThread>(SystemBus::Bus::session, "tovrane.mpris")) {
  commands_->attach(*bus_);
}

MprisMediaPlayers::~MprisMediaPlayers() { bus_.reset(); }

void MprisMediaPlayers::control(PlayerCommand command, Order order, Done done) {
  bus_->post([commands = commands_.get(), command, order = std::move(order),
              done = std::move(done)]() mutable {
    commands->add(command, std::move(order), std::move(done));
  });
}

}  // namespace tovrane
