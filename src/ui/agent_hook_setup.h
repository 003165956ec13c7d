#pragma once

#include <filesystem>
#include <string_view>

namespace tovrane {

// The coding agents whose hooks the panel connects.
enum class HookAgent { claudeCode, codex };

// What one connect or disconnect did.
enum class HookOutcome {
  installed,
  removed,
  alreadyInstalled,
  nothingToRemove,
  foreignNotifyCommandKept,
  failed,
};

// The hook installer as the panel uses it: one per action, for the user's home folder.
class AgentHookSetup {
 public:
  virtual ~AgentHookSetup() = default;

  // (Re)installs the helper script the hooks run; its result is not looked at.
  virtual void installHelper() = 0;
  virtual HookOutcome connect(HookAgent agent) = 0;
  virtual HookOutcome disconnect(HookAgent agent) = 0;
  // The home folder whose agent configuration files it edits.
  virtual std::filesystem::path home() const = 0;
  // The text every installed hook carries in the agent's configuration.
  virtual std::string_view marker() const = 0;
};

}  // namespace tovrane
