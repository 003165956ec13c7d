/*
 * Holds what is shown about two agents' hooks: whether each configuration file contains the
 * marker, the message from the last toggle and the state of the relay. refresh and toggle both
 * obtain a new setup from the factory and finish by reading the files, so connected() reports what
 * the files said and not what a toggle returned. followRelay brings in the relay state that toggle
 * consults before connecting. The change callback runs only from followRelay.
 */
#include "ui/agent_hook_rows.h"

#include <fstream>
#include <iterator>

#include "base/utf8.h"
#include "ui/ui_texts.h"

namespace tovrane {
namespace {

// A missing file, or one that is not UTF-8 text, counts as empty: the agent shows as not
// connected.
bool fileMentions(const std::filesystem::path& file, std::string_view marker) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // An empty marker has to be excluded, because find would locate it at position 0 of any text.
  return utf8::isValid(text) && !marker.empty() && text.find(marker) != std::string::npos;
}

}  // namespace

AgentHookRows::AgentHookRows(SetupFactory makeSetup) : makeSetup_(std::move(makeSetup)) {}

std::string_view AgentHookRows::displayName(HookAgent agent) {
  return agent == HookAgent::codex ? "Codex" : "Claude Code";
}

std::optional<std::string_view> AgentHookRows::messageKey(NotifyHookResult outcome) {
  switch (outcome) {
    case NotifyHookResult::installed:
      return ui_text::kHookInstalled;
    case NotifyHookResult::removed:
      return ui_text::kHookRemoved;
    case NotifyHookResult::foreignNotifyCommandKept:
      return ui_text::kHookForeignKept;
    case NotifyHookResult::failed:
      return ui_text::kHookFailed;
    // These two outcomes have no message, and toggle stores the empty result, which clears the
    // previous one.
    case NotifyHookResult::alreadyInstalled:
    case NotifyHookResult::nothingToRemove:
      return std::nullopt;
  }
  return std::nullopt;
}

bool AgentHookRows::connected(HookAgent agent) const {
  return agent == HookAgent::codex ? codex_ : claudeCode_;
}

std::optional<std::string> AgentHookRows::message(AppLanguage language) const {
  // The text is formatted on each call from the stored key, so it follows a change of language.
  if (!messageKey_) return std::nullopt;
  return uiFormat(*messageKey_, language, {std::string(displayName(messageAgent_))});
}

std::optional<std::string> AgentHookRows::relayProblem(AppLanguage language) const {
  if (!relayProblem_) return std::nullopt;
  // The socket's path is all the panel names; stderr and the event log give the system's words.
  const bool tooLong = relayProblem_->kind == NotifyRelayProblem::Kind::pathTooLong;
  return uiFormat(tooLong ? ui_text::kRelayPathTooLong : ui_text::kRelayNotListening, language,
                  {relayProblem_->path.string()});
}

void AgentHookRows::followRelay(bool listening, std::optional<NotifyRelayProblem> problem) {
  // A repeated report of the same state does not trigger the callback. Otherwise both fields are
  // updated first, so the callback sees the new state.
  if (listening == relayListening_ && problem == relayProblem_) return;
  relayListening_ = listening;
  relayProblem_ = std::move(problem);
  if (onChange_) onChange_();
}

void AgentHookRows::refresh() { readFiles(*makeSetup_()); }

void AgentHookRows::toggle(HookAgent agent, bool shownConnected) {
  // Connecting needs a listening relay, while disconnecting is allowed without one. A dropped
  // request keeps the earlier message. The direction follows what the caller says was shown, not a
  // new look at the file.
  if (!shownConnected && !relayListening_) return;
  const auto setup = makeSetup_();
  setup->installHelper();
  const NotifyHookResult outcome =
      shownConnected ? setup->disconnect(agent) : setup->connect(agent);
  messageKey_ = messageKey(outcome);
  messageAgent_ = agent;
  // Reads both files again, so a failed change leaves the row showing what is really on disk.
  readFiles(*setup);
}

void AgentHookRows::readFiles(const AgentHookSetup& setup) {
  claudeCode_ = fileMentions(setup.configFile(HookAgent::claudeCode), setup.marker());
  codex_ = fileMentions(setup.configFile(HookAgent::codex), setup.marker());
}

}  // namespace tovrane
