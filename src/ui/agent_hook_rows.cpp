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
  return utf8::isValid(text) && !marker.empty() && text.find(marker) != std::string::npos;
}

}  // namespace

AgentHookRows::AgentHookRows(SetupFactory makeSetup) : makeSetup_(std::move(makeSetup)) {}

std::string_view AgentHookRows::displayName(HookAgent agent) {
  return agent == HookAgent::codex ? "Codex" : "Claude Code";
}

std::filesystem::path AgentHookRows::configFile(const std::filesystem::path& home,
                                                HookAgent agent) {
  return agent == HookAgent::codex ? home / ".codex" / "config.toml"
                                   : home / ".claude" / "settings.json";
}

std::optional<std::string_view> AgentHookRows::messageKey(HookOutcome outcome) {
  switch (outcome) {
    case HookOutcome::installed:
      return ui_text::kHookInstalled;
    case HookOutcome::removed:
      return ui_text::kHookRemoved;
    case HookOutcome::foreignNotifyCommandKept:
      return ui_text::kHookForeignKept;
    case HookOutcome::failed:
      return ui_text::kHookFailed;
    case HookOutcome::alreadyInstalled:
    case HookOutcome::nothingToRemove:
      return std::nullopt;
  }
  return std::nullopt;
}

bool AgentHookRows::connected(HookAgent agent) const {
  return agent == HookAgent::codex ? codex_ : claudeCode_;
}

std::optional<std::string> AgentHookRows::message(AppLanguage language) const {
  if (!messageKey_) return std::nullopt;
  return uiFormat(*messageKey_, language, {std::string(displayName(messageAgent_))});
}

void AgentHookRows::refresh() { readFiles(*makeSetup_()); }

void AgentHookRows::toggle(HookAgent agent, bool shownConnected) {
  const auto setup = makeSetup_();
  setup->installHelper();
  const HookOutcome outcome = shownConnected ? setup->disconnect(agent) : setup->connect(agent);
  messageKey_ = messageKey(outcome);
  messageAgent_ = agent;
  readFiles(*setup);
}

void AgentHookRows::readFiles(const AgentHookSetup& setup) {
  const auto home = setup.home();
  claudeCode_ = fileMentions(configFile(home, HookAgent::claudeCode), setup.marker());
  codex_ = fileMentions(configFile(home, HookAgent::codex), setup.marker());
}

}  // namespace tovrane
