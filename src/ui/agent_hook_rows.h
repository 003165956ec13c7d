#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "l10n/app_language.h"
#include "notify/notify_relay_problem.h"
#include "ui/agent_hook_setup.h"

namespace tovrane {

// The agent rows of the notification settings: whether each agent's configuration holds the
// hook, and the message of the last action. The rows always show what the files hold, not what
// an action meant to do. Main thread only.
class AgentHookRows {
 public:
  using SetupFactory = std::function<std::unique_ptr<AgentHookSetup>()>;

  explicit AgentHookRows(SetupFactory makeSetup);

  static std::string_view displayName(HookAgent agent);
  // The message key of an outcome; none for the outcomes that need no word.
  static std::optional<std::string_view> messageKey(NotifyHookResult outcome);

  bool connected(HookAgent agent) const;
  // Agents are offered a connection only while the relay listens: a hook would otherwise send
  // every notification into nothing. Rows that are told nothing take the relay as listening.
  bool offersConnect() const { return relayListening_; }
  // Why the relay does not listen, in the given language; none while it listens or starts.
  std::optional<std::string> relayProblem(AppLanguage language) const;
  // The relay is starting (false, no problem), listens (true), or has failed (false, why).
  void followRelay(bool listening, std::optional<NotifyRelayProblem> problem);
  // Called after followRelay changed what the rows show.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
  // The message of the last action, in the given language; none when it had nothing to say.
  std::optional<std::string> message(AppLanguage language) const;

  // Reads both configuration files again; the message stays.
  void refresh();
  // Disconnects a row that shows the agent connected, else connects it (only while the relay
  // listens); then sets the message and reads both files again.
  void toggle(HookAgent agent, bool shownConnected);

 private:
  void readFiles(const AgentHookSetup& setup);

  SetupFactory makeSetup_;
  bool claudeCode_ = false;
  bool codex_ = false;
  std::optional<std::string_view> messageKey_;
  HookAgent messageAgent_ = HookAgent::claudeCode;
  bool relayListening_ = true;
  std::optional<NotifyRelayProblem> relayProblem_;
  std::function<void()> onChange_;
};

}  // namespace tovrane
