#include "host/commands/tailscale_download_page.h"

#include <utility>

#include "platform/settings.h"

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

}  // namespace tovrane
