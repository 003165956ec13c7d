/*
 * Checks how a reachable name or address is taken from the tool's JSON status, and the name rules
 * beneath it. normalizedMagicDNSName is tested on single texts first, then parseTailscaleStatus on
 * whole outputs, where the same lower-casing and dropped final dot show up. Both take the DNS
 * suffix as an argument and give nullopt when nothing usable is found.
 */
#include "reach/tailscale_status.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

TEST(TailscaleStatus, NormalizedMagicDNSNames) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const std::string label63(63, 'a');
  // Three labels with their dots take 3 * 64 = 192 bytes and the suffix 7, which leaves 54 for the
  // last label to reach 253.
  const std::string longName = label63 + "." + label63 + "." + label63 + "." +
                               std::string(253 - 3 * 64 - 7, 'b') + ".ts.net";
  const Case cases[] = {
      {"Laptop.Tail1234.TS.NET.", "laptop.tail1234.ts.net"},
      {" \n laptop.tail1234.ts.net \t", "laptop.tail1234.ts.net"},
      {"my-box.tail-x.ts.net", "my-box.tail-x.ts.net"},
      {"100.064.001.002", "100.64.1.2"},
      {"100.127.255.255", "100.127.255.255"},
      {"100.128.0.1", std::nullopt},
      {"100.63.0.1", std::nullopt},
      {"100.64.0.256", std::nullopt},
      {"100.64..1", std::nullopt},
      {"100.64.0.1.", "100.64.0.1"},
      {"ts.net", std::nullopt},
      {"laptop.ts.net..", std::nullopt},
      {"laptop.example.com", std::nullopt},
      {"-laptop.tail.ts.net", std::nullopt},
      {"laptop-.tail.ts.net", std::nullopt},
      {"lap_top.tail.ts.net", std::nullopt},
      {"lap top.tail.ts.net", std::nullopt},
      {"läptop.tail.ts.net", std::nullopt},
      {label63 + ".ts.net", label63 + ".ts.net"},
      {label63 + "a.ts.net", std::nullopt},
      {longName, longName},
      {longName + "x", std::nullopt},
      {"fd7a:115c:a1e0::1", std::nullopt},
      {"", std::nullopt},
  };
  ASSERT_EQ(longName.size(), 253u);
  for (const auto& c : cases) {
    EXPECT_EQ(normalizedMagicDNSName(c.text, "ts.net"), c.expected) << c.text;
  }
  EXPECT_EQ(normalizedMagicDNSName("box.corp.example", "corp.example"), "box.corp.example");
}

TEST(TailscaleStatus, Output) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::string> expected;
  };
  // Pastes its arguments in as raw JSON, so a text needs its own quotes and tailnet its own
  // leading comma. That lets a case pass 1 or [] where another type is expected.
  const auto status = [](std::string_view backend, std::string_view self,
                         std::string_view tailnet = "") {
    return "{\"BackendState\":" + std::string(backend) + ",\"Self\":" + std::string(self) +
           std::string(tailnet) + "}";
  };
  const std::string self =
      R"({"DNSName":"Laptop.tail1.ts.net.","TailscaleIPs":["fd7a:115c:a1e0::1","100.101.102.103"]})";
  // The name comes first; the IPv4 address stands in when MagicDNS is the Boolean false or the
  // name is outside the suffix. One address that is not a text voids the list, even with a good
  // one after it.
  const Case cases[] = {
      {"name", status("\"Running\"", self), "laptop.tail1.ts.net"},
      {"MagicDNS off", status("\"Running\"", self, R"(,"CurrentTailnet":{"MagicDNSEnabled":false})"),
       "100.101.102.103"},
      {"MagicDNS flag not a Boolean counts as on",
       status("\"Running\"", self, R"(,"CurrentTailnet":{"MagicDNSEnabled":"no"})"),
       "laptop.tail1.ts.net"},
      {"name outside the suffix",
       status("\"Running\"", R"({"DNSName":"laptop.example.com.","TailscaleIPs":["100.64.0.9"]})"),
       "100.64.0.9"},
      {"IPv6 only", status("\"Running\"", R"({"TailscaleIPs":["fd7a:115c:a1e0::1"]})"),
       std::nullopt},
      {"an address that is not a text", status("\"Running\"", R"({"TailscaleIPs":[1,"100.64.0.9"]})"),
       std::nullopt},
      {"stopped", status("\"Stopped\"", self), std::nullopt},
      {"needs login", status("\"NeedsLogin\"", self), std::nullopt},
      {"state not a text", status("1", self), std::nullopt},
      {"Self not an object", status("\"Running\"", "[]"), std::nullopt},
      {"top level not an object", "[]", std::nullopt},
      {"not JSON", "BackendState: Running", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTailscaleStatus(c.output, "ts.net"), c.expected) << c.name;
}

TEST(TailscaleStatus, SizeLimit) {
  const std::string json = R"({"BackendState":"Running","Self":{"TailscaleIPs":["100.64.0.9"]}})";
  // Trailing spaces are valid JSON whitespace, so size alone separates the two outputs.
  const std::string largest = json + std::string(1048576 - json.size(), ' ');
  EXPECT_EQ(parseTailscaleStatus(largest, "ts.net"), "100.64.0.9");
  EXPECT_EQ(parseTailscaleStatus(largest + " ", "ts.net"), std::nullopt);
}

}  // namespace
}  // namespace tovrane
