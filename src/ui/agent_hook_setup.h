#pragma once

#include <filesystem>
#include <string_view>

#include "notify/notify_hook_setup.h"

namespace tovrane {

// The coding agents whose hooks the panel connects.
enum class HookAgent { claudeCode, codex };

// The hook installer as the panel uses it: one per action, for one home folder.
class AgentHookSetup {
 public:
  virtual ~AgentHookSetup() = default;

  // (Re)installs the helper script the hooks run; its result is not looked at.
  virtual void installHelper() = 0;
  virtual NotifyHookResult connect(HookAgent agent) = 0;
  virtual NotifyHookResult disconnect(HookAgent agent) = 0;
  // The agent's configuration file the installer edits.
  virtual std::filesystem::path configFile(HookAgent agent) const = 0;
  // The text every installed hook carries in the agent's configuration.
  virtual std::string_view marker() const = 0;
};

}  // namespace tovrane
