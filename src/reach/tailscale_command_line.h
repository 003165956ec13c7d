#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reach/tailscale.h"

namespace tovrane {

class Settings;

// What `program status --json` printed, when it exited with status 0 within the time limit and
// printed at most `largestOutput` bytes; the program is killed at the time limit or when its
// output grows beyond. Started with an argument vector, standard error to /dev/null.
std::optional<std::string> runStatusCommand(const std::filesystem::path& program,
                                            std::chrono::milliseconds timeLimit,
                                            std::size_t largestOutput);

// The tailnet name from the Tailscale command-line tool: the first executable of the setting
// "tailscaleCommands", names judged against the setting "tailscaleMagicDNSSuffix". Opens
// nothing: there is no Tailscale app to bring forward here.
class TailscaleCommandLine final : public Tailscale {
 public:
  static constexpr std::string_view kCommandsKey = "tailscaleCommands";
  static constexpr std::string_view kSuffixKey = "tailscaleMagicDNSSuffix";
  static constexpr std::string_view kDefaultSuffix = "ts.net";
  static constexpr std::chrono::milliseconds kTimeLimit{3000};

  explicit TailscaleCommandLine(const Settings& settings) : settings_(settings) {}

  std::optional<std::string> readStatus() override;
  void openApp() override {}

  std::vector<std::filesystem::path> commands() const;
  std::string magicDNSSuffix() const;

 private:
  const Settings& settings_;
};

}  // namespace tovrane
