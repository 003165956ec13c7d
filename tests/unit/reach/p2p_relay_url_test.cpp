/*
 * Checks that the relay address is the p2pRelayURL setting when that is a non-empty string, and
 * kDefaultP2PRelayURL when it is absent, empty or of another JSON type.
 */
#include "reach/p2p_relay_url.h"

#include <gtest/gtest.h>

#include "platform/fake/memory_settings.h"

namespace tovrane {
namespace {

TEST(P2PRelayURL, TheSettingWhenItIsATextElseThePublicServer) {
  // The last row loses both trailing slashes, so a path added with its own slash gives no double
  // one.
  const struct {
    std::optional<nlohmann::json> stored;
    std::string url;
  } cases[] = {
      {std::nullopt, std::string(kDefaultP2PRelayURL)},
      {nlohmann::json(""), std::string(kDefaultP2PRelayURL)},
      {nlohmann::json(7), std::string(kDefaultP2PRelayURL)},
      {nlohmann::json("http://127.0.0.1:8080"), "http://127.0.0.1:8080"},
      {nlohmann::json("http://127.0.0.1:8080//"), "http://127.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    MemorySettings settings;
    if (c.stored) settings.setValue("p2pRelayURL", *c.stored);
    EXPECT_EQ(p2pRelayURL(settings), c.url) << (c.stored ? c.stored->dump() : "absent");
  }
}

}  // namespace
}  // namespace tovrane
