/*
 * Carries out the settings rows' requests by picking the hook call that matches the agent, with
 * the helper folder and the hooks set up for one home.
 */
#include "ui/notify_agent_hook_setup.h"

#include <memory>

#include "notify/file_access.h"

namespace tovrane {

NotifyAgentHookSetup::NotifyAgentHookSetup(const std::filesystem::path& home, FileAccess& files)
    : folder_(NotifyFolder::inHome(home)), hooks_(home, files), files_(files) {}

std::unique_ptr<AgentHookSetup> NotifyAgentHookSetup::forCurrentUser() {
  // The constructor wants the home and derives the folder from it, hence the parent path.
  return std::make_unique<NotifyAgentHookSetup>(NotifyFolder::forCurrentUser().path.parent_path(),
                                                SystemFileAccess::shared());
}

void NotifyAgentHookSetup::installHelper() { folder_.installHelper(files_); }

NotifyHookResult NotifyAgentHookSetup::connect(HookAgent agent) {
  // Any value but codex takes the Claude call, so a further agent needs its own branch here, in
  // disconnect and in configFile.
  return agent == HookAgent::codex ? hooks_.installCodex() : hooks_.installClaude();
}

NotifyHookResult NotifyAgentHookSetup::disconnect(HookAgent agent) {
  return agent == HookAgent::codex ? hooks_.removeCodex() : hooks_.removeClaude();
}

std::filesystem::path NotifyAgentHookSetup::configFile(HookAgent agent) const {
  return agent == HookAgent::codex ? hooks_.codexConfigPath() : hooks_.claudeSettingsPath();
}

}  // namespace tovrane
