#pragma once

#include "base/xdg_paths.h"
#include "ui/agent_hook_setup.h"

namespace tovrane {

// Stands in while this build has no hook installer: every change fails and says so, and the rows
// still show what the agents' configuration files hold.
class UnavailableAgentHookSetup final : public AgentHookSetup {
 public:
  void installHelper() override {}
  HookOutcome connect(HookAgent) override { return HookOutcome::failed; }
  HookOutcome disconnect(HookAgent) override { return HookOutcome::failed; }
  std::filesystem::path home() const override { return homeDirectory(); }
  std::string_view marker() const override { return "tovrane-notify"; }
};

}  // namespace tovrane
