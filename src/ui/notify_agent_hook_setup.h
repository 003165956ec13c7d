#pragma once

#include <filesystem>
#include <memory>

#include "notify/notify_helper.h"
#include "notify/notify_hook_setup.h"
#include "ui/agent_hook_setup.h"

namespace tovrane {

class FileAccess;

// The agent rows' installer: the helper script and the hook entries of the notification relay.
class NotifyAgentHookSetup final : public AgentHookSetup {
 public:
  NotifyAgentHookSetup(const std::filesystem::path& home, FileAccess& files);
  // For $HOME, on the real file system.
  static std::unique_ptr<AgentHookSetup> forCurrentUser();

  void installHelper() override;
  NotifyHookResult connect(HookAgent agent) override;
  NotifyHookResult disconnect(HookAgent agent) override;
  std::filesystem::path configFile(HookAgent agent) const override;
  std::string_view marker() const override { return NotifyHookSetup::kMarker; }

 private:
  NotifyFolder folder_;
  NotifyHookSetup hooks_;
  FileAccess& files_;
};

}  // namespace tovrane
