/*
 * Checks that opening the Tailscale app launches xdg-open once with the download page's address,
 * taken from the settings when a text is stored there and from the default otherwise. The launcher
 * is a callback that records its arguments, so no process starts. The same object also hands on
 * the status text of the fake Tailscale it was given.
 */
#include "host/commands/tailscale_download_page.h"

#include <gtest/gtest.h>

#include "platform/fake/memory_settings.h"
#include "support/neighbours/fake_tailscale.h"

namespace tovrane::test {
namespace {

struct OpenCase {
  const char* name;
  // Empty leaves the key unset, which differs from storing a value of the wrong type; both lead to
  // the default page.
  std::optional<nlohmann::json> stored;
  std::string opened;
};

class TailscaleDownloadPageTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(TailscaleDownloadPageTest, OpensThePageWithXdgOpen) {
  const auto& c = GetParam();
  MemorySettings settings;
  if (c.stored) settings.setValue(TailscaleDownloadPage::kDownloadURLKey, *c.stored);
  FakeTailscale status;
  status.setStatus("gep.tail1234.ts.net");
  std::vector<std::vector<std::string>> launched;
  TailscaleDownloadPage tailscale(settings, status, [&](const std::vector<std::string>& a) {
    launched.push_back(a);
    // Reports the launch as successful.
    return true;
  });
  tailscale.openApp();
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", c.opened}));
  EXPECT_EQ(tailscale.readStatus(), "gep.tail1234.ts.net");
}

INSTANTIATE_TEST_SUITE_P(
    Tailscale, TailscaleDownloadPageTest,
    ::testing::Values(OpenCase{"Default", std::nullopt, "https://tailscale.com/download/linux"},
                      OpenCase{"Setting", "https://example.org/ts", "https://example.org/ts"},
                      // A page address that is not text counts as absent.
                      OpenCase{"NotText", 42, "https://tailscale.com/download/linux"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrane::test
