#include "host/commands/tailscale_download_page.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/settings.h"

extern char** environ;

namespace tovrane {

TailscaleDownloadPage::TailscaleDownloadPage(const Settings& settings, Tailscale& status,
                                             Launcher launcher)
    : settings_(settings), status_(status), launcher_(std::move(launcher)) {}

void TailscaleDownloadPage::openApp() {
  const std::string url =
      settings_.stringValue(kDownloadURLKey).value_or(std::string(kDefaultDownloadURL));
  // Whether the browser showed the page is not reported anywhere.
  (void)launcher_({"xdg-open", url});
}

bool TailscaleDownloadPage::spawnDetached(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace tovrane
